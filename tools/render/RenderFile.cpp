/*
 * Renders one audio file through its own processor instance and returns the summary line. The
 * input is read block by block, processed, checked for non-finite samples, then written as float
 * or as quantised words to a temporary file, which replaces the destination only after it has been
 * read back. Several threads may render at once: they share one mutex, held while a processor is
 * made, set up or dropped, and everything else belongs to the call. Any refusal is thrown as
 * Failure.
 */
#include "RenderFile.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ctime>
#include <mutex>

#include "Quantiser.h"
#include "processor/TolvaneProcessor.h"

namespace orva::render
{
namespace
{
constexpr std::uint64_t kDitherSeed = 0x4f72766144490001ull; // the same for every file: renders repeat exactly

// Counts the CPU time of the calling thread alone, so jobs running side by side do not inflate
// each other's figures and waiting is left out.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The processor and its parameter state are made for a host's message thread, and register with
// JUCE's process-wide services (the parameter state's timer among them) when made and dropped. Jobs
// make, set up and drop their processors one at a time, which costs nothing next to a render;
// preparing and processing run freely, as on a host's audio threads.
std::mutex& processorLifetimeLock()
{
    static std::mutex lock;
    return lock;
}

// Ties the lock to the processor's lifetime, so it is also taken when renderFile leaves by an
// exception.
struct OwnProcessor
{
    OwnProcessor()
    {
        const std::scoped_lock lock(processorLifetimeLock());
        processor = std::make_unique<TolvaneProcessor>();
    }
    ~OwnProcessor()
    {
        const std::scoped_lock lock(processorLifetimeLock());
        // Reset by hand because members are destroyed after the destructor's body, when the lock
        // would already be released.
        processor.reset();
    }
    std::unique_ptr<TolvaneProcessor> processor;
};

// Takes the lock that OwnProcessor uses. The mutex is not recursive, so this must not be called
// with it held.
void setUp(TolvaneProcessor& processor, int numChannels, const RenderSettings& s)
{
    const std::scoped_lock lock(processorLifetimeLock());
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (! processor.setBusesLayout(layout))
        throw Failure { "the plug-in refused a " + set.getDescription() + " layout" };
    // The program goes first, so that the single options below override its values wherever
    // --preset stood on the command line.
    if (s.preset)
        processor.setCurrentProgram(*s.preset);
    for (const auto& [id, value] : s.parameters)
    {
        // The host-side setter expects 0 to 1, so the raw value is converted through the
        // parameter's own range.
        auto* param = processor.apvts.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }
    processor.ultraOnExport = s.ultraOnExport;
}

juce::String fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// Where the first non-finite sample of the block sits, if any.
std::optional<std::pair<int, int>> firstNonFinite(const juce::AudioBuffer<float>& buffer, int first, int count)
{
    // Channels are searched one after the other, so the hit is the earliest in the first bad
    // channel, not the earliest in time. The index returned counts from first.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c, first);
        for (int i = 0; i < count; ++i)
            if (! std::isfinite(x[i]))
                return std::pair { c, i };
    }
    return std::nullopt;
}
} // namespace

