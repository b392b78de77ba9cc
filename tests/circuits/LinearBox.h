#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "circuits/Model.h"
#include "circuits/Pickups.h"

// Small-signal model of the box from its schematic, written out with complex impedances and kept
// apart from the wave digital trees it checks: the core is a plain inductor. The component values
// are the model's own (Model.h, Pickups.h), so a changed part is checked, not contradicted.
namespace orva::test
{
using Complex = std::complex<double>;

struct LinearBox
{
    // transformer from the primary's input terminals to the console input, and the primary's impedance
    static Complex primaryImpedance(Complex s, double consoleOhms)
    {
        using M = tolvane::Model;
        const Complex ym = 1.0 / ((consoleOhms + M::secondaryResistance) * M::turnsRatio * M::turnsRatio)
                           + 1.0 / (s * M::coreInductance) + s * M::windingCapacitance;
        return M::primaryResistance + s * M::leakageInductance + 1.0 / ym;
    }

    static Complex transformer(Complex s, double consoleOhms)
    {
        const Complex zin = primaryImpedance(s, consoleOhms);
        using M = tolvane::Model;
        const Complex zm = zin - M::primaryResistance - s * M::leakageInductance;
        return zm / zin / M::turnsRatio * consoleOhms / (consoleOhms + M::secondaryResistance);
    }

    // console voltage per volt of the line driver's open-circuit voltage (100 ohm behind it)
    static Complex line(Complex s, double consoleOhms)
    {
        const Complex zin = primaryImpedance(s, consoleOhms);
        return zin / (zin + tolvane::Model::lineSourceResistance) * transformer(s, consoleOhms);
    }

    // the admittance the pickup coil drives besides its load: volume pot, coil and cable
    // capacitance, tone pot and capacitor
    static Complex controls(Complex s, const tolvane::Pickup& p, double cable)
    {
        return 1.0 / p.volumePot + s * (p.coilCapacitance + cable)
               + s * p.toneCap / (1.0 + s * p.toneCap * tolvane::kTonePot);
    }

    // console voltage per volt of pickup EMF
    static Complex passive(Complex s, const tolvane::Pickup& p, double cable, double consoleOhms)
    {
        const Complex zp = p.coilResistance + s * p.coilInductance;
        const Complex intoBox = 1.0 / (1.0 + zp * (controls(s, p, cable) + 1.0 / primaryImpedance(s, consoleOhms)));
        return intoBox * transformer(s, consoleOhms);
    }

    // recording-input voltage per volt of pickup EMF
    static Complex recording(Complex s, const tolvane::Pickup& p, double cable)
    {
        const Complex zp = p.coilResistance + s * p.coilInductance;
        return 1.0 / (1.0 + zp * (controls(s, p, cable) + 1.0 / tolvane::kRecordingInput));
    }
};

// the analogue frequency a trapezoidal (bilinear) discretisation at this rate maps f onto, as s
inline Complex warpedS(double f, double rate)
{
    return { 0.0, 2.0 * rate * std::tan(std::numbers::pi * f / rate) };
}

// Complex response at f of a system fed with sin(2 pi f n / rate): least-squares fit of a sine, a
// cosine and an offset to the output over `measure` seconds after `settle` seconds. With `harmonic`
// above 1 the fit is at that multiple of f instead, measuring the distortion product there.
inline Complex measureResponse(const std::function<double(double)>& system, double f, double rate, double settle,
                               double measure, int harmonic = 1)
{
    const int n0 = static_cast<int>(settle * rate);
    // whole periods only, so the fit's columns are close to orthogonal
    const int periods = std::max(1, static_cast<int>(measure * f));
    const int n1 = n0 + static_cast<int>(std::lround(periods * rate / f));
    double m[3][3] = {}, r[3] = {};
    for (int n = 0; n < n1; ++n)
    {
        const double phase = 2.0 * std::numbers::pi * f * n / rate;
        const double y = system(std::sin(phase));
        if (n < n0)
            continue;
        const double basis[3] = { std::sin(harmonic * phase), std::cos(harmonic * phase), 1.0 };
        for (int i = 0; i < 3; ++i)
        {
            r[i] += basis[i] * y;
            for (int k = 0; k < 3; ++k)
                m[i][k] += basis[i] * basis[k];
        }
    }
    // 3x3 solve by Cramer's rule
    auto det = [](const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[2];
    for (int c = 0; c < 2; ++c)
    {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                mc[i][k] = k == c ? r[i] : m[i][k];
        coef[c] = det(mc) / d;
    }
    return { coef[0], coef[1] }; // y = Re(H) sin + Im(H) cos
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }
} // namespace orva::test
