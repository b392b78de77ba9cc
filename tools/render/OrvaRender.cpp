// orva-render: renders an audio file through the plug-in, driving the processor exactly as a host
// does (bus layout from the file, prepareToPlay, host-sized blocks, the offline flag when asked).

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "processor/ParameterIDs.h"
#include "processor/TolvaneProcessor.h"

namespace
{
constexpr const char* kUsage =
    R"(usage: orva-render IN OUT [options]

Renders IN (WAV, AIFF or FLAC; mono or stereo) through Orva DI into OUT (32-bit float WAV).

Parameters (raw values, as the host sees them):
  --drive X        0 to 10                        (default 5)
  --source N       0 Passive, 1 Line              (default 0)
  --load N         0 150, 1 600, 2 1.5k ohm        (default 1)
  --output X       -12 to +12 dB                  (default 0)
  --bypass N       0 off, 1 on                    (default 0)
  --pickup N       0 Precision, 1 Jazz, 2 Passive Humbucker   (default 0)
  --cable N        0 Modern Short, 1 Modern Long, 2 Vintage Coiled (default 1)
  --mod N          0 Stock, 1 Mod                 (default 1)
  --quality N      0 Eco, 1 Ultra                 (default 0)
  --preset N       load factory program N first (0 to 8); the options above override it

Rendering:
  --block N        host block size in samples (default 512)
  --offline        render as a host's offline bounce (non-real-time flag raised)
  --no-ultra-on-export   offline renders follow the quality parameter
  --trim-latency   drop the reported latency from the start and render the tail, so the output
                   is as long as the input and aligned with it
  --quiet          no progress bar
  --list-presets   print the factory programs (number, tab, name) and exit
  -h, --help       this text
)";

struct ParamOption
{
    const char* id;
    double min, max;
    bool integer;
};

const std::map<juce::String, ParamOption> kParams = {
    { "--drive", { tolvane::ids::drive, 0.0, 10.0, false } },
    { "--source", { tolvane::ids::source, 0.0, 1.0, true } },
    { "--load", { tolvane::ids::load, 0.0, 2.0, true } },
    { "--output", { tolvane::ids::output, -12.0, 12.0, false } },
    { "--bypass", { tolvane::ids::bypass, 0.0, 1.0, true } },
    { "--pickup", { tolvane::ids::pickup, 0.0, 2.0, true } },
    { "--cable", { tolvane::ids::cable, 0.0, 2.0, true } },
    { "--mod", { tolvane::ids::mod, 0.0, 1.0, true } },
    { "--quality", { tolvane::ids::quality, 0.0, 1.0, true } },
};

struct Failure
{
    juce::String message;
    int code = 1;
};

