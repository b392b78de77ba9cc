#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "circuits/TubePath.h"

namespace tolvane
{
// A path at rest: samplers and post filter cleared, both stages at their operating point.
struct SettledTubePath
{
    TubePath path;
    TubePair::State stages;
};

// What the tube paths measure of themselves for a channel rate: the gain normalisers and the
// settled state of each path. All of it depends on the channel rate alone, so it is computed once
// per rate and process and shared by every channel of every instance.
struct TubeCalibration
{
    static constexpr double kLevel = 0.001;                             // V peak at the first grid
    static constexpr double kOmega100 = 2.0 * std::numbers::pi * 100.0; // rad/s, 100 Hz
    // The run: 0.2 s for the coupling and bypass capacitors' start to die away, then two periods
    // measured. The peak comes in the first of them, and ECO's normaliser is a ratio of two
    // correlations over the same periods: a longer window (0.1 s was measured before) moves
    // neither gain by more than 1e-11 of itself (checked at 16 to 384 kHz), and costs a third more
    // preparation time.
    static constexpr double kSeconds = 0.22;                            // run length
    static constexpr double kMeasureFrom = 0.2;                         // s: the last 0.02 s is measured
    static constexpr double kMagnitudeFloor = 1.0e-30;

    double channelRate = 0.0;
    bool exact = false; // measured with the solvers' reference arithmetic
    bool wide = false;  // measured in the wide lane build (bassdi::useWideLanes), as its channels play
    int tubeFactor = 4;
    double ultraGain = 1.0;   // ULTRA peak gain at 100 Hz and low level
    double ultraMag100 = 1.0; // ULTRA 100 Hz magnitude, as measured (unnormalised correlation)
    double ecoGain = 1.0;     // ECO normaliser that matches its 100 Hz response to ULTRA's
    SettledTubePath ultra;
    SettledTubePath eco;

    // Runs both paths from rest: settles them and measures them with a 1 mV 100 Hz sine, in the
    // lane build a channel prepared now would run (or the one given).
    static std::unique_ptr<TubeCalibration> compute(double channelRate, bool exactSolvers = false);
    static std::unique_ptr<TubeCalibration> compute(double channelRate, bool exactSolvers, bool wide);

    // The shared record for a channel rate, solver arithmetic and lane build, computed on first
    // use. Locks, reads the environment (bassdi::useWideLanes) and may take a few milliseconds:
    // call it from preparation only, never from the audio thread.
    static const TubeCalibration& get(double channelRate, bool exactSolvers = false);
    static const TubeCalibration& get(double channelRate, bool exactSolvers, bool wideLanes);

    // Drives a path with the calibration sine, returning the peak and the 100 Hz correlation. The
    // path plays runs of samples: run(in, out, n), n at most kRun.
    static constexpr int kRun = 32;
    template <typename Run>
    static void measure(double channelRate, Run&& run, double& peak, double& magnitude)
    {
        const int total = static_cast<int>(kSeconds * channelRate);
        const int from = static_cast<int>(kMeasureFrom * channelRate);
        double re = 0.0, im = 0.0;
        peak = 0.0;
        double in[kRun], out[kRun], sines[kRun], thetas[kRun];
        for (int start = 0; start < total; start += kRun)
        {
            const int n = std::min(kRun, total - start);
            for (int k = 0; k < n; ++k)
            {
                thetas[k] = (start + k) * kOmega100 / channelRate;
                sines[k] = std::sin(thetas[k]);
                in[k] = sines[k] * kLevel / TubePlan::kGridScale;
            }
            run(in, out, n);
            for (int k = 0; k < n; ++k)
                if (start + k >= from)
                {
                    const double y = out[k];
                    peak = std::max(peak, std::abs(y));
                    re += sines[k] * y;
                    im += std::cos(thetas[k]) * y;
                }
        }
        magnitude = std::sqrt(re * re + im * im);
    }
};
} // namespace tolvane
