#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "bassdi/LaneWidth.h"
#include "circuits/ChannelProbe.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
using orva::test::testSignal;
namespace ids = tolvane::ids;

namespace
{
bool allFinite(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

TEST(BlockFlow, LongHostBlocksMatchPreparedSizeBlocksSampleForSample)
{
    // Sub-blocks must continue the gain ramp and the bypass crossfade across their edges,
    // so one 2048-sample host block sounds exactly like eight 256-sample ones.
    const auto input = testSignal(2, 8192, 48000.0, 11);
    auto changes = [](ProcessorHarness& h, int start)
    {
        if (start == 2048)
        {
            h.set(ids::output, -9.0f);
            h.set(ids::bypass, 1.0f);
        }
        if (start == 4096)
            h.set(ids::bypass, 0.0f);
    };

    ProcessorHarness small;
    small.prepare(48000.0, 256);
    const auto expected = small.render(input, 256, [&](int s) { if (s % 2048 == 0) changes(small, s); });

    ProcessorHarness large;
    large.prepare(48000.0, 256);
    const auto actual = large.render(input, 2048, [&](int s) { changes(large, s); });

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
            ASSERT_EQ(actual[c][i], expected[c][i]) << "channel " << c << " sample " << i;
}

TEST(BlockFlow, StereoChannelsComeOutAsTwoMonoInstancesWouldGiveThem)
{
    // A stereo instance steps its two chains together; each channel must still be exactly what a
    // mono instance makes of it, in every quality with MOD on and off, while the settings move. On
    // the baseline lanes exactly; the wide build fuses multiply-adds where the compiler finds them,
    // which a stereo run (four lanes) and a mono one do not find alike: there within the bound.
    const auto input = testSignal(2, 24000, 48000.0, 5);
    struct Case
    {
        float mod, quality, drive;
    };
    std::vector<bool> baselineLanes { true };
    if (bassdi::wideLanesSupported())
        baselineLanes.push_back(false);
    for (const bool baseline : baselineLanes)
        for (const Case c : { Case { 1.0f, 1.0f, 5.0f }, Case { 1.0f, 0.0f, 8.0f }, Case { 0.0f, 1.0f, 10.0f } })
        {
            auto setUp = [&](ProcessorHarness& h)
            {
                h.set(ids::mod, c.mod);
                h.set(ids::quality, c.quality);
                h.set(ids::drive, c.drive);
                bassdi::preferBaseline(baseline);
                h.prepare(48000.0, 256);
                bassdi::preferBaseline(false);
            };
            auto changes = [&](ProcessorHarness& h, int start)
            {
                if (start == 6144)
                    h.set(ids::mod, 1.0f - c.mod);
                if (start == 12288)
                    h.set(ids::quality, 1.0f - c.quality);
                if (start == 16384)
                    h.set(ids::source, 1.0f);
            };
            ProcessorHarness stereo;
            setUp(stereo);
            const auto both = stereo.render(input, 256, [&](int s) { changes(stereo, s); });
            for (size_t channel = 0; channel < 2; ++channel)
            {
                ProcessorHarness mono(1);
                setUp(mono);
                const auto alone = mono.render({ input[channel] }, 256, [&](int s) { changes(mono, s); });
                for (size_t i = 0; i < alone[0].size(); ++i)
                {
                    if (baseline)
                        ASSERT_EQ(both[channel][i], alone[0][i]) << "mod " << c.mod << " quality " << c.quality
                                                                 << " channel " << channel << " sample " << i;
                    else
                        ASSERT_NEAR(both[channel][i], alone[0][i], 1.0e-5) << "wide lanes, mod " << c.mod << " quality "
                                                                           << c.quality << " channel " << channel
                                                                           << " sample " << i;
                }
            }
        }
}

TEST(BlockFlow, NonFiniteInputBecomesSilenceOnBothPaths)
{
    for (const bool bypassed : { false, true })
    {
        ProcessorHarness h;
        h.set(ids::bypass, bypassed ? 1.0f : 0.0f);
        h.prepare(48000.0, 64);
        auto input = testSignal(2, 1024, 48000.0, 5);
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
        for (int k = 0; k < 3; ++k)
            input[static_cast<size_t>(k % 2)][static_cast<size_t>(100 + 200 * k)] = bad[k];

        const auto output = h.render(input, 64);
        EXPECT_TRUE(allFinite(output[0]) && allFinite(output[1])) << "bypassed " << bypassed;

        if (bypassed)
        {
            const auto latency = static_cast<size_t>(h.processor->getLatencySamples());
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(output[static_cast<size_t>(k % 2)][static_cast<size_t>(100 + 200 * k) + latency], 0.0f);
        }
    }
}

TEST(BlockFlow, ABrokenCircuitIsSilencedForItsBlockAndStartsAgainFromRest)
{
    // A circuit that computes a NaN (here: its core's flux, or a triode stage's coupling capacitor, broken on
    // purpose) never reaches the host: that channel is silent for the rest of the block and back at
    // rest after it; the other channel plays on as if nothing had happened.
    const double rate = 48000.0;
    const int block = 512;
    const auto input = testSignal(2, 8 * block, rate, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        float mod;
        std::function<void(tolvane::Channel&)> breakIt;
    };
    const Case cases[] = {
        { "core", 0.0f, [nan](tolvane::Channel& ch) { tolvane::ChannelProbe::passiveCircuit(ch).core.flux = nan; } },
        { "triode", 1.0f,
          [nan](tolvane::Channel& ch)
          {
              for (auto* tubes : { &tolvane::ChannelProbe::ecoTubes(ch), &tolvane::ChannelProbe::ultraTubes(ch) })
              {
                  auto state = tubes->stage1.getState();
                  state.outputCap[0] = state.outputCap[1] = nan;
                  tubes->stage1.setState(state);
              }
          } },
    };
    for (const auto& c : cases)
    {
        auto setUp = [&](ProcessorHarness& h)
        {
            h.set(ids::mod, c.mod);
            h.prepare(rate, block);
        };
        ProcessorHarness healthy, broken;
        setUp(healthy);
        setUp(broken);
        const auto expected = healthy.render(input, block);
        const auto actual = broken.render(input, block, [&](int start)
                                          {
                                              if (start == 2 * block)
                                                  c.breakIt(broken.processor->getChannelForTesting(0));
                                          });

        ASSERT_TRUE(allFinite(actual[0])) << c.name;
        ASSERT_TRUE(allFinite(actual[1])) << c.name;
        for (size_t i = 0; i < expected[1].size(); ++i)
            ASSERT_EQ(actual[1][i], expected[1][i]) << c.name << ": right channel, sample " << i;

        // silent from the break to the end of that block (but for the block down-sampler's own
        // decay), playing again in the next ones
        for (size_t i = 2 * block + 64; i < 3 * block; ++i)
            ASSERT_LT(std::abs(actual[0][i]), 1e-4f) << c.name << " sample " << i;
        double after = 0.0;
        for (size_t i = 4 * block; i < actual[0].size(); ++i)
            after = std::max(after, static_cast<double>(std::abs(actual[0][i])));
        EXPECT_GT(after, 0.05) << c.name;
    }
}

TEST(BlockFlow, AFreshInstanceFedSilencePlaysExactZerosFromItsFirstSample)
{
    // A prepared box is at rest: silence in is silence out, bit for bit, from the first sample, in
    // every quality, mono and stereo, at rates with and without the block oversampler.
    struct Mode
    {
        float mod, quality;
    };
    for (const Mode mode : { Mode { 0.0f, 0.0f }, Mode { 1.0f, 0.0f }, Mode { 1.0f, 1.0f } })
        for (const double rate : { 44100.0, 48000.0, 192000.0 })
            for (const int channels : { 1, 2 })
            {
                ProcessorHarness h(channels);
                h.set(ids::mod, mode.mod);
                h.set(ids::quality, mode.quality);
                h.prepare(rate, 256);
                const std::vector<std::vector<float>> silence(static_cast<size_t>(channels),
                                                              std::vector<float>(static_cast<size_t>(0.5 * rate), 0.0f));
                const auto y = h.render(silence, 256);
                for (const auto& channel : y)
                    for (size_t i = 0; i < channel.size(); ++i)
                        ASSERT_EQ(channel[i], 0.0f) << "MOD " << mode.mod << ", quality " << mode.quality << ", "
                                                    << rate << ", " << channels << " channels, sample " << i;
            }
}

TEST(BlockFlow, WetPathIsClippedToEightButTheDryPathIsNot)
{
    auto render = [](float level, bool bypassed)
    {
        ProcessorHarness h;
        h.set(ids::bypass, bypassed ? 1.0f : 0.0f);
        h.prepare(48000.0, 128);
        std::vector<std::vector<float>> input(2, std::vector<float>(2048, level));
        return h.render(input, 128);
    };

    // +20 reaches the circuit as +8: the processed output is the one of a constant +8
    const auto wet20 = render(20.0f, false);
    const auto wet8 = render(8.0f, false);
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(wet20[0][i], wet8[0][i]) << i;

    const auto dry20 = render(20.0f, true);
    EXPECT_EQ(dry20[0][2047], 20.0f);
    EXPECT_EQ(dry20[1][1000], 20.0f);
}

TEST(BlockFlow, ExtraChannelsAreSilencedAndMonoRunsOneChannel)
{
    ProcessorHarness stereo;
    stereo.prepare(48000.0, 128);
    juce::AudioBuffer<float> four(4, 128);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 128; ++i)
            four.setSample(c, i, 0.25f);
    stereo.process(four);
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ(four.getMagnitude(c, 0, 128), 0.0f) << "channel " << c;
    EXPECT_GT(four.getMagnitude(0, 0, 128), 0.0f);
    EXPECT_GT(four.getMagnitude(1, 0, 128), 0.0f);

    // mono: only the first channel is processed; a second buffer channel is beyond the layout
    ProcessorHarness mono(1);
    mono.prepare(48000.0, 128);
    EXPECT_EQ(mono.processor->getTotalNumOutputChannels(), 1);
    juce::AudioBuffer<float> two(2, 128);
    two.clear();
    for (int i = 0; i < 128; ++i)
        two.setSample(0, i, 0.25f), two.setSample(1, i, 0.25f);
    mono.process(two);
    EXPECT_GT(two.getMagnitude(0, 0, 128), 0.0f);
    EXPECT_EQ(two.getMagnitude(1, 0, 128), 0.0f);
}

TEST(BlockFlow, ZeroLengthAndUnpreparedBlocksChangeNothing)
{
    const auto input = testSignal(2, 4096, 48000.0, 9);

    ProcessorHarness reference;
    reference.prepare(48000.0, 256);
    const auto expected = reference.render(input, 256);

    ProcessorHarness h;
    h.prepare(48000.0, 256);
    juce::AudioBuffer<float> empty(2, 0);
    const auto actual = h.render(input, 256, [&](int) { h.process(empty); });
    EXPECT_EQ(actual, expected);

    // before prepareToPlay a block passes through untouched
    ProcessorHarness unprepared;
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, 0.1f * static_cast<float>(i)), buffer.setSample(1, i, -0.5f);
    unprepared.process(buffer);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 63), 6.3f);
    EXPECT_EQ(buffer.getSample(1, 10), -0.5f);
}

