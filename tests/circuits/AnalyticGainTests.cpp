/*
 * Checks the closed-form 100 Hz gain in two ways. Fixed figures pin its absolute values, so an
 * error shared with the reference model would still show. A sweep over modes, pickups, cables and
 * loads then compares it with the linear circuit response almost to rounding.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "LinearBox.h"
#include "circuits/AnalyticGain.h"
#include "circuits/Model.h"
#include "circuits/Pickups.h"

using namespace tolvane;
using orva::test::Complex;
using orva::test::LinearBox;

namespace
{
// The Laplace variable on the imaginary axis, s = j 2 pi f, about 628.3j rad/s at 100 Hz.
const Complex kS100 { 0.0, 2.0 * std::numbers::pi * 100.0 };

TEST(AnalyticGain100, KnownFiguresForLineAndPassivePrecision)
{
    struct Case
    {
        int mode;
        // An index into Model::consoleLoad, not ohms: 2 selects 1500.
        int load;
        double gain;
    };
    const Case cases[] = {
        { 1, 0, 0.0597 }, { 1, 1, 0.0855 }, { 1, 2, 0.0936 }, // LINE at 150, 600, 1500 ohm
        { 0, 0, 0.0426 }, { 0, 1, 0.0751 }, { 0, 2, 0.0885 }, // PASSIVE, Precision, 3e-10 F
    };
    // The tolerance is half a unit in the fourth decimal, the precision of the tabulated gains.
    for (const auto& c : cases)
        EXPECT_NEAR(analyticGain100(c.mode, kPickups[0], 3.0e-10, Model::consoleLoad[static_cast<size_t>(c.load)]),
                    c.gain, 5e-5)
            << "mode " << c.mode << " load " << c.load;
}

TEST(AnalyticGain100, EqualsTheSchematicsResponseAt100HzForEverySetup)
{
    // LINE: any mode but 0, pickup and cable ignored
    for (const double load : Model::consoleLoad)
        for (const int mode : { 1, 2, -1 })
            EXPECT_NEAR(analyticGain100(mode, kPickups[2], 7e-10, load), std::abs(LinearBox::line(kS100, load)), 1e-13)
                << load;

    // PASSIVE: the pickup into the box, relative to the same pickup into the recording input
    for (const auto& pickup : kPickups)
        for (const double cable : kCables)
            for (const double load : Model::consoleLoad)
            {
                const Complex expected = LinearBox::passive(kS100, pickup, cable, load)
                                         / LinearBox::recording(kS100, pickup, cable);
                // Phase is dropped here, so this comparison can't see a polarity flip.
                EXPECT_NEAR(analyticGain100(0, pickup, cable, load), std::abs(expected), 1e-13)
                    << pickup.coilResistance << " " << cable << " " << load;
            }
}
} // namespace
