#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
TEST(CoreMeter, FollowsTheLouderChannelsCoreAndReadsZeroWhileBypassed)
{
    // a loud low note for half a second, then silence, on the left only
    constexpr double rate = 48000.0;
    constexpr int block = 256, length = static_cast<int>(1.0 * rate);
    for (const bool bypassed : { false, true })
    {
        ProcessorHarness h;
        h.set(ids::bypass, bypassed ? 1.0f : 0.0f);
        h.prepare(rate, block);
        std::vector<std::vector<float>> input(2, std::vector<float>(static_cast<size_t>(length), 0.0f));
        for (int n = 0; n < length / 2; ++n)
            input[0][static_cast<size_t>(n)] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 41.2 * n / rate));

        std::vector<float> meter;
        std::vector<double> coreLevels;
        h.render(input, block,
                 [&](int start)
                 {
                     if (start == 0)
                         return;
                     meter.push_back(h.processor->coreMeter.load());
                     coreLevels.push_back(std::max(h.processor->getChannel(0).getCoreLevel(),
                                                   h.processor->getChannel(1).getCoreLevel()));
                 });

        const float loudest = *std::max_element(meter.begin(), meter.end());
        if (bypassed)
        {
            EXPECT_EQ(loudest, 0.0f);
            // the chains keep running underneath
            EXPECT_GT(*std::max_element(coreLevels.begin(), coreLevels.end()), 1.0);
            continue;
        }
        // one sub-block per host block: the meter is the louder channel's core level at its end
        for (size_t k = 0; k < meter.size(); ++k)
            ASSERT_EQ(meter[k], static_cast<float>(coreLevels[k])) << "block " << k;
        EXPECT_GT(loudest, 1.0f); // the default drive saturates the core on a loud low note
        const size_t noteEnd = meter.size() / 2;
        EXPECT_LT(meter.back(), 0.5f * meter[noteEnd - 1]); // and lets go after the note
        EXPECT_GT(meter[3], 0.0f);
    }
}
} // namespace
