#pragma once

#include <array>

namespace tolvane
{
// Component values of the box itself: the DI transformer, referred to its primary, and the console
// inputs it can work into. The circuit and the analytic level matching both read them from here.
struct Model
{
    // console input impedance in ohm, by the LOAD switch
    static constexpr std::array<double, 3> consoleLoad { 150.0, 600.0, 1500.0 };

    static constexpr double primaryResistance = 5000.0;   // ohm, primary winding
    static constexpr double leakageInductance = 0.55;     // H, primary leakage
    static constexpr double windingCapacitance = 1.0e-10; // F, across the magnetizing branch
    static constexpr double turnsRatio = 10.0;            // 10:1 step-down
    static constexpr double secondaryResistance = 50.0;   // ohm, secondary winding

    // magnetizing branch: small-signal inductance, flux scale, saturation exponent, hysteresis width
    static constexpr double coreInductance = 900.0; // H
    static constexpr double coreFluxScale = 0.12;   // V s
    static constexpr double coreExponent = 1.5;
    static constexpr double coreHysteresis = 5.0e-5;

    static constexpr double lineSourceResistance = 100.0; // ohm, the line driver of the LINE source

    // the console load seen from the primary: through the secondary winding and the turns ratio
    static constexpr double reflectedLoad(double consoleOhms)
    {
        return (consoleOhms + secondaryResistance) * turnsRatio * turnsRatio;
    }
};
} // namespace tolvane
