#pragma once

#include <array>

namespace tolvane
{
// A passive bass pickup with its controls fully up, as the recording input saw it.
struct Pickup
{
    double coilResistance;  // ohm
    double coilInductance;  // H
    double coilCapacitance; // F
    double volumePot;       // ohm: the volume control, fully up, across the output
    double toneCap;         // F: in series with the 250 kohm tone pot, fully open
};

// by the "Recorded Bass" setting
inline constexpr std::array<Pickup, 3> kPickups { {
    { 11000.0, 6.5, 1.2e-10, 250000.0, 4.7e-8 }, // Precision
    { 3600.0, 1.6, 1.6e-10, 125000.0, 4.7e-8 },  // Jazz, both pickups: two volume controls in parallel
    { 7500.0, 3.7, 1.5e-10, 250000.0, 4.7e-8 },  // passive humbucker
} };

// cable capacitance in farad, by the "Recorded Cable" setting
inline constexpr std::array<double, 3> kCables { 1.5e-10, // modern short, 3 m
                                                 3.0e-10, // modern long, 6 m
                                                 7.0e-10 }; // vintage coiled

inline constexpr double kTonePot = 250000.0;        // ohm, fully open
inline constexpr double kRecordingInput = 1.0e6;    // ohm, the high-impedance input the track was recorded through
} // namespace tolvane
