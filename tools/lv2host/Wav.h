/*
 * Loads a whole WAV file into memory as one float vector per channel, and writes such vectors back
 * as interleaved 32-bit float. Reading walks the chunks first, noting the format and where the
 * samples lie, and converts only after both are validated. Both directions share the same planar
 * struct and report failure by throwing std::runtime_error.
 */
#pragma once

// Minimal WAV reading (PCM 16/24/32-bit and 32-bit float) and writing (32-bit float), enough for
// the LV2 host to render test files without pulling an audio library into a plug-in host.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::wav
{
struct Audio
{
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    // Taken from the first channel alone, so the other channels must be at least as long: write()
    // indexes them all up to this count.
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would not
// fit a signed int.
inline uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline Audio read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (! in)
        throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");

    uint16_t format = 0, numChannels = 0, bits = 0;
    uint32_t rate = 0;
    const unsigned char* samples = nullptr;
    size_t sampleBytes = 0;
    // Chunks may come in any order and unknown ones are skipped; if an id repeats, the later chunk
    // wins.
    for (size_t pos = 12; pos + 8 <= data.size();)
    {
        const uint32_t size = le32(&data[pos + 4]);
        const unsigned char* body = &data[pos + 8];
        // Checked before the body is touched, so the reads below stay inside the buffer.
        if (pos + 8 + size > data.size())
            throw std::runtime_error(path + " is truncated");
        if (std::memcmp(&data[pos], "fmt ", 4) == 0 && size >= 16)
        {
            format = le16(body);
            numChannels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE && size >= 26) // extensible: the sub-format's first two bytes
                format = le16(body + 24);
        }
        else if (std::memcmp(&data[pos], "data", 4) == 0)
        {
            samples = body;
            sampleBytes = size;
        }
        // Chunk bodies are padded to an even length that the size field leaves out: a size of 5
        // advances 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    if (samples == nullptr || numChannels == 0 || rate == 0)
        throw std::runtime_error(path + " has no audio");
    if (! ((format == 1 && (bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32)))
        throw std::runtime_error(path + ": only PCM 16/24/32-bit and 32-bit float WAV are read");

    Audio audio;
    audio.sampleRate = rate;
    // The checks above rule out zero channels and zero bits, so the division below is sound.
    // Stereo 24-bit gives 6 bytes a frame; a partial frame at the end is dropped.
    const size_t frameBytes = size_t(numChannels) * bits / 8;
    const size_t frames = sampleBytes / frameBytes;
    audio.channels.assign(numChannels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < numChannels; ++c)
        {
            const unsigned char* p = samples + i * frameBytes + c * bits / 8;
            float v = 0.0f;
            if (format == 3)
                std::memcpy(&v, p, 4);
            else if (bits == 16)
                v = float(int16_t(le16(p))) / 32768.0f;
            else if (bits == 24)
                v = float(int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8) / 8388608.0f;
            else
                v = float(double(int32_t(le32(p))) / 2147483648.0);
            audio.channels[c][i] = v;
        }
    return audio;
}

inline void write(const std::string& path, const Audio& audio)
{
    std::ofstream out(path, std::ios::binary);
    if (! out)
        throw std::runtime_error("cannot write " + path);
    const uint16_t numChannels = uint16_t(audio.channels.size());
    const uint32_t frames = uint32_t(audio.length());
    const uint32_t dataBytes = frames * numChannels * 4;
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size excludes its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(3);
    put16(numChannels);
    put32(uint32_t(audio.sampleRate));
    put32(uint32_t(audio.sampleRate) * numChannels * 4);
    put16(uint16_t(numChannels * 4));
    put16(32);
    out.write("data", 4);
    put32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < numChannels; ++c)
            out.write(reinterpret_cast<const char*>(&audio.channels[c][i]), 4);
    if (! out)
        throw std::runtime_error("cannot write " + path);
}
} // namespace orva::wav
