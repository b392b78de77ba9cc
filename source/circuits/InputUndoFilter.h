#pragma once

#include <array>

#include "circuits/Pickups.h"

namespace tolvane
{
// The recording input loaded the pickup with its coil, controls and cable into 1 Mohm. The undo
// filter inverts that divider, turning the recorded signal back into the coil's own voltage; a
// second-order 40 kHz Butterworth low-pass makes the inverse proper. Third order, bilinear transform
// without prewarping.
struct InputUndoDesign
{
    std::array<double, 4> b {}; // numerator b0..b3
    std::array<double, 4> a {}; // denominator a0..a3, a0 = 1
};

InputUndoDesign designInputUndo(const Pickup& pickup, double cable, double rate);

// the fixed tone network: 250 kohm pot fully open with its 47 nF capacitor
inline constexpr double kToneTimeConstant = 0.01175; // s
inline constexpr double kToneCap = 4.7e-8;           // F
inline constexpr double kUndoCorner = 40000.0;       // Hz, Butterworth corner
} // namespace tolvane
