#include <gtest/gtest.h>

#include <cmath>

#include "circuits/GainSmoother.h"

using tolvane::GainSmoother;

namespace
{
TEST(GainSmoother, GlidesAsTwoCascadedOnePolesAndArrivesExactly)
{
    // a step of T dB through two identical one-poles (the second fed by the first's new value):
    // stage1 = T (1 - b^n), stage2 = T (1 - b^n (1 + n c)), b = 1 - c
    GainSmoother g;
    g.coef = GainSmoother::coefficientFor(96000.0);
    const double c = g.coef, b = 1.0 - c, target = 12.0;
    g.setTargetDb(target);
    EXPECT_DOUBLE_EQ(g.targetGain, std::pow(10.0, 12.0 / 20.0));
    EXPECT_EQ(g.gain, 1.0); // setting a target moves nothing yet

    int n = 0;
    while (g.stage2 != target && n < 1000000)
    {
        g.advance();
        ++n;
        if (g.stage2 == target)
            break;
        ASSERT_NEAR(g.stage1, target * (1.0 - std::pow(b, n)), 1e-9) << n;
        ASSERT_NEAR(g.stage2, target * (1.0 - std::pow(b, n) * (1.0 + n * c)), 1e-9) << n;
        ASSERT_NEAR(g.gain, std::pow(10.0, g.stage2 / 20.0), 1e-12) << n;
    }
    EXPECT_EQ(g.stage1, target);
    EXPECT_EQ(g.gain, g.targetGain);
    // 10 ms per pole: a 12 dB step arrives within 1e-5 dB after about 0.17 s
    EXPECT_GT(n, static_cast<int>(0.1 * 96000));
    EXPECT_LT(n, static_cast<int>(0.25 * 96000));

    const GainSmoother arrived = g;
    g.advance();
    EXPECT_EQ(g.gain, arrived.gain);
    EXPECT_EQ(g.stage2, arrived.stage2);
}

TEST(GainSmoother, SameTargetWritesNothingAndSnapJumps)
{
    GainSmoother g;
    g.setTargetDb(-6.0);
    g.targetGain = 123.0; // poisoned: a repeated target must not recompute it
    g.setTargetDb(-6.0);
    EXPECT_EQ(g.targetGain, 123.0);
    g.setTargetDb(-3.0);
    EXPECT_DOUBLE_EQ(g.targetGain, std::pow(10.0, -3.0 / 20.0));
    g.snap();
    EXPECT_EQ(g.stage1, -3.0);
    EXPECT_EQ(g.stage2, -3.0);
    EXPECT_EQ(g.gain, g.targetGain);
}
} // namespace
