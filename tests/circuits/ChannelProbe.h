#pragma once

#include "circuits/Channel.h"

namespace tolvane
{
// The tests' view into a channel's private state, and their way to plant a fault in it: what a test
// reads here is what the channel computes, never a copy.
struct ChannelProbe
{
    const Channel& ch;

    // the switches: in force, asked for, and the gate that changes them at silence
    const ChannelSetup& setup() const { return ch.setup; }
    bool setupPending() const { return ch.setupPending; }
    double setupGate() const { return ch.setupGate; }

    // the fades: PASSIVE/LINE, the bring-up of a source circuit, STOCK/MOD, ULTRA/ECO
    double sourcePosition() const { return ch.sourcePosition; }
    double warmFade() const { return ch.warmFade; }
    double modFade() const { return ch.modFade; }
    double ecoFade() const { return ch.ecoFade; }

    // the input-undo filter and the level matching
    const std::array<double, 4>& undoB() const { return ch.undoB; }
    const std::array<double, 4>& undoA() const { return ch.undoA; }
    const std::array<double, 3>& undoState() const { return ch.undoState; }
    double passiveGain100() const { return ch.passiveGain100; }
    const PBassSource& bassSource() const { return *ch.bassSource; }

    // the tube paths, their calibration and plan
    const TubePath& ultraPath() const { return ch.ultraPath; }
    const TubePath& ecoPath() const { return ch.ecoPath; }
    const TubeCalibration& calibration() const { return *ch.tubeCalibration; }
    double ultraGain() const { return ch.ultraGain; }
    double ecoGain() const { return ch.ecoGain; }
    int tubeFactor() const { return ch.tubeFactor; }

    // writable, to break a circuit on purpose (never while it processes)
    static Channel::PassiveCircuit& passiveCircuit(Channel& channel) { return *channel.passiveCircuit; }
    static TubePair& ultraTubes(Channel& channel) { return *channel.ultraTubes; }
    static TubePair& ecoTubes(Channel& channel) { return *channel.ecoTubes; }
};
} // namespace tolvane
