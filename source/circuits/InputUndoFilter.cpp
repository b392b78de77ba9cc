#include "circuits/InputUndoFilter.h"

#include <cmath>
#include <numbers>

namespace tolvane
{
namespace
{
using Cubic = std::array<double, 4>; // coefficients of s^0..s^3

// s = K (1 - z^-1) / (1 + z^-1), multiplied through by (1 + z^-1)^3: row k holds the z^-1 powers of
// (1 - z^-1)^k (1 + z^-1)^(3 - k)
constexpr double kBilinear[4][4] = {
    { 1.0, 3.0, 3.0, 1.0 },
    { 1.0, 1.0, -1.0, -1.0 },
    { 1.0, -1.0, -1.0, 1.0 },
    { 1.0, -3.0, 3.0, -1.0 },
};

Cubic toZ(const Cubic& poly, double k)
{
    Cubic z {};
    double kPower = 1.0;
    for (int order = 0; order < 4; ++order)
    {
        for (int tap = 0; tap < 4; ++tap)
            z[tap] += poly[order] * kPower * kBilinear[order][tap];
        kPower *= k;
    }
    return z;
}
} // namespace

InputUndoDesign designInputUndo(const Pickup& pickup, double cable, double rate)
{
    const double r = pickup.coilResistance;
    const double l = pickup.coilInductance;
    const double c = pickup.coilCapacitance + cable;
    const double g = 1.0 / pickup.volumePot + 1.0 / kRecordingInput;
    const double ct = pickup.toneCap;
    const double tau = kTonePot * ct; // the tone network's time constant

    // the recording divider V_rec / E = (1 + tau s) / D(s)
    const Cubic d { 1.0 + r * g,
                    tau + r * (c + g * tau + ct) + g * l,
                    r * c * tau + l * (c + g * tau + ct),
                    l * c * tau };

    // N(s) = (1 + tau s)(1 + sqrt2 s / w0 + s^2 / w0^2)
    const double w0 = 2.0 * std::numbers::pi * kUndoCorner;
    const double b1 = std::numbers::sqrt2 / w0, b2 = 1.0 / (w0 * w0);
    const Cubic n { 1.0, tau + b1, tau * b1 + b2, tau * b2 };

    const double k = 2.0 * rate;
    const Cubic num = toZ(d, k), den = toZ(n, k);

    InputUndoDesign design;
    for (int tap = 0; tap < 4; ++tap)
    {
        design.b[tap] = num[tap] / den[0];
        design.a[tap] = den[tap] / den[0];
    }
    design.a[0] = 1.0;
    return design;
}
} // namespace tolvane