TEST(BlockFlow, ResetReturnsEverythingToRestAtTheNextBlock)
{
    // After reset, a block sounds exactly as it does from a freshly prepared instance.
    const auto noise = testSignal(2, 4096, 48000.0, 21);
    const auto probe = testSignal(2, 1024, 48000.0, 22);

    for (const bool bypassed : { false, true })
    {
        ProcessorHarness fresh;
        fresh.set(ids::bypass, bypassed ? 1.0f : 0.0f);
        fresh.prepare(48000.0, 256);
        const auto expected = fresh.render(probe, 256);

        ProcessorHarness used;
        used.set(ids::bypass, bypassed ? 1.0f : 0.0f);
        used.prepare(48000.0, 256);
        used.render(noise, 256);
        used.processor->reset();
        const auto actual = used.render(probe, 256);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < expected[c].size(); ++i)
                ASSERT_EQ(actual[c][i], expected[c][i]) << "bypassed " << bypassed << " sample " << i;
    }
}

TEST(BlockFlow, PrepareAgainAtANewRateReportsTheNewLatency)
{
    ProcessorHarness h;
    h.prepare(48000.0, 512);
    EXPECT_EQ(h.processor->getLatencySamples(), 3);
    h.prepare(192000.0, 512);
    EXPECT_EQ(h.processor->getLatencySamples(), 0);
    h.prepare(44100.0, 32);
    EXPECT_EQ(h.processor->getLatencySamples(), 3);

    juce::AudioBuffer<float> buffer(2, 100);
    buffer.clear();
    h.process(buffer); // a block longer than prepared is cut into sub-blocks
    EXPECT_LT(buffer.getMagnitude(0, 100), 1e-4f); // silence stays silence (the tube rests at its bias)
}
} // namespace
