#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bassdi/HermiteCurve.h"

using bassdi::HermiteCurve;

namespace
{
// x^3 - 2x on [-1, 2] in steps of 0.25: a cubic, so every interval reproduces it exactly
HermiteCurve cubicCurve()
{
    std::vector<double> f, d;
    for (int i = 0; i <= 12; ++i)
    {
        const double x = -1.0 + 0.25 * i;
        f.push_back(x * x * x - 2.0 * x);
        d.push_back(3.0 * x * x - 2.0);
    }
    return HermiteCurve(f, d, -1.0, 0.25, 4.0);
}
} // namespace

TEST(HermiteCurve, IntervalIsClampedToTheTableForAnyPosition)
{
    // Twelve pieces, the last one 11. A lane whose result is thrown away may bring any position
    // at all, NaN included: it must still land on a piece of the table.
    const HermiteCurve curve = cubicCurve();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double position;
        int interval;
    } cases[] = {
        { 0.0, 0 },   { 0.999, 0 }, { 1.0, 1 },    { 3.7, 3 },    { 10.99, 10 },
        { 11.0, 11 }, { 11.5, 11 }, { 12.0, 11 },  { 1e300, 11 }, { inf, 11 },
        { -0.0, 0 },  { -0.5, 0 },  { -1e300, 0 }, { -inf, 0 },   { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(curve.interval(c.position), c.interval) << c.position;
}

TEST(HermiteCurve, ReadsBackACubicAndItsSlopeInsideAndBeyondTheGrid)
{
    // inside the grid every piece is the cubic itself; beyond it the end pieces carry on, which
    // for a cubic is the cubic again
    const HermiteCurve curve = cubicCurve();
    for (const double x : { -1.0, -0.6, 0.0, 0.3, 1.25, 1.9, 2.0, -1.4, 2.3 })
    {
        double value = 0.0, slope = 0.0;
        curve.at(x, value, slope);
        EXPECT_NEAR(value, x * x * x - 2.0 * x, 1e-12) << x;
        EXPECT_NEAR(slope, 3.0 * x * x - 2.0, 1e-12) << x;
    }
}
