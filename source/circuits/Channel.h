#pragma once

#include "circuits/ChannelSetup.h"

namespace tolvane
{
// The whole box for one audio channel, run at the channel rate (the host rate doubled by the
// processor's block oversampler up to 100 kHz). For now the circuit is a wire: the hand-over and
// the fades the processor drives exist, the transformer and the tube come next.
class Channel
{
public:
    void prepare(double rate, bool postFilterOn);

    void applySetup();
    void updateUndoFilter();

    // per-block hand-over from the processor
    void setEco(bool on);
    void setLineMode(bool line);
    void requestSetup(int load, int pickup, int cable);
    void setMod(bool on);
    void updateDrive(double drive);
    void snapToTargets();

    void resetState();

    double processSample(double x);
    double getCoreLevel() const { return coreLevel; }

    ChannelSetup setup;
    ChannelSetup pendingSetup;
    bool setupPending = false;

    bool eco = false;
    double ecoFade = 0.0;
    double warmFade = 0.0;

private:
    double channelRate = 192000.0;
    bool postFilter = true;
    int lineMode = 0;
    bool mod = false;
    double lastDrive = -1.0;
    double coreLevel = 0.0;
};
} // namespace tolvane
