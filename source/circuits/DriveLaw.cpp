/*
 * Turns one drive position into dB targets for five smoothed gains: two drives and three make-ups
 * interpolated from tables. update only sets targets; the gains move when the smoothers are
 * advanced or snapped. prepare changes the glide coefficient and leaves targets and current gains
 * alone.
 */
#include "circuits/DriveLaw.h"

#include <algorithm>
#include <cmath>

namespace tolvane
{
void DriveLaw::update(double drive)
{
    const double d = drive >= 0.0 ? std::min(drive, 1.0) : 0.0; // NaN and negatives read as 0
    // lastDrive starts at -1, outside the clamped range, so the first call gets through.
    if (d == lastDrive)
        return;
    lastDrive = d;

    // the tube, with the make-up its compression needs
    const double tubeDb = kTubeDriveSpanDb * d + kTubeDriveOffsetDb;
    tubeDrive.setTargetDb(tubeDb);
    const double x = (tubeDb - kTubeDriveOffsetDb) / kTubeDbPerPosition;
    const size_t last = kModLoss.size() - 1;
    // Full drive lands on the last entry, where interpolating would read past the table.
    if (x >= static_cast<double>(last))
    {
        tubeLoss.setTargetDb(kModLoss[last]);
    }
    else
    {
        const auto i = static_cast<size_t>(x);
        // At d = 0.6, x is 2.4, giving 0.73 + 0.4 * 2.75 = 1.83 dB.
        tubeLoss.setTargetDb(kModLoss[i] + (x - static_cast<double>(i)) * (kModLoss[i + 1] - kModLoss[i]));
    }

    // the core, with the make-up of the source circuit heard
    const double c = kMaxCoreDriveDb * std::pow(d, kCoreDriveExponent);
    coreDrive.setTargetDb(c);

    // Below the first breakpoint, 42 dB, both make-ups stay 0.
    double passiveDb = 0.0, lineDb = 0.0;
    if (c >= kCoreDriveBreaks.back())
    {
        passiveDb = kPassiveLoss.back();
        lineDb = kLineLoss.back();
    }
    else if (c >= kCoreDriveBreaks.front())
    {
        size_t k = 0;
        // Ends in range because c is below the last breakpoint; c = 51 gives k = 1, t = 0.5.
        while (c >= kCoreDriveBreaks[k + 1])
            ++k;
        const double t = (c - kCoreDriveBreaks[k]) / (kCoreDriveBreaks[k + 1] - kCoreDriveBreaks[k]);
        passiveDb = kPassiveLoss[k] + t * (kPassiveLoss[k + 1] - kPassiveLoss[k]);
        lineDb = kLineLoss[k] + t * (kLineLoss[k + 1] - kLineLoss[k]);
    }
    passiveLoss.setTargetDb(passiveDb);
    lineLoss.setTargetDb(lineDb);
}

void DriveLaw::prepare(double rate)
{
    const double coef = GainSmoother::coefficientFor(rate);
    for (auto* smoother : { &coreDrive, &tubeDrive, &tubeLoss, &passiveLoss, &lineLoss })
        smoother->coef = coef;
}

void DriveLaw::snap()
{
    for (auto* smoother : { &coreDrive, &tubeDrive, &tubeLoss, &passiveLoss, &lineLoss })
        smoother->snap();
}

bool DriveLaw::arrived() const noexcept
{
    return coreDrive.arrived() && tubeDrive.arrived() && tubeLoss.arrived() && passiveLoss.arrived()
           && lineLoss.arrived();
}
} // namespace tolvane
