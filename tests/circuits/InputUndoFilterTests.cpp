/*
 * Checks the digital filter designed for a pickup and cable by evaluating its coefficients
 * directly as a frequency response, so no samples are run. That response is multiplied by the
 * recording divider taken from the linear schematic model, and the product must match a
 * second-order Butterworth low-pass. The filter is probed at f and the analogue expressions at the
 * warped s for the same f; mixing the two would show up as error towards Nyquist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "LinearBox.h"
#include "circuits/InputUndoFilter.h"
#include "circuits/Pickups.h"

using namespace tolvane;
using orva::test::Complex;
using orva::test::LinearBox;

namespace
{
// Evaluates both cubic polynomials on the unit circle, with zk stepping through the powers of
// z^-1. At f = 0 every power is 1, so the result is the sum of b over the sum of a.
Complex response(const InputUndoDesign& d, double f, double rate)
{
    const Complex z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    Complex num = 0.0, den = 0.0, zk = 1.0;
    for (size_t k = 0; k < 4; ++k, zk *= z1)
    {
        num += d.b[k] * zk;
        den += d.a[k] * zk;
    }
    return num / den;
}

TEST(InputUndoFilter, DcGainUndoesTheRecordingInputsLoss)
{
    constexpr double rate = 96000.0;
    const double precision = response(designInputUndo(kPickups[0], kCables[1], rate), 0.0, rate).real();
    const double jazz = response(designInputUndo(kPickups[1], kCables[1], rate), 0.0, rate).real();
    const double humbucker = response(designInputUndo(kPickups[2], kCables[1], rate), 0.0, rate).real();
    // The expected gains are 1.055, 1.0324 and 1.0375, which gives the ordering checked below.
    EXPECT_NEAR(precision, 1.055, 1e-10);
    EXPECT_NEAR(jazz, 1.0 + 3600.0 * 9e-6, 1e-10);
    EXPECT_NEAR(humbucker, 1.0 + 7500.0 * 5e-6, 1e-10);
    EXPECT_LT(jazz, precision);
    EXPECT_LT(jazz, humbucker);
}

TEST(InputUndoFilter, WithTheRecordingDividerItLeavesOnlyThe40kHzButterworth)
{
    // the filter is the bilinear image of D(s)/N(s), so at the warped frequency its response times
    // the recording divider (from the schematic) must equal the analogue Butterworth exactly
    const double w0 = 2.0 * std::numbers::pi * 40000.0;
    for (const double rate : { 88200.0, 96000.0, 192000.0 })
        for (const auto& pickup : kPickups)
            for (const double cable : kCables)
            {
                const auto design = designInputUndo(pickup, cable, rate);
                // Checked separately because response() divides num by den: a factor common to a
                // and b would cancel there and go unnoticed.
                EXPECT_EQ(design.a[0], 1.0);
                for (const double f : { 5.0, 20.0, 100.0, 440.0, 1000.0, 3000.0, 8000.0, 15000.0, 30000.0, 40000.0 })
                {
                    // The bilinear map has no finite s at Nyquist. With these rates nothing is
                    // skipped, as 40 kHz lies below 44.1 kHz.
                    if (f >= rate / 2.0)
                        continue;
                    const Complex s = orva::test::warpedS(f, rate);
                    // At s = j w0 the denominator is j sqrt(2), so the magnitude is 0.707, or -3
                    // dB.
                    const Complex butterworth = 1.0 / (1.0 + std::numbers::sqrt2 * s / w0 + s * s / (w0 * w0));
                    const Complex cascade = response(design, f, rate) * LinearBox::recording(s, pickup, cable);
                    // A complex relative error, so phase must agree as well as magnitude.
                    EXPECT_NEAR(std::abs(cascade / butterworth - 1.0), 0.0, 1e-9)
                        << rate << " Hz rate, pickup " << pickup.coilResistance << ", cable " << cable << ", " << f
                        << " Hz";
                }
            }
}

TEST(InputUndoFilter, FollowsThePickupsOwnToneCapacitor)
{
    // a bass wired with another tone capacitor: its filter must invert its own recording divider,
    // and differ from the stock one enough that the stock filter would leave a wrong low end
    constexpr double rate = 96000.0;
    const double w0 = 2.0 * std::numbers::pi * 40000.0;
    const Pickup stock = kPickups[0];
    for (const double toneCap : { 2.2e-8, 1.0e-7 })
    {
        Pickup rewired = stock;
        rewired.toneCap = toneCap;
        const auto own = designInputUndo(rewired, kCables[1], rate);
        const auto stockFilter = designInputUndo(stock, kCables[1], rate);
        double stockError = 0.0;
        for (const double f : { 20.0, 50.0, 100.0, 440.0, 3000.0 })
        {
            const Complex s = orva::test::warpedS(f, rate);
            const Complex butterworth = 1.0 / (1.0 + std::numbers::sqrt2 * s / w0 + s * s / (w0 * w0));
            const Complex divider = LinearBox::recording(s, rewired, kCables[1]);
            EXPECT_NEAR(std::abs(response(own, f, rate) * divider / butterworth - 1.0), 0.0, 1e-9)
                << toneCap << " F, " << f << " Hz";
            // Keeps the worst mismatch over the frequencies; a single one above 1 % is enough to
            // pass below.
            stockError = std::max(stockError, std::abs(response(stockFilter, f, rate) * divider / butterworth - 1.0));
        }
        EXPECT_GT(stockError, 0.01) << toneCap << " F";
    }
}
} // namespace
