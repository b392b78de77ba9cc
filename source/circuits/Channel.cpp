#include "circuits/Channel.h"

namespace tolvane
{
void Channel::prepare(double rate, bool postFilterOn)
{
    channelRate = rate;
    postFilter = postFilterOn;
    resetState();
}

void Channel::applySetup() {}

void Channel::updateUndoFilter() {}

void Channel::setEco(bool on) { eco = on; }

void Channel::setLineMode(bool line) { lineMode = line ? 1 : 0; }

void Channel::requestSetup(int load, int pickup, int cable)
{
    pendingSetup = { load, pickup, cable };
    setupPending = !(pendingSetup == setup);
}

void Channel::setMod(bool on) { mod = on; }

void Channel::updateDrive(double drive) { lastDrive = drive; }

void Channel::snapToTargets()
{
    ecoFade = eco ? 1.0 : 0.0;
    warmFade = eco ? 0.0 : 1.0;
}

void Channel::resetState()
{
    applySetup();
    snapToTargets();
    coreLevel = 0.0;
    setupPending = false;
}

double Channel::processSample(double x)
{
    // a pending setup takes effect at once: nothing in a wire needs the output gated
    if (setupPending)
    {
        setup = pendingSetup;
        setupPending = false;
        applySetup();
    }
    return x;
}
} // namespace tolvane
