#include "circuits/AnalyticGain.h"

#include <complex>

#include "circuits/Model.h"

namespace tolvane
{
namespace
{
using Complex = std::complex<double>;

constexpr double kOmega = 628.3185307179587;              // rad/s, 2 pi 100 Hz
constexpr double kCoreReactance = 565486.6776461628;      // ohm, omega x 900 H
constexpr double kWindingSusceptance = 6.283185307179586e-08; // S, omega x 100 pF
constexpr double kLeakageReactance = 345.57519189487726;  // ohm, omega x 0.55 H
constexpr double kTonePotFactor = 157079632.67948967;     // omega x 250 kohm
constexpr double kRecordingConductance = 1.0e-6;          // S, the 1 Mohm recording input

const Complex j { 0.0, 1.0 };
} // namespace

double analyticGain100(int mode, const Pickup& pickup, double cable, double consoleOhms)
{
    // the magnetizing branch: reflected load, core inductance and winding capacitance in parallel
    const Complex ym = 1.0 / Model::reflectedLoad(consoleOhms) + 1.0 / (j * kCoreReactance) + j * kWindingSusceptance;
    const Complex zm = 1.0 / ym;

    // into the primary, and from there to the console input
    const Complex zin = Model::primaryResistance + j * kLeakageReactance + zm;
    const Complex transformer
        = (zm / zin) / Model::turnsRatio * consoleOhms / (consoleOhms + Model::secondaryResistance);

    if (mode != 0)
    {
        // the line driver's 100 ohm against the primary
        const Complex source = zin / (zin + Model::lineSourceResistance);
        return std::abs(source * transformer);
    }

    // the pickup coil into its controls and cable, loaded once by the box and once by the recording input
    const Complex zp = pickup.coilResistance + j * kOmega * pickup.coilInductance;
    const Complex ytone = j * kOmega * pickup.toneCap / (1.0 + j * pickup.toneCap * kTonePotFactor);
    const Complex yc = 1.0 / pickup.volumePot + j * kOmega * (pickup.coilCapacitance + cable) + ytone;
    const Complex intoBox = 1.0 / (1.0 + zp * (yc + 1.0 / zin));
    const Complex intoRecording = 1.0 / (1.0 + zp * (yc + kRecordingConductance));
    return std::abs(intoBox / intoRecording * transformer);
}
} // namespace tolvane
