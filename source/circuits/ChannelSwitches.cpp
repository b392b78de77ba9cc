#include <algorithm>

#include "circuits/AnalyticGain.h"
#include "circuits/Channel.h"
#include "circuits/InputUndoFilter.h"
#include "circuits/Model.h"
#include "circuits/Pickups.h"

// The channel's switches: the quality, the source, the setup (load, recorded pickup and cable) and
// MOD, as the processor hands them over, and the steps of a sample that carry them out (a source
// circuit brought up before it is heard; the setup gate that changes circuit values at silence).

namespace tolvane
{
void Channel::applySetup()
{
    const double load = Model::consoleLoad[static_cast<size_t>(setup.load)];
    const Pickup& pickup = kPickups[static_cast<size_t>(setup.pickup)];
    const double cable = kCables[static_cast<size_t>(setup.cable)];

    if (passiveCircuit != nullptr)
    {
        passiveCircuit->setLoad(load);
        lineCircuit->setLoad(load);
        bassSource->setPickup(pickup);
        bassSource->setCable(cable);
        passiveCircuit->fold();
        lineCircuit->fold();
    }

    passiveGain100 = analyticGain100(0, pickup, cable, load);
    lineGain100 = analyticGain100(1, pickup, cable, load);
    passiveOutScale = 0.5 / passiveGain100;
    lineOutScale = 0.5 / lineGain100;
}

void Channel::updateUndoFilter()
{
    const auto design = designInputUndo(kPickups[static_cast<size_t>(setup.pickup)],
                                        kCables[static_cast<size_t>(setup.cable)], channelRate);
    undoB = design.b;
    undoA = design.a;
}

void Channel::setEco(bool on)
{
    if (on == eco)
        return;
    // the path about to be heard has been idle: start it from its operating point
    if (on && ecoFade == 0.0)
        settleEcoPath();
    else if (! on && ecoFade == 1.0)
        settleUltraPath();
    eco = on;
}

void Channel::setLineMode(bool line) { lineMode = line ? 1 : 0; }

void Channel::requestSetup(int load, int pickup, int cable)
{
    pendingSetup = { load, pickup, cable };
    setupPending = ! (pendingSetup == setup);
}

void Channel::setMod(bool on)
{
    if (on && ! mod && modFade == 0.0)
    {
        if (ecoFade < 1.0)
            settleUltraPath();
        if (ecoFade > 0.0)
            settleEcoPath();
    }
    mod = on;
}

// Step 3 of a sample. In ECO only the heard source circuit runs; a switch to the other first
// prepares it from rest and fades its input in (warmFade), and only then is it crossfaded in.
// Outside ECO both run, the unheard one brought up once the same way.
void Channel::bringUpSource()
{
    if (sourcePosition == static_cast<double>(lineMode) && eco)
    {
        warmFade = 0.0;
        return;
    }
    if (warmFade <= 0.0)
    {
        if (sourcePosition < 0.5)
            lineCircuit->prepare(channelRate);
        else
            passiveCircuit->prepare(channelRate);
        applySetup();
    }
    if (warmFade < 1.0)
        warmFade = std::min(1.0, warmFade + warmStep);
}

// Step 7 of a sample. A new load, pickup or cable closes the output gate in 5 ms, changes the
// circuit values at silence and opens it again in 30 ms.
void Channel::stepSetupGate()
{
    if (setupPending)
    {
        setupGate -= gateDownStep;
        if (setupGate <= 0.0)
        {
            setupGate = 0.0;
            setupPending = false;
            const bool recordingChanged = pendingSetup.pickup != setup.pickup || pendingSetup.cable != setup.cable;
            setup = pendingSetup;
            applySetup();
            if (recordingChanged)
                updateUndoFilter();
        }
    }
    else if (setupGate < 1.0)
    {
        setupGate = std::min(1.0, setupGate + gateUpStep);
    }
}
} // namespace tolvane
