#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>

// Which build of the lane code a circuit runs. The baseline is what every processor of the
// architecture has: two lanes of SSE2 on x86-64, NEON on 64-bit ARM. On an x86-64 processor with
// AVX2 and FMA the same code also runs as the wide build: four lanes, with fused multiply-adds
// (one rounding instead of two, so it is no longer bit for bit the baseline, but held to the same
// bound against the reference arithmetic). The choice is made once, when a circuit is prepared.
// ORVA_LANES=baseline in the environment, or preferBaseline(true) (tests, benchmarks), keeps the
// baseline on any processor.

#if defined(__x86_64__) && defined(__GNUC__)
#define BASSDI_WIDE_LANES 1
// a function compiled for the wide build, with everything it calls compiled into it
#define BASSDI_WIDE_BUILD [[gnu::target("avx2,fma"), gnu::flatten]]
#else
#define BASSDI_WIDE_LANES 0
#endif

namespace bassdi
{
// the processor has what the wide build needs
inline bool wideLanesSupported() noexcept
{
#if BASSDI_WIDE_LANES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

inline std::atomic<bool>& baselinePreference() noexcept
{
    static std::atomic<bool> preferred { false };
    return preferred;
}

// Keep the baseline from the next preparation on, whatever the processor has.
inline void preferBaseline(bool on) noexcept { baselinePreference().store(on); }

// Whether a circuit prepared now runs the wide build (not for the audio thread: reads the environment).
inline bool useWideLanes() noexcept
{
    if (baselinePreference().load())
        return false;
    if (const char* lanes = std::getenv("ORVA_LANES"); lanes != nullptr && std::strcmp(lanes, "baseline") == 0)
        return false;
    return wideLanesSupported();
}
} // namespace bassdi
