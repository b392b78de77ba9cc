#pragma once

#include <array>

#include "circuits/Pickups.h"

namespace tolvane
{
// The recording input loaded the pickup with its coil, controls (volume pot, and the tone pot fully
// open in series with the pickup's own tone capacitor) and cable into 1 Mohm. The undo filter
// inverts that divider, turning the recorded signal back into the coil's own voltage; a
// second-order 40 kHz Butterworth low-pass makes the inverse proper. Third order, bilinear transform
// without prewarping.
struct InputUndoDesign
{
    std::array<double, 4> b {}; // numerator b0..b3
    std::array<double, 4> a {}; // denominator a0..a3, a0 = 1
};

InputUndoDesign designInputUndo(const Pickup& pickup, double cable, double rate);

inline constexpr double kUndoCorner = 40000.0; // Hz, Butterworth corner
} // namespace tolvane
