#pragma once

#include <memory>

#include "circuits/Channel.h"

namespace orva::test
{
// A channel prepared at `rate` on the default setup and PASSIVE, with the quality, MOD and drive
// (0..1) given, every fade and glide at its end.
inline std::unique_ptr<tolvane::Channel> preparedChannel(double rate, bool eco, bool mod, double drive,
                                                         bool postFilter = true)
{
    auto ch = std::make_unique<tolvane::Channel>();
    tolvane::Channel::Preparation preparation;
    preparation.rate = rate;
    preparation.postFilter = postFilter;
    preparation.settings.eco = eco;
    preparation.settings.mod = mod;
    preparation.settings.drive = drive;
    ch->prepare(preparation);
    return ch;
}
} // namespace orva::test
