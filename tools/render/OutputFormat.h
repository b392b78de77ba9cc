#pragma once

// The files orva-render writes: the container follows the output's extension, the word length the
// --bits option (32 is float in WAV and AIFF; FLAC holds 16 or 24 bits).

#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

namespace orva::render
{
enum class Container
{
    wav,
    aiff,
    flac
};

struct OutputFormat
{
    Container container = Container::wav;
    int bits = 32;

    bool isFloat() const { return bits == 32; }
    bool isDithered() const { return bits == 16; }
    juce::String describe() const; // "WAV 32-bit float", "FLAC 24-bit"
};

// The container an extension names (".wav", ".aif", ".aiff" or ".flac", in any case), if any.
std::optional<Container> containerForExtension(const juce::String& extension);

// The format for a container and an optional --bits; an empty format and the reason when the
// container cannot hold that word length.
std::optional<OutputFormat> formatFor(Container container, std::optional<int> bits, juce::String& whyNot);

// A writer on the stream, which then owns it; nullptr when the format cannot be written at that
// rate and channel count.
std::unique_ptr<juce::AudioFormatWriter> createWriter(const OutputFormat& format, std::unique_ptr<juce::OutputStream> stream,
                                                      double rate, int channels);
} // namespace orva::render