juce::String renderFile(const juce::File& in, const juce::File& out, const OutputFormat& format,
                        const RenderSettings& s, std::atomic<float>& progress)
{
    if (! in.existsAsFile())
        throw Failure { "cannot find " + in.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(in));
    if (reader == nullptr)
        throw Failure { in.getFullPathName() + " is not a readable WAV, AIFF or FLAC file" };

    const int numChannels = static_cast<int>(reader->numChannels);
    if (numChannels < 1 || numChannels > 2)
        throw Failure { in.getFullPathName() + " has " + juce::String(numChannels) + " channels; Orva DI takes mono or stereo" };
    const double rate = reader->sampleRate;
    // Written as a negated range so that a NaN rate, which fails every comparison, is refused too.
    if (! (rate >= 8000.0 && rate <= 768000.0))
        throw Failure { in.getFullPathName() + " has an unusable sample rate of " + juce::String(rate) };
    const juce::int64 length = reader->lengthInSamples;

    OwnProcessor own;
    auto& processor = *own.processor;
    setUp(processor, numChannels, s);
    processor.setNonRealtime(s.offline);
    processor.setRateAndBufferSizeDetails(rate, s.block);
    processor.prepareToPlay(rate, s.block);
    // Read after prepareToPlay, since a processor may set its latency there to suit the rate.
    const int latency = processor.getLatencySamples();

    // written beside the destination and moved into place only when complete and checked
    juce::TemporaryFile temp(out);
    auto stream = std::make_unique<juce::FileOutputStream>(temp.getFile());
    if (stream->failedToOpen())
        throw Failure { "cannot write in " + out.getParentDirectory().getFullPathName() + ": "
                        + stream->getStatus().getErrorMessage() };
    auto writer = createWriter(format, std::move(stream), rate, numChannels);
    if (writer == nullptr)
        throw Failure { "cannot write " + format.describe() + " at " + juce::String(rate) + " Hz to " + out.getFullPathName() };

    // One per channel, each with its own seed, so left and right do not get identical dither. For
    // float output they are made but not used.
    std::vector<Quantiser> quantisers;
    for (int c = 0; c < numChannels; ++c)
        quantisers.emplace_back(format.bits, format.isDithered(), kDitherSeed + static_cast<std::uint64_t>(c));
    std::vector<std::vector<std::int32_t>> words(static_cast<size_t>(numChannels), std::vector<std::int32_t>(static_cast<size_t>(s.block)));

    const juce::int64 skip = s.trimLatency ? latency : 0;
    // With 1000 samples, a latency of 64 and blocks of 512, total is 1064: the blocks are 512, 512
    // and 40 long, the first loses 64, and 448 + 512 + 40 = 1000 are written.
    const juce::int64 total = length + skip; // the tail that the trimmed latency hands back
    juce::AudioBuffer<float> buffer(numChannels, s.block);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    double processingCpu = 0.0;
    juce::int64 written = 0;

    for (juce::int64 pos = 0; pos < total; pos += s.block)
    {
        const int n = static_cast<int>(std::min<juce::int64>(s.block, total - pos));
        buffer.setSize(numChannels, n, false, false, true);
        // Whatever the read below does not fill must be silence, not the last block's audio. In
        // the example above, the second block reads 488 samples and the third none.
        buffer.clear();
        if (pos < length)
            reader->read(&buffer, 0, static_cast<int>(std::min<juce::int64>(n, length - pos)), pos, true, true);

        processor.setNonRealtime(s.offline);
        const double before = threadCpuSeconds();
        processor.processBlock(buffer, midi);
        processingCpu += threadCpuSeconds() - before;

        // drop what falls inside the trimmed latency
        const int first = static_cast<int>(juce::jlimit<juce::int64>(0, n, skip - pos));
        // Zero while the whole block lies inside the latency: with 700 to skip and blocks of 512,
        // the first block writes nothing and the second drops 188 and writes 324.
        const int count = n - first;
        if (count > 0)
        {
            // Counted in written samples, after any trimming, and placed in the first channel
            // only.
            if (s.nanAt && *s.nanAt >= written && *s.nanAt < written + count)
                buffer.setSample(0, first + static_cast<int>(*s.nanAt - written), std::numeric_limits<float>::quiet_NaN());
            // Throwing here leaves the destination as it was, because only the temporary file has
            // been written, and that is deleted on the way out.
            if (const auto bad = firstNonFinite(buffer, first, count))
                throw Failure { "the processed audio of " + in.getFullPathName() + " holds a non-finite sample (channel "
                                + juce::String(bad->first + 1) + ", sample " + juce::String(written + bad->second)
                                + "); nothing was written" };

            for (int c = 0; c < numChannels; ++c)
                peak = std::max(peak, buffer.getMagnitude(c, first, count));

            bool ok = true;
            if (format.isFloat())
            {
                // JUCE expects the list of channels to end in a null pointer; for mono the second
                // entry already is one.
                const float* channels[3] = { buffer.getReadPointer(0, first), numChannels > 1 ? buffer.getReadPointer(1, first) : nullptr,
                                             nullptr };
                ok = writer->writeFromFloatArrays(channels, numChannels, count);
            }
            else
            {
                const int* channels[3] = { words[0].data(), numChannels > 1 ? words[1].data() : nullptr, nullptr };
                for (int c = 0; c < numChannels; ++c)
                {
                    const float* x = buffer.getReadPointer(c, first);
                    auto& quantise = quantisers[static_cast<size_t>(c)];
                    auto* to = words[static_cast<size_t>(c)].data();
                    for (int i = 0; i < count; ++i)
                        to[i] = quantise(x[i]);
                }
                ok = writer->write(channels, count);
            }
            if (! ok)
                throw Failure { "cannot write " + out.getFullPathName() + " (disk full?)" };
            written += count;
        }
        progress.store(static_cast<float>(static_cast<double>(pos + n) / static_cast<double>(total)));
    }
    processor.releaseResources();
    // Destroying the writer completes the file and closes its stream, which must happen before it
    // is opened again for the check.
    writer.reset();

    // the finished file must read back whole before it replaces anything
    {
        // The enclosing block closes this reader before the file is moved.
        std::unique_ptr<juce::AudioFormatReader> check(formats.createReaderFor(temp.getFile()));
        if (check == nullptr || static_cast<int>(check->numChannels) != numChannels || check->lengthInSamples != written)
            throw Failure { "cannot write " + out.getFullPathName() + " (disk full?)" };
    }
    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot move the rendered file into " + out.getFullPathName() };

    // Stays 0 for float output, which does not pass through the quantisers.
    juce::int64 clipped = 0;
    for (const auto& q : quantisers)
        clipped += q.clipped();
    const double seconds = static_cast<double>(length) / rate;
    // A peak of 0.5 gives -6.0 dBFS; silence gives minus infinity. The peak is taken before
    // quantising, so it can read above 0 when samples were clipped.
    const double peakDb = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -std::numeric_limits<double>::infinity();
    auto summary = out.getFileName() + ": " + fixed(seconds, 2) + " s of audio, " + format.describe() + ", "
                   + fixed(processingCpu, 3) + " CPU s, " + fixed(processingCpu > 0.0 ? seconds / processingCpu : 0.0, 0)
                   + "x real time, peak " + fixed(peakDb, 1) + " dBFS, latency " + juce::String(latency) + " samples";
    if (clipped > 0)
        summary << ", " << juce::String(clipped) << " samples clipped at full scale";
    return summary;
}
} // namespace orva::render
