// orva-bassline: writes the demo's sources, 48 kHz mono at -6 dBFS peak, the same on every run: the
// plucked bass line (notes from E1, 41 Hz, to A2, 110 Hz, as recorded straight into a high-impedance
// input) for the PASSIVE programs, and a synth bass line, an 808 line, a kick pattern and a drum-bus
// loop for the LINE programs. Also measures a rendered bass line's spectrum against a real bass's.

#include <cstdio>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "bassline/BandEnergy.h"
#include "bassline/LineSources.h"
#include "bassline/PluckedBass.h"
#include "processor/FactoryPresets.h"

namespace
{
// Shared by the render, the WAV header and the printed duration, which must agree or pitch and
// length would be off. The texts in kUsage and writeSource() spell out 48 kHz, so they need
// changing with it.
constexpr double kRate = 48000.0;

// Printed as it stands. Source names, bands and peak level are typed in here, so a change to
// kSources, kLowBandHz, kHighBandHz or kPeakDb has to be repeated by hand.
constexpr const char* kUsage = R"(usage: orva-bassline [--source NAME] OUT.wav
       orva-bassline --measure FILE.wav
       orva-bassline --programs
Writes one of the demo's sources as a 48 kHz mono WAV peaking at -6 dBFS (default: the bass line).
  --source NAME   bassline, synth-bass, 808, kick or drum-bus
  --measure FILE  the share of a rendered bass line's energy below 250 Hz and above 1 kHz, over the
                  whole line and stretches of its opening low E, against the bounds a plucked bass
                  recorded straight into a high-impedance input keeps; exits 1 when one is missed
  --programs      each factory program with the source the demo plays through it: number, tab,
                  name, tab, source
  -h, --help      this text
)";

// Returns the exit code so that callers can report and leave in one statement: 1 when the work
// itself failed, 2 for a wrong command line.
int fail(const juce::String& message, int code = 1)
{
    std::fprintf(stderr, "orva-bassline: %s\n", message.toRawUTF8());
    return code;
}

// A relative path is resolved against the working directory; getChildFile() takes an absolute one
// as it is.
juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Writes through a temporary file beside the target: an existing file is replaced only by a whole one.
int writeSource(const orva::bassline::Source& source, const juce::File& file)
{
    // Checked before the render, so a wrong folder fails at once and with its own message.
    if (! file.getParentDirectory().isDirectory())
        return fail("cannot write " + file.getFullPathName() + ": its folder does not exist");
    const auto signal = source.render(kRate);
    const int length = static_cast<int>(signal.size());
    juce::AudioBuffer<float> buffer(1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, i, static_cast<float>(signal[static_cast<size_t>(i)]));

    // Deletes its file when it goes out of scope, so the early returns below leave the target as
    // it was.
    juce::TemporaryFile temp(file);
    {
        // The inner block matters: the writer's destructor completes the WAV header and closes the
        // stream, which has to happen before the file takes the target's place.
        auto stream = temp.getFile().createOutputStream();
        juce::WavAudioFormat wav;
        // A null result leaves the stream with its unique_ptr, which frees it; after a success
        // both would delete it without the release() below.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            stream != nullptr ? wav.createWriterFor(stream.get(), kRate, 1, 24, {}, 0) : nullptr);
        if (writer == nullptr)
            return fail("cannot write " + file.getFullPathName());
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer(buffer, 0, length))
            return fail("cannot write " + file.getFullPathName());
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return fail("cannot write " + file.getFullPathName());
    std::printf("%s: %.1f s %s, 48 kHz mono, peak %.1f dBFS\n", file.getFileName().toRawUTF8(), length / kRate,
                source.what, orva::bassline::kPeakDb);
    return 0;
}

