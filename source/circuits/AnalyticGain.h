#pragma once

#include "circuits/Pickups.h"

namespace tolvane
{
// Linear gain magnitude of the whole box at 100 Hz, from the component values of Model.h and
// Pickups.h, with the core as its small-signal inductance. Mode 0 is PASSIVE (the pickup replayed
// into the box, relative to the same pickup into the recording input); any other mode is LINE
// (pickup and cable are ignored). Cable in farad, console load in ohm. Dividing the circuit's output
// by it matches the level at low frequencies.
double analyticGain100(int mode, const Pickup& pickup, double cable, double consoleOhms);
} // namespace tolvane
