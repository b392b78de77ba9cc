/*
 * Compares what the processor plays with bypass on, off or switched mid-run, and asks it about
 * tail length and bus layouts. Audio runs go through ProcessorHarness: parameters are set before
 * prepare, and a callback given each block's start sample can change them on the way. The
 * crossfade is not read from the processor; crossfadePositions solves for it from three renders of
 * one input, and the 5 ms test checks the curve it returns. The last two tests use a bare
 * TolvaneProcessor and render nothing.
 */
#include <gtest/gtest.h>

#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
using orva::test::testSignal;
namespace ids = tolvane::ids;

namespace
{
struct RateLatency
{
    double rate;
    int latency;
};

// JUCE's 2x half-band polyphase IIR stage at maximum quality delays by about 3 host samples
// whatever the rate; above 100 kHz the circuits run at the host rate and nothing is delayed.
class LatencyByRate : public testing::TestWithParam<RateLatency>
{
};

TEST_P(LatencyByRate, ReportsTheOversamplerLatencyAndBypassIsThatDelayExactly)
{
    const auto [rate, latency] = GetParam();
    ProcessorHarness h;
    h.set(ids::bypass, 1.0f);
    h.prepare(rate, 256);
    EXPECT_EQ(h.processor->getLatencySamples(), latency);

    const auto input = testSignal(2, 3000, rate, 7);
    const auto output = h.render(input, 173); // a block size that does not divide anything nicely

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input[c].size(); ++i)
        {
            // The comparison is exact, so no gain or rounding may touch the dry path. At 48 kHz,
            // outputs 0 to 2 must be zero and output 3 must equal input 0; at 192 kHz the latency
            // is 0 and output equals input from the start.
            const float expected = i >= static_cast<size_t>(latency) ? input[c][i - static_cast<size_t>(latency)] : 0.0f;
            ASSERT_EQ(output[c][i], expected) << "channel " << c << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(HostRates, LatencyByRate,
                         testing::Values(RateLatency { 44100.0, 3 }, RateLatency { 48000.0, 3 },
                                         RateLatency { 88200.0, 3 }, RateLatency { 96000.0, 3 },
                                         RateLatency { 176400.0, 0 }, RateLatency { 192000.0, 0 }));

// Renders the same input processed, dry and with bypass switched at `switchAt`, and recovers the
// crossfade position m from out = y + m (d - y).
std::vector<float> crossfadePositions(double rate, bool switchOn, int switchAt, int length)
{
    // A constant input makes the delayed dry signal a constant 0.5 too, so the latency drops out
    // of the sums below.
    std::vector<std::vector<float>> input(2, std::vector<float>(static_cast<size_t>(length), 0.5f));

    // Each run gets its own instance with the same input and output gain, so only bypass differs.
    // For the mixed run to fit the formula, the circuits must keep running while bypassed, or its
    // y would differ from the wet run's.
    auto run = [&](bool startBypassed, bool toggles)
    {
        ProcessorHarness h;
        h.set(ids::output, -12.0f); // the wet path sits well below the dry one, so d - y is large
        h.set(ids::bypass, startBypassed ? 1.0f : 0.0f);
        h.prepare(rate, 64);
        return h.render(input, 64, [&](int start)
                        {
                            // The callback sees block starts, so switchAt has to be a multiple of
                            // 64 (512 is the ninth block's start); otherwise bypass would not
                            // switch.
                            if (toggles && start == switchAt)
                                h.set(ids::bypass, startBypassed ? 0.0f : 1.0f);
                        })[0];
    };

    const auto wet = run(false, false);
    const auto dry = run(true, false);
    // The toggle flips the starting state, so a fade to bypass has to start unbypassed.
    const auto mixed = run(! switchOn, true);

    std::vector<float> m;
    for (int i = switchAt; i < length; ++i)
    {
        const auto k = static_cast<size_t>(i);
        // 0 is fully processed and 1 fully dry: with y = 0.1, d = 0.5 and out = 0.2, m is 0.25.
        m.push_back((mixed[k] - wet[k]) / (dry[k] - wet[k]));
    }
    return m;
}

struct FadeCase
{
    double rate;
    // Counted from the switch, the first sample at which the fade is complete.
    int samples;
};

class BypassCrossfade : public testing::TestWithParam<FadeCase>
{
};

TEST_P(BypassCrossfade, IsLinearAndTakesFiveMilliseconds)
{
    const auto [rate, samples] = GetParam();
    const int switchAt = 512;
    const auto on = crossfadePositions(rate, true, switchAt, 2048);
    const auto off = crossfadePositions(rate, false, switchAt, 2048);
    const double step = 1.0 / (0.005 * rate);

    // The fade has moved one step by the first sample, hence i + 1. At 44.1 kHz a step is 1/220.5:
    // i = 219 gives 0.998 and i = 220 reaches the end. At 48 kHz a step is 1/240, and i = 239 must
    // still fall just short, with i = 240 the first at the end.
    for (int i = 0; i < samples - 1; ++i)
    {
        EXPECT_NEAR(on[static_cast<size_t>(i)], (i + 1) * step, 1e-3) << "on, sample " << i;
        EXPECT_NEAR(off[static_cast<size_t>(i)], 1.0 - (i + 1) * step, 1e-3) << "off, sample " << i;
        EXPECT_LT(on[static_cast<size_t>(i)], 1.0f);
        EXPECT_GT(off[static_cast<size_t>(i)], 0.0f);
    }
    for (size_t i = static_cast<size_t>(samples) - 1; i < on.size(); ++i)
    {
        ASSERT_FLOAT_EQ(on[i], 1.0f) << "on, sample " << i;
        ASSERT_FLOAT_EQ(off[i], 0.0f) << "off, sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, BypassCrossfade,
                         testing::Values(FadeCase { 48000.0, 241 }, FadeCase { 44100.0, 221 }));

TEST(Bypass, LoadedBypassedStartsFullyBypassedWithoutFade)
{
    ProcessorHarness h;
    h.set(ids::bypass, 1.0f);
    h.prepare(48000.0, 128);
    const auto input = testSignal(2, 512, 48000.0, 3);
    const auto output = h.render(input, 128);
    const int latency = h.processor->getLatencySamples();
    // A fade starting at prepare would mix processed signal into the first 240 samples and fail
    // here.
    for (size_t i = static_cast<size_t>(latency); i < 512; ++i)
        ASSERT_EQ(output[0][i], input[0][i - static_cast<size_t>(latency)]) << i;
}

TEST(Bypass, HostAsksForTailAndBypassParameter)
{
    TolvaneProcessor p;
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 0.3);
    ASSERT_NE(p.getBypassParameter(), nullptr);
    // Same object, not just an equal value: the host's bypass control and the stored parameter
    // cannot drift apart.
    EXPECT_EQ(p.getBypassParameter(), p.apvts.getParameter(ids::bypass));
}

TEST(BusLayouts, AcceptsMatchedMonoAndStereoOnly)
{
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out;
        bool accepted;
    };
    // Matching input and output is not enough: 5.1 to 5.1 and disabled to disabled match and are
    // still refused.
    const Case cases[] = {
        { CS::stereo(), CS::stereo(), true },       { CS::mono(), CS::mono(), true },
        { CS::mono(), CS::stereo(), false },        { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false }, { CS::disabled(), CS::stereo(), false },
        { CS::disabled(), CS::disabled(), false },
    };
    TolvaneProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace
