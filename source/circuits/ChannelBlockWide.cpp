#include "circuits/ChannelRun.h"

// The channel's runs in the wide build of the lane code (AVX2 and FMA), in a file of their own so
// that the compiler's scheduling for them (CMakeLists.txt) leaves the baseline runs as they are.

namespace tolvane
{
#if BASSDI_WIDE_LANES
BASSDI_WIDE_BUILD void Channel::WideLanes::run(Channel& channel, float* x, int n)
{
    runBlock<1, true>({ &channel }, { x }, n);
}

BASSDI_WIDE_BUILD void Channel::WideLanes::run(Channel& left, float* xl, Channel& right, float* xr, int n)
{
    runBlock<2, true>({ &left, &right }, { xl, xr }, n);
}
#endif
} // namespace tolvane
