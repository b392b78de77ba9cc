#pragma once

#include <array>

#include "circuits/GainSmoother.h"

namespace tolvane
{
// The drive law: one DRIVE position gives the targets of the channel's five smoothed gains. DRIVE
// pushes the transformer core (and, with MOD, the tube) harder while the level at low frequencies
// stays where it was: the circuit's output is divided by the drive into it and by the box's own
// 100 Hz gain (AnalyticGain), the tube path's by the drive into it and its measured gain
// (TubeCalibration), and the make-up gains below restore the level lost to saturation.
struct DriveLaw
{
    // MOD make-up in dB at tube-drive positions 0 to 4, one position every 5 dB of tube drive
    static constexpr std::array<double, 5> kModLoss { 0.08, 0.2, 0.73, 3.48, 7.58 };

    // the tube: -2 dB to +18 dB into the first grid
    static constexpr double kTubeDriveOffsetDb = -2.0;
    static constexpr double kTubeDriveSpanDb = 20.0;
    static constexpr double kTubeDbPerPosition = kTubeDriveSpanDb / static_cast<double>(kModLoss.size() - 1);

    // the core: 0 dB (the box as built) to 66 dB, steep at first
    static constexpr double kMaxCoreDriveDb = 66.0;
    static constexpr double kCoreDriveExponent = 0.35;

    // make-up for the level the core loses to saturation, in dB at breakpoints of the core drive:
    // the PASSIVE circuit, loaded by the pickup, loses more than the LINE circuit's stiff driver
    static constexpr std::array<double, 5> kCoreDriveBreaks { 42.0, 48.0, 54.0, 60.0, kMaxCoreDriveDb };
    static constexpr std::array<double, 5> kPassiveLoss { 0.0, 0.15, 0.45, 1.2, 2.3 };
    static constexpr std::array<double, 5> kLineLoss { 0.0, 0.05, 0.15, 0.5, 1.1 };

    GainSmoother coreDrive;   // drive into the core
    GainSmoother tubeDrive;   // drive into the tube stage
    GainSmoother tubeLoss;    // MOD make-up
    GainSmoother passiveLoss; // PASSIVE core make-up
    GainSmoother lineLoss;    // LINE core make-up
    double lastDrive = -1.0;  // the drive last given to update

    // d is DRIVE / 10; NaN and negatives read as 0, anything above 1 as 1. The same d twice writes nothing.
    void update(double d);

    // every smoother glides at the channel rate; snap puts each at its target at once
    void prepare(double rate);
    void snap();
    bool arrived() const noexcept;
};
} // namespace tolvane
