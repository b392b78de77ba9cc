#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "bassdi/LaneWidth.h"
#include "circuits/Channel.h"

// The fast box in each build of its lane code (the baseline, and the wide build where the processor
// has it) against the reference arithmetic, as one channel (a mono track) and as two (stereo), in
// every mode: within 1e-5 of full scale, the bound the whole plug-in is held to. Built without the
// plug-in, so the same test runs on every processor the circuits are built for.

using namespace tolvane;

namespace
{
constexpr double kRate = 96000.0; // the channel rate at a 48 kHz host
constexpr double kBound = 1.0e-5; // of full scale
constexpr int kLength = 24000;    // 0.25 s
constexpr int kBlock = 96;

struct Mode
{
    const char* name;
    bool mod, eco;
};
constexpr Mode kModes[] = { { "STOCK ULTRA", false, false },
                            { "STOCK ECO", false, true },
                            { "MOD ULTRA", true, false },
                            { "MOD ECO", true, true } };

std::unique_ptr<Channel> prepared(bool exact, const Mode& mode)
{
    auto ch = std::make_unique<Channel>();
    Channel::Preparation preparation { kRate, true, exact };
    preparation.settings.eco = mode.eco;
    preparation.settings.mod = mode.mod;
    preparation.settings.drive = 0.7;
    ch->prepare(preparation);
    return ch;
}

// Plucked low notes, loud enough to saturate the core and drive the grids, a different one per
// channel, with silence in between in which a channel may rest and from which it wakes.
std::vector<float> plucks(int channel)
{
    std::vector<float> x(kLength, 0.0f);
    const double f = channel == 0 ? 41.2 : 55.0;
    for (int n = 0; n < kLength; ++n)
    {
        const double t = n / kRate;
        const double note = std::fmod(t, 0.125);
        if (note < 0.08)
            x[static_cast<size_t>(n)] = static_cast<float>((channel == 0 ? 0.9 : 0.6) * std::exp(-30.0 * note)
                                                           * std::sin(2.0 * std::numbers::pi * f * t));
    }
    return x;
}

double worst(const std::vector<float>& a, const std::vector<float>& b)
{
    double w = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
        w = std::max(w, static_cast<double>(std::abs(a[n] - b[n])));
    return w;
}

struct PreferBaseline
{
    explicit PreferBaseline(bool on) { bassdi::preferBaseline(on); }
    ~PreferBaseline() { bassdi::preferBaseline(false); }
};
} // namespace

TEST(LaneBuilds, MonoAndStereoStayWithinTheBoundOfTheReferenceInEveryMode)
{
    const std::vector<float> input[2] = { plucks(0), plucks(1) };
    std::vector<bool> builds { true }; // the baseline, then the wide build where there is one
    if (bassdi::wideLanesSupported())
        builds.push_back(false);

    for (const Mode& mode : kModes)
    {
        // the reference, one channel at a time
        std::vector<float> reference[2];
        for (int c = 0; c < 2; ++c)
        {
            auto ch = prepared(true, mode);
            for (const float x : input[c])
                reference[c].push_back(static_cast<float>(ch->processSample(static_cast<double>(x))));
        }

        for (const bool baseline : builds)
        {
            const PreferBaseline prefer(baseline);
            const char* build = baseline ? "baseline" : "wide";
            auto mono = prepared(false, mode);
            auto left = prepared(false, mode), right = prepared(false, mode);
            ASSERT_EQ(mono->runsWideLanes(), ! baseline) << build;

            std::vector<float> alone = input[0], l = input[0], r = input[1];
            for (int start = 0; start < kLength; start += kBlock)
            {
                Channel::processBlock(*mono, alone.data() + start, kBlock);
                Channel::processBlock(*left, l.data() + start, *right, r.data() + start, kBlock);
            }
            EXPECT_LE(worst(alone, reference[0]), kBound) << mode.name << ", mono, " << build;
            EXPECT_LE(worst(l, reference[0]), kBound) << mode.name << ", stereo left, " << build;
            EXPECT_LE(worst(r, reference[1]), kBound) << mode.name << ", stereo right, " << build;
            // the baseline's lanes are each channel's own arithmetic: stereo is two monos bit for bit
            if (baseline)
            {
                EXPECT_EQ(worst(l, alone), 0.0) << mode.name;
            }
            std::printf("%s, %s: mono %.3g, stereo %.3g of full scale from the reference; stereo from mono %.3g\n",
                        mode.name, build, worst(alone, reference[0]), std::max(worst(l, reference[0]), worst(r, reference[1])),
                        worst(l, alone));
        }
    }
}
