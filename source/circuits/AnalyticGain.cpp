#include "circuits/AnalyticGain.h"

#include <complex>
#include <numbers>

#include "circuits/Model.h"

namespace tolvane
{
namespace
{
using Complex = std::complex<double>;

// The 100 Hz reactances of the parts the level matching reads, from the values the circuit is built
// with (each product gives, to the last bit, the figure these constants were first written as).
constexpr double kOmega = 2.0 * std::numbers::pi * 100.0;                  // rad/s, 100 Hz
constexpr double kCoreReactance = kOmega * Model::coreInductance;          // ohm, the core at small signal
constexpr double kWindingSusceptance = kOmega * Model::windingCapacitance; // S
constexpr double kLeakageReactance = kOmega * Model::leakageInductance;    // ohm
constexpr double kTonePotFactor = kOmega * kTonePot;                       // ohm rad/s, times the tone capacitor
constexpr double kRecordingConductance = 1.0 / kRecordingInput;            // S, the recording input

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