// Averages the channels to mono, lets measureLine() do the sums and prints a row per stretch. The
// exit code is 1 for an unreadable or too short file as well as for a missed bound.
int measure(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return fail("cannot read " + file.getFullPathName() + " as audio");
    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<double> mono(static_cast<size_t>(buffer.getNumSamples()), 0.0);
    // Dividing by the channel count keeps the level: two equal channels at 0.5 give 0.25 + 0.25 =
    // 0.5.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            mono[static_cast<size_t>(i)] += buffer.getSample(c, i) / channels;

    // The file's own rate is passed on, so the stretches and bands also fall in the right place
    // for a line rendered at 44.1 kHz.
    const auto figures = orva::bassline::measureLine(mono, reader->sampleRate);
    if (figures.empty())
        return fail(file.getFileName() + " is too short to hold the bass line's opening note");

    std::printf("%s: share of the energy below %.0f Hz and above %.0f Hz\n", file.getFileName().toRawUTF8(),
                orva::bassline::kLowBandHz, orva::bassline::kHighBandHz);
    int missed = 0;
    for (const auto& m : figures)
    {
        using Stretch = orva::bassline::Stretch;
        // Points into the constant table kStretches, so it stays valid after measureLine() has
        // returned.
        const auto& s = *m.stretch;
        // Stays empty for a stretch without a bound, whose holds is true, so it does not count as
        // missed.
        juce::String bound;
        if (s.bound == Stretch::belowAtLeast)
            bound = "at least " + juce::String(s.limit * 100.0, 0) + " % below";
        else if (s.bound == Stretch::aboveAtMost)
            bound = "at most " + juce::String(s.limit * 100.0, 0) + " % above";
        char line[160];
        // The joined String is a temporary that lives until the end of this statement, long enough
        // for snprintf() to read its text.
        std::snprintf(line, sizeof line, "  %-34s below %5.1f %%   above %5.1f %%   %s", s.name, 100.0 * m.shares.below,
                      100.0 * m.shares.above, bound.isEmpty() ? "" : (bound + (m.holds ? ": holds" : ": MISSED")).toRawUTF8());
        std::printf("%s\n", juce::String(line).trimEnd().toRawUTF8());
        missed += m.holds ? 0 : 1;
    }
    if (missed > 0)
        return fail(file.getFileName() + " misses " + juce::String(missed) + " of the bass line's bounds");
    return 0;
}

// Stops at the first program without a source. Rows printed before it stay on stdout, so the exit
// code tells whether the list is complete.
int listPrograms()
{
    for (size_t i = 0; i < tolvane::kFactoryPresets.size(); ++i)
    {
        const auto& program = tolvane::kFactoryPresets[i];
        const auto* source = orva::bassline::sourceFor(program);
        if (source == nullptr)
            return fail(juce::String("program ") + juce::String(static_cast<int>(i)) + " ("
                        + juce::String::fromUTF8(program.name) + ") is a LINE program with no source of its own");
        std::printf("%d\t%s\t%s\n", static_cast<int>(i), program.name, source->name);
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    // A call without arguments is an error, with the usage on stderr and code 2; asking for help
    // puts it on stdout and returns 0.
    if (args.isEmpty() || args[0] == "-h" || args[0] == "--help")
    {
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    if (args[0] == "--programs")
        return args.size() == 1 ? listPrograms() : fail("--programs takes no file (see --help)", 2);
    if (args[0] == "--measure")
        return args.size() == 2 ? measure(argumentFile(args[1])) : fail("--measure takes one file (see --help)", 2);

    // The default when no --source is given; kSources has an entry of this name, so the pointer is
    // not null.
    const orva::bassline::Source* source = orva::bassline::findSource("bassline");
    int output = 0; // where the output file stands among the arguments
    if (args[0] == "--source")
    {
        if (args.size() < 2)
            return fail("--source needs a name (see --help)", 2);
        source = orva::bassline::findSource(args[1].toStdString());
        if (source == nullptr)
        {
            juce::StringArray names;
            for (const auto& known : orva::bassline::kSources)
                names.add(known.name);
            return fail("no source called " + args[1] + ": " + names.joinIntoString(", "), 2);
        }
        output = 2;
    }
    // For "--source kick out.wav" output is 2 and three arguments are needed; for "out.wav" alone
    // it is 0 and one is needed. The dash check catches unknown options, so a file name starting
    // with a dash has to be given as a path such as ./-x.wav.
    if (args.size() != output + 1 || args[output].startsWith("-"))
        return fail("expected one output file (see --help)", 2);
    return writeSource(*source, argumentFile(args[output]));
}
