#pragma once

// Rounds float samples to a fixed-point word of 16 or 24 bits. At 16 bits it adds triangular (TPDF)
// dither first, the sum of two independent uniform values of ±0.5 LSB: the rounding error becomes a
// steady noise of 1/4 LSB² that no longer follows the signal, so quiet tails fade into noise instead
// of breaking into distortion. The generator starts from a fixed seed: a render is reproducible.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orva::render
{
class Quantiser
{
public:
    Quantiser(int bits, bool dither, std::uint64_t seed)
        : fullScale(std::ldexp(1.0, bits - 1)), shift(32 - bits), dithered(dither), state(seed)
    {
    }

    // The word, left-justified in 32 bits as JUCE's writers take integer samples.
    std::int32_t operator()(float sample)
    {
        const double scaled = static_cast<double>(sample) * fullScale;
        const double top = fullScale - 1.0, bottom = -fullScale;
        double word = std::floor(scaled + (dithered ? uniform() + uniform() : 0.0) + 0.5);
        if (std::floor(scaled + 0.5) > top || std::floor(scaled + 0.5) < bottom)
            ++clips;
        word = std::clamp(word, bottom, top);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(word)) << shift);
    }

    // samples beyond full scale, before dither
    std::int64_t clipped() const { return clips; }

private:
    // uniform in [-0.5, 0.5) LSB, from splitmix64
    double uniform()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53 - 0.5;
    }

    double fullScale;
    int shift;
    bool dithered;
    std::uint64_t state;
    std::int64_t clips = 0;
};
} // namespace orva::render
