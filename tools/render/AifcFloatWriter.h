#pragma once

// 32-bit float AIFF: an AIFF-C file whose COMM chunk names the 'fl32' compression type, with
// big-endian IEEE floats in its SSND chunk. JUCE 7.0.5 reads such files but writes integer AIFF only.

#include <cmath>
#include <cstring>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace orva::render
{
class AifcFloatWriter : public juce::AudioFormatWriter
{
public:
    AifcFloatWriter(juce::OutputStream* out, double rate, unsigned int channels)
        : juce::AudioFormatWriter(out, "AIFF file", rate, channels, 32)
    {
        usesFloatingPointData = true;
        headerStart = out->getPosition();
        writeHeader();
    }

    ~AifcFloatWriter() override { writeHeader(); }

    // data holds float samples, one array per channel, as the base class hands them over
    bool write(const int** data, int numSamples) override
    {
        if (failed || numSamples < 0)
            return false;
        const auto bytes = static_cast<size_t>(numSamples) * numChannels * 4;
        if (dataBytes + bytes > kMaxDataBytes)
            return fail();
        frame.resize(bytes);
        auto* to = frame.data();
        for (int i = 0; i < numSamples; ++i)
            for (unsigned int c = 0; c < numChannels; ++c)
            {
                const auto word = static_cast<juce::uint32>(data[c][i]);
                *to++ = static_cast<juce::uint8>(word >> 24);
                *to++ = static_cast<juce::uint8>(word >> 16);
                *to++ = static_cast<juce::uint8>(word >> 8);
                *to++ = static_cast<juce::uint8>(word);
            }
        if (! output->write(frame.data(), bytes))
            return fail();
        dataBytes += bytes;
        frames += static_cast<juce::uint32>(numSamples);
        return true;
    }

private:
    static constexpr juce::uint64 kMaxDataBytes = 0xfff00000; // the chunk sizes are 32-bit
    static constexpr juce::uint32 kAifcVersion1 = 0xA2805140;
    static constexpr char kCompressionName[] = "\x15" "32-bit floating point"; // a Pascal string of even length
    static constexpr int kCompressionNameBytes = 22;
    static constexpr int kCommBytes = 18 + 4 + kCompressionNameBytes;

    bool fail()
    {
        failed = true;
        return false;
    }

    void chunkId(const char* id) { output->write(id, 4); }

    // the sample rate as an 80-bit IEEE 754 extended float: sign and 15-bit exponent, then a 64-bit
    // mantissa with its leading 1 written out
    void writeExtended(double value)
    {
        juce::uint8 bytes[10] {};
        if (value > 0.0)
        {
            int exponent = 0;
            const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
            const auto biased = static_cast<juce::uint16>(exponent - 1 + 16383);
            const auto bits = static_cast<juce::uint64>(std::ldexp(mantissa, 64));
            bytes[0] = static_cast<juce::uint8>(biased >> 8);
            bytes[1] = static_cast<juce::uint8>(biased);
            for (int i = 0; i < 8; ++i)
                bytes[2 + i] = static_cast<juce::uint8>(bits >> (56 - 8 * i));
        }
        output->write(bytes, sizeof(bytes));
    }

    void writeHeader()
    {
        if (! output->setPosition(headerStart))
        {
            failed = true;
            return;
        }
        const auto formBytes = 4 + (8 + 4) + (8 + kCommBytes) + (8 + 8 + dataBytes);
        chunkId("FORM");
        output->writeIntBigEndian(static_cast<int>(formBytes));
        chunkId("AIFC");
        chunkId("FVER");
        output->writeIntBigEndian(4);
        output->writeIntBigEndian(static_cast<int>(kAifcVersion1));
        chunkId("COMM");
        output->writeIntBigEndian(kCommBytes);
        output->writeShortBigEndian(static_cast<short>(numChannels));
        output->writeIntBigEndian(static_cast<int>(frames));
        output->writeShortBigEndian(32);
        writeExtended(sampleRate);
        chunkId("fl32");
        output->write(kCompressionName, kCompressionNameBytes);
        chunkId("SSND");
        output->writeIntBigEndian(static_cast<int>(8 + dataBytes));
        output->writeIntBigEndian(0); // offset
        output->writeIntBigEndian(0); // block size
    }

    juce::int64 headerStart = 0;
    juce::uint64 dataBytes = 0;
    juce::uint32 frames = 0;
    bool failed = false;
    std::vector<juce::uint8> frame;
};
} // namespace orva::render
