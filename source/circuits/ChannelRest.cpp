#include <cmath>

#include "circuits/Channel.h"

// Rest: a channel that has heard out the box's tail of silence, with nothing moving, stops computing
// (see Channel.h). The block loop in ChannelBlock.cpp decides when.

namespace tolvane
{
bool Channel::canRest() const noexcept
{
    const double sourceTarget = static_cast<double>(lineMode);
    return ! exactSolvers && passiveCircuit != nullptr && ! setupPending && setupGate == 1.0
           && sourcePosition == sourceTarget && modFade == (mod ? 1.0 : 0.0) && ecoFade == (eco ? 1.0 : 0.0)
           && (eco ? warmFade == 0.0 : warmFade == 1.0) && gains.arrived();
}

void Channel::restFor(int samples) noexcept { coreLevel *= std::pow(meterRelease, samples); }
} // namespace tolvane