std::optional<double> parseNumber(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(trimmed.toRawUTF8(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Options
{
    juce::File input, output;
    std::vector<std::pair<const ParamOption*, double>> params;
    std::optional<int> preset;
    int block = 512;
    bool offline = false, ultraOnExport = true, trimLatency = false, quiet = false, help = false, listPresets = false;
};

Options parse(const juce::StringArray& args)
{
    Options o;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value", 2 };
            return args[++i];
        };
        auto integerIn = [&](const juce::String& name, const juce::String& text, int lo, int hi)
        {
            const auto v = parseNumber(text);
            if (! v || *v != std::floor(*v) || *v < lo || *v > hi)
                throw Failure { name + " must be a whole number from " + juce::String(lo) + " to " + juce::String(hi)
                                    + ", not \"" + text + "\"",
                                2 };
            return static_cast<int>(*v);
        };

        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--no-ultra-on-export")
            o.ultraOnExport = false;
        else if (a == "--trim-latency")
            o.trimLatency = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--block")
            o.block = integerIn(a, value(), 1, 1 << 16);
        else if (a == "--preset")
            o.preset = integerIn(a, value(), 0, 1 << 20);
        else if (auto it = kParams.find(a); it != kParams.end())
        {
            const auto& option = it->second;
            const auto text = value();
            if (option.integer)
                o.params.emplace_back(&option, integerIn(a, text, static_cast<int>(option.min), static_cast<int>(option.max)));
            else
            {
                const auto v = parseNumber(text);
                if (! v || *v < option.min || *v > option.max)
                    throw Failure { a + " must be a number from " + juce::String(option.min) + " to " + juce::String(option.max)
                                        + ", not \"" + text + "\"",
                                    2 };
                o.params.emplace_back(&option, *v);
            }
        }
        else if (a.startsWith("-") && a.length() > 1)
            throw Failure { "unknown option " + a + " (see --help)", 2 };
        else
            positional.add(a);
    }
    if (o.help || o.listPresets)
        return o;
    if (positional.size() != 2)
        throw Failure { "expected IN and OUT (see --help)", 2 };
    o.input = juce::File::getCurrentWorkingDirectory().getChildFile(positional[0]);
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile(positional[1]);
    return o;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

class Progress
{
public:
    Progress(bool enabled, juce::int64 total) : on(enabled && isatty(fileno(stderr)) && total > 0), length(total) {}

    void update(juce::int64 done)
    {
        if (! on)
            return;
        const int percent = static_cast<int>(100 * done / length);
        if (percent == last)
            return;
        last = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(40 - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }

    void finish()
    {
        if (on)
            std::fprintf(stderr, "\r%60s\r", "");
    }

private:
    bool on;
    juce::int64 length;
    int last = -1;
};

int render(const Options& o)
{
    if (! o.input.existsAsFile())
        throw Failure { "cannot find " + o.input.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(o.input));
    if (reader == nullptr)
        throw Failure { o.input.getFullPathName() + " is not a readable WAV, AIFF or FLAC file" };

    const int numChannels = static_cast<int>(reader->numChannels);
    if (numChannels < 1 || numChannels > 2)
        throw Failure { o.input.getFullPathName() + " has " + juce::String(numChannels)
                        + " channels; Orva DI takes mono or stereo" };
    const double rate = reader->sampleRate;
    if (! (rate >= 8000.0 && rate <= 768000.0))
        throw Failure { o.input.getFullPathName() + " has an unusable sample rate of " + juce::String(rate) };
    const juce::int64 length = reader->lengthInSamples;

    TolvaneProcessor processor;
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (! processor.setBusesLayout(layout))
        throw Failure { "the plug-in refused a " + set.getDescription() + " layout" };

    if (o.preset)
    {
        if (*o.preset >= processor.getNumPrograms())
            throw Failure { "--preset " + juce::String(*o.preset) + " is not available: this build has "
                                + juce::String(processor.getNumPrograms()) + " program(s)",
                            2 };
        processor.setCurrentProgram(*o.preset);
    }
    for (const auto& [option, value] : o.params)
    {
        auto* param = processor.apvts.getParameter(option->id);
        param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(value)));
    }
    processor.ultraOnExport = o.ultraOnExport;

    processor.setNonRealtime(o.offline);
    processor.setRateAndBufferSizeDetails(rate, o.block);
    processor.prepareToPlay(rate, o.block);
    const int latency = processor.getLatencySamples();

    // write to a temporary file beside the output and move it into place only when complete
    const auto output = o.output;
    if (output.isDirectory())
        throw Failure { output.getFullPathName() + " is a folder" };
    if (! output.getParentDirectory().isDirectory())
        throw Failure { "cannot write " + output.getFullPathName() + ": its folder does not exist" };
    juce::TemporaryFile temp(output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write " + output.getFullPathName() };
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(numChannels), 32, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot create a WAV writer for " + output.getFullPathName() };
        stream.release(); // the writer owns it now
    }

    const juce::int64 skip = o.trimLatency ? latency : 0;
    const juce::int64 total = length + skip; // the tail that the trimmed latency hands back
    juce::AudioBuffer<float> buffer(numChannels, o.block);
    juce::MidiBuffer midi;
    Progress progress(! o.quiet, total);
    float peak = 0.0f;
    double processingCpu = 0.0;

    for (juce::int64 pos = 0; pos < total; pos += o.block)
    {
        const int n = static_cast<int>(std::min<juce::int64>(o.block, total - pos));
        buffer.setSize(numChannels, n, false, false, true);
        buffer.clear();
        if (pos < length)
            reader->read(&buffer, 0, static_cast<int>(std::min<juce::int64>(n, length - pos)), pos, true, true);

        processor.setNonRealtime(o.offline);
        const double before = cpuSeconds();
        processor.processBlock(buffer, midi);
        processingCpu += cpuSeconds() - before;

        // drop what falls inside the trimmed latency
        const int first = static_cast<int>(juce::jlimit<juce::int64>(0, n, skip - pos));
        if (first < n)
        {
            const float* channelsFrom[2] = { buffer.getReadPointer(0, first),
                                             numChannels > 1 ? buffer.getReadPointer(1, first) : nullptr };
            for (int c = 0; c < numChannels; ++c)
                peak = std::max(peak, buffer.getMagnitude(c, first, n - first));
            if (! writer->writeFromFloatArrays(channelsFrom, numChannels, n - first))
                throw Failure { "cannot write " + output.getFullPathName() + " (disk full?)" };
        }
        progress.update(pos + n);
    }
    progress.finish();
    processor.releaseResources();
    writer.reset();

    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot move the rendered file into " + output.getFullPathName() };

    const double seconds = static_cast<double>(length) / rate;
    const double peakDb = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
    std::printf("%s: %.2f s of audio, %.3f CPU s, %.0fx real time, peak %.1f dBFS, latency %d samples\n",
                output.getFileName().toRawUTF8(), seconds, processingCpu,
                processingCpu > 0.0 ? seconds / processingCpu : 0.0, peakDb, latency);
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
    try
    {
        const auto options = parse(args);
        if (options.help || args.isEmpty())
        {
            std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
            return args.isEmpty() ? 2 : 0;
        }
        if (options.listPresets)
        {
            TolvaneProcessor processor;
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                std::printf("%d\t%s\n", i, processor.getProgramName(i).toRawUTF8());
            return 0;
        }
        return render(options);
    }
    catch (const Failure& f)
    {
        std::fprintf(stderr, "orva-render: %s\n", f.message.toRawUTF8());
        return f.code;
    }
}
