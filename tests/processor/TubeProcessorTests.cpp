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
    const size_t from = y.size() / 2;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(y.size() - from);
    for (size_t n = from; n < y.size(); ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / length);
        sum += w * static_cast<double>(y[n]) * std::polar(1.0, -2.0 * std::numbers::pi * 100.0 * static_cast<double>(n) / rate);
        weights += w;
    }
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
        int latency; // 0: none at all
    };
    const Case cases[] = { { 44100.0, true, -1 }, { 48000.0, true, -1 }, { 88200.0, true, -1 },
                           { 96000.0, true, -1 }, { 176400.0, false, 0 }, { 192000.0, false, 0 } };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set(ids::mod, 1.0f);
        h.prepare(c.rate, 256);
        EXPECT_EQ(h.processor->getChannel(0).postFilter, c.postFilter) << c.rate;
        EXPECT_EQ(h.processor->getChannel(1).postFilter, c.postFilter) << c.rate;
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
    EXPECT_NEAR(db[0], db[1], 0.01);

    // switching quality while playing: once the path brought in has charged its coupling
    // capacitors from rest, the level is where it was
    ProcessorHarness h(1);
    h.set(ids::drive, 0.0f);
    h.set(ids::mod, 1.0f);
    h.set(ids::quality, 0.0f);
    h.prepare(rate, 512);
    const int second = static_cast<int>(rate);
    const auto y = h.render(sine100(rate, 3.0, level), 512, [&](int start)
                            { h.set(ids::quality, static_cast<float>((start / second) % 2)); })[0];
    double segment[3];
    for (int k = 0; k < 3; ++k)
        segment[k] = levelDb(std::vector<float>(y.begin() + k * second + second / 2, y.begin() + (k + 1) * second), rate, level);
    EXPECT_NEAR(segment[0], db[0], 0.01); // ECO
    EXPECT_NEAR(segment[1], db[1], 0.01); // ULTRA
    EXPECT_NEAR(segment[2], db[0], 0.01); // ECO again
}
