/*
 * Feeds a quiet or moderate 100 Hz sine through a freshly prepared processor and reduces the
 * output to one number, its 100 Hz level relative to the input, so that different rates and
 * settings can be compared. The sine builder and the level meter must be given the same rate and
 * amplitude, or the result shifts. Parameters are set before prepare, except where a test switches
 * quality during the render. Latency and post-filter presence are read straight after prepare,
 * before a block has run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
// Level of the 100 Hz component of the last half of y, Hann-windowed, in dB re `level`.
double levelDb(const std::vector<float>& y, double rate, double level)
{
    // The first half is dropped to keep the start-up transient out: of 72000 samples, measuring
    // starts at 36000.
    const size_t from = y.size() / 2;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(y.size() - from);
    for (size_t n = from; n < y.size(); ++n)
    {
        // The window fades both ends to about zero, so offset and harmonics leak little into the
        // 100 Hz sum even when the span holds no whole number of cycles.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / length);
        // Counting the phase from n rather than n - from only rotates the whole sum, which
        // std::abs then discards.
        sum += w * static_cast<double>(y[n]) * std::polar(1.0, -2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / rate);
        weights += w;
    }
    // A real sine of amplitude A puts A/2 at the positive frequency, hence the factor 2; dividing
    // by the summed weights undoes the window's gain. An output equal to the input gives 0 dB,
    // half of it about -6 dB.
    return 20.0 * std::log10(2.0 * std::abs(sum) / weights / level);
}

std::vector<std::vector<float>> sine100(double rate, double seconds, double level)
{
    std::vector<std::vector<float>> x(1, std::vector<float>(static_cast<size_t>(seconds * rate)));
    for (size_t n = 0; n < x[0].size(); ++n)
        x[0][n] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / rate));
    return x;
}
} // namespace

TEST(TubeProcessor, AboveOneHundredKilohertzNoPostFilterAndNoLatency)
{
    struct Case
    {
        double rate;
        bool postFilter;
        // -1 stands for some latency above zero, whose exact size is not checked here.
        int latency; // 0: none at all
    };
    const Case cases[] = { { 44100.0, true, -1 }, { 48000.0, true, -1 }, { 88200.0, true, -1 },
                           { 96000.0, true, -1 }, { 176400.0, false, 0 }, { 192000.0, false, 0 } };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set(ids::mod, 1.0f);
        h.prepare(c.rate, 256);
        EXPECT_EQ(h.processor->getChannel(0).hasPostFilter(), c.postFilter) << c.rate;
        EXPECT_EQ(h.processor->getChannel(1).hasPostFilter(), c.postFilter) << c.rate;
        if (c.latency == 0)
            EXPECT_EQ(h.processor->getLatencySamples(), 0) << c.rate;
        else
            EXPECT_GT(h.processor->getLatencySamples(), 0) << c.rate;
    }
}

TEST(TubeProcessor, DriveZeroModOnKeepsTheLevelInBothQualitiesAndAcrossASwitch)
{
    const double rate = 48000.0, level = 0.01; // -40 dBFS
    double db[2];
    for (const int quality : { 0, 1 })
    {
        ProcessorHarness h(1);
        h.set(ids::drive, 0.0f);
        h.set(ids::mod, 1.0f);
        h.set(ids::quality, static_cast<float>(quality));
        h.prepare(rate, 512);
        db[quality] = levelDb(h.render(sine100(rate, 1.5, level), 512)[0], rate, level);
        EXPECT_NEAR(db[quality], 0.0, 0.1) << (quality ? "ULTRA" : "ECO");
    }
    // Tighter than the checks above, which alone would let the two qualities lie 0.2 dB apart.
    EXPECT_NEAR(db[0], db[1], 0.01);

    // switching quality while playing: once the path brought in has charged its coupling
    // capacitors from rest, the level is where it was
    ProcessorHarness h(1);
    h.set(ids::drive, 0.0f);
    h.set(ids::mod, 1.0f);
    h.set(ids::quality, 0.0f);
    h.prepare(rate, 512);
    const int second = static_cast<int>(rate);
    // Integer division picks the setting: start below 48000 gives 0, from 48000 gives 1, and from
    // 96000 gives 2 % 2 = 0.
    const auto y = h.render(sine100(rate, 3.0, level), 512, [&](int start)
                            { h.set(ids::quality, static_cast<float>((start / second) % 2)); })[0];
    double segment[3];
    // Each segment is the last half of its second, and levelDb drops half of that again. For k = 1
    // it takes samples 72000 to 96000 and measures from 84000, some 0.75 s after the switch.
    for (int k = 0; k < 3; ++k)
        segment[k] = levelDb(std::vector<float>(y.begin() + k * second + second / 2, y.begin() + (k + 1) * second), rate, level);
    EXPECT_NEAR(segment[0], db[0], 0.01); // ECO
    EXPECT_NEAR(segment[1], db[1], 0.01); // ULTRA
    EXPECT_NEAR(segment[2], db[0], 0.01); // ECO again
}

TEST(TubeProcessor, EveryHostRateGivesAFiniteBoxAtTheLevelOf48k)
{
    // 100 Hz at -20 dBFS, drive 5, MOD off, ECO and ULTRA: the output is finite at every rate a host
    // may run, its 100 Hz level that of the 48 kHz render, its latency the block stage's at up to
    // 100 kHz (the 2x stage's own figure, rounded) and none above.
    const double rates[] = { 8000,  11025, 16000,  22050,  32000,  44100,  48000, 64000,
                             88200, 96000, 176400, 192000, 352800, 384000, 768000 };
    struct Mode
    {
        const char* name;
        float mod, quality;
    };
    const Mode modes[] = { { "STOCK", 0.0f, 1.0f }, { "ECO", 1.0f, 0.0f }, { "ULTRA", 1.0f, 1.0f } };
    const double level = 0.1, seconds = 0.6;

    auto render = [&](double rate, const Mode& mode, int& latency)
    {
        ProcessorHarness h(1);
        h.set(ids::drive, 5.0f);
        h.set(ids::mod, mode.mod);
        h.set(ids::quality, mode.quality);
        h.prepare(rate, 512);
        latency = h.processor->getLatencySamples();
        return h.render(sine100(rate, seconds, level), 512)[0];
    };

    for (const auto& mode : modes)
    {
        // Filled but not compared, since 48000 is also in rates and has its latency checked there.
        int latency48 = 0;
        const double reference = levelDb(render(48000.0, mode, latency48), 48000.0, level);
        for (const double rate : rates)
        {
            int latency = -1;
            const auto y = render(rate, mode, latency);
            ASSERT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return std::isfinite(v); }))
                << mode.name << " at " << rate;
            EXPECT_NEAR(levelDb(y, rate, level), reference, 0.5) << mode.name << " at " << rate;

            int expected = 0;
            if (rate <= 100000.0)
            {
                // The factor is an exponent, so 1 means 2x; the final false leaves the latency
                // fractional, hence the rounding below.
                juce::dsp::Oversampling<float> stage(1, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                     true, false);
                expected = juce::roundToInt(stage.getLatencyInSamples());
                EXPECT_GT(expected, 0);
            }
            EXPECT_EQ(latency, expected) << mode.name << " at " << rate;
        }
    }
}
