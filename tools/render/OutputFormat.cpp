/*
 * Turns a file extension and an optional word length into a checked output format, then into a
 * writer for it. The extension picks the container, the table below supplies its default word
 * length and says whether it can hold float, and createWriter picks the matching encoder. Refusals
 * come back as empty results, with a reason from formatFor, so the caller decides how to report
 * them.
 */
#include "OutputFormat.h"

#include "AifcFloatWriter.h"

namespace orva::render
{
namespace
{
struct ContainerInfo
{
    Container container;
    const char* name;
    int defaultBits;
    bool holdsFloat;
};

// Each Container value needs a row here, because infoFor falls back to the first row for one it
// does not find.
constexpr ContainerInfo kContainers[] = {
    { Container::wav, "WAV", 32, true },
    { Container::aiff, "AIFF", 32, true },
    { Container::flac, "FLAC", 24, false },
};

const ContainerInfo& infoFor(Container container)
{
    for (const auto& info : kContainers)
        if (info.container == container)
            return info;
    return kContainers[0];
}
} // namespace

juce::String OutputFormat::describe() const
{
    return juce::String(infoFor(container).name) + " " + juce::String(bits) + "-bit" + (isFloat() ? " float" : "");
}

std::optional<Container> containerForExtension(const juce::String& extension)
{
    const auto e = extension.toLowerCase();
    if (e == ".wav")
        return Container::wav;
    if (e == ".aif" || e == ".aiff")
        return Container::aiff;
    if (e == ".flac")
        return Container::flac;
    return std::nullopt;
}

std::optional<OutputFormat> formatFor(Container container, std::optional<int> bits, juce::String& whyNot)
{
    const auto& info = infoFor(container);
    // With no --bits, FLAC gets 24 and the others 32. As 32 always means float, FLAC with --bits
    // 32 is the one pairing refused below.
    const OutputFormat format { container, bits.value_or(info.defaultBits) };
    if (format.isFloat() && ! info.holdsFloat)
    {
        whyNot = juce::String(info.name) + " holds 16 or 24 bits, not " + juce::String(format.bits);
        return std::nullopt;
    }
    return format;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter(const OutputFormat& format, std::unique_ptr<juce::OutputStream> stream,
                                                      double rate, int channels)
{
    if (stream == nullptr)
        return nullptr;
    const auto n = static_cast<unsigned int>(channels);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    switch (format.container)
    {
        case Container::wav:
            writer.reset(juce::WavAudioFormat().createWriterFor(stream.get(), rate, n, format.bits, {}, 0));
            break;
        case Container::aiff:
            // 32-bit AIFF goes through a writer of its own; 16 and 24 bits use JUCE's.
            if (format.isFloat())
                writer = std::make_unique<AifcFloatWriter>(stream.get(), rate, n);
            else
                writer.reset(juce::AiffAudioFormat().createWriterFor(stream.get(), rate, n, format.bits, {}, 0));
            break;
        case Container::flac:
            writer.reset(juce::FlacAudioFormat().createWriterFor(stream.get(), rate, n, format.bits, {}, 0));
            break;
    }
    // When no writer was made, stream still owns the output and closes it on return. Releasing it
    // only on success avoids both a leak and a double delete.
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}
} // namespace orva::render
