#pragma once

#include <cmath>

namespace tolvane
{
// A gain set in dB and heard as a linear factor, moved by two cascaded one-pole stages in dB so that
// a jump in the target becomes an S-shaped glide. Arrives exactly: once both stages are within
// 1e-5 dB of the target they take it, and the gain is the target's own linear value.
struct GainSmoother
{
    static constexpr double kArrivedDb = 1.0e-5;

    double coef = 1.0; // per-pole coefficient
    double targetDb = 0.0;
    double stage1 = 0.0; // dB
    double stage2 = 0.0; // dB
    double targetGain = 1.0;
    double gain = 1.0;

    // coefficient for a 10 ms time constant per pole at this rate
    static double coefficientFor(double rate) { return 1.0 - std::exp(-2.0 / (0.02 * rate)); }

    // per-sample conversion while gliding; the target's own value is computed exactly once
    static double toGain(double db) { return std::exp(db * kNepersPerDb); }

    void setTargetDb(double db)
    {
        if (db == targetDb)
            return;
        targetDb = db;
        targetGain = std::pow(10.0, db / 20.0);
    }

    bool arrived() const noexcept { return targetDb == stage1 && stage1 == stage2; }

    void snap() noexcept
    {
        stage1 = targetDb;
        stage2 = targetDb;
        gain = targetGain;
    }

    void advance() noexcept
    {
        if (targetDb == stage1 && stage1 == stage2)
            return;
        stage1 += (targetDb - stage1) * coef;
        stage2 += (stage1 - stage2) * coef;
        if (std::abs(stage1 - targetDb) <= kArrivedDb && std::abs(stage2 - targetDb) <= kArrivedDb)
        {
            stage1 = targetDb;
            stage2 = targetDb;
            gain = targetGain;
        }
        else
        {
            gain = toGain(stage2);
        }
    }

private:
    static constexpr double kNepersPerDb = 0.11512925464970229; // ln(10) / 20
};
} // namespace tolvane
