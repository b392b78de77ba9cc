#pragma once

#include <memory>

#include "circuits/Channel.h"

namespace orva::test
{
// A channel brought up as the processor prepares it: setup in force, quality and MOD handed over,
// drive set, every fade and smoother snapped.
inline std::unique_ptr<tolvane::Channel> preparedChannel(double rate, bool eco, bool mod, double drive,
                                                         bool postFilter = true)
{
    auto ch = std::make_unique<tolvane::Channel>();
    ch->prepare(rate, postFilter);
    ch->setup = ch->pendingSetup = tolvane::ChannelSetup {};
    ch->setupPending = false;
    ch->applySetup();
    ch->updateUndoFilter();
    ch->eco = eco;
    ch->ecoFade = eco ? 1.0 : 0.0;
    ch->warmFade = eco ? 0.0 : 1.0;
    ch->setLineMode(false);
    ch->requestSetup(1, 0, 1);
    ch->setMod(mod);
    ch->updateDrive(drive);
    ch->snapToTargets();
    return ch;
}
} // namespace orva::test
