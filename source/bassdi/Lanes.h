#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

// Independent circuits stepped in lockstep, one per lane of a vector of doubles: the left and right
// channels of a stereo box, or two circuits of one channel that run the same element (its two
// transformer cores, its two triode stages), so their Newton solves share the arithmetic. Every
// lane operation is the IEEE operation of the scalar code (add, multiply, divide and square root
// round the same way packed as scalar), so a lane computes bit for bit what the circuit computes
// alone. Where the scalar code branches, the lane code takes the branch when any lane needs it and
// keeps each lane's own result with a select; a lane whose solve has stopped is not updated again.
//
// The nonlinear elements write their per-sample arithmetic once, as a template on the value type:
// V = double for one circuit (with bool conditions, so it keeps its branches), V = Lanes for two,
// V = Lanes4 for four. The types are the compiler's portable vectors: the same source builds the
// SSE2 registers of any x86-64 processor, the NEON registers of an ARM one, or plain arrays the
// compiler splits where neither is there. Only the few operations that have no vector operator
// (the square root, the any/all tests) are written per instruction set below. Lanes4 is meant for
// the wide build of the lane code (AVX2, see LaneWidth.h); elsewhere it works as two pairs.

// (Four-lane values passed by value outside the wide build would change the calling convention of
// an out-of-line function; every function here is inline.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace bassdi
{
using Lanes = double __attribute__((vector_size(16)));
using Lanes4 = double __attribute__((vector_size(32)));
template <typename V>
using MaskOf = decltype(V {} < V {}); // all ones in a lane where a comparison holds
using LaneMask = MaskOf<Lanes>;
using LaneMask4 = MaskOf<Lanes4>;

constexpr int kLaneCount = 2;

// how many circuits a value holds
constexpr int lanesOf(double) noexcept { return 1; }
constexpr int lanesOf(Lanes) noexcept { return 2; }
constexpr int lanesOf(Lanes4) noexcept { return 4; }

// Conditions: bool for one circuit, a mask for several.
inline bool any(bool c) noexcept { return c; }
inline bool all(bool c) noexcept { return c; }
inline bool any(LaneMask m) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return vmaxvq_u32(reinterpret_cast<uint32x4_t>(m)) != 0;
#else
    return (m[0] | m[1]) != 0;
#endif
}
inline bool all(LaneMask m) noexcept
{
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 3;
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return vminvq_u32(reinterpret_cast<uint32x4_t>(m)) != 0;
#else
    return (m[0] & m[1]) != 0;
#endif
}
inline bool any(LaneMask4 m) noexcept { return ((m[0] | m[1]) | (m[2] | m[3])) != 0; }
inline bool all(LaneMask4 m) noexcept { return ((m[0] & m[1]) & (m[2] & m[3])) != 0; }

inline bool both(bool a, bool b) noexcept { return a && b; }
inline bool either(bool a, bool b) noexcept { return a || b; }
inline bool negate(bool a) noexcept { return ! a; }
template <typename M>
inline M both(M a, M b) noexcept
{
    return a & b;
}
template <typename M>
inline M either(M a, M b) noexcept
{
    return a | b;
}
template <typename M>
inline M negate(M a) noexcept
{
    return ~a;
}

inline bool lane(bool c, int) noexcept { return c; }
template <typename M>
inline bool lane(M m, int i) noexcept
{
    return m[i] != 0;
}

// c ? a : b, per lane
inline double select(bool c, double a, double b) noexcept { return c ? a : b; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) noexcept { return m ? a : b; }
inline Lanes4 select(LaneMask4 m, Lanes4 a, Lanes4 b) noexcept { return m ? a : b; }

inline double squareRoot(double x) noexcept { return std::sqrt(x); }
inline Lanes squareRoot(Lanes x) noexcept
{
#if defined(__SSE2__)
    return reinterpret_cast<Lanes>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x)));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    return reinterpret_cast<Lanes>(vsqrtq_f64(reinterpret_cast<float64x2_t>(x)));
#else
    return Lanes { std::sqrt(x[0]), std::sqrt(x[1]) };
#endif
}
// one square root per lane, which the wide build turns into one instruction
inline Lanes4 squareRoot(Lanes4 x) noexcept
{
    Lanes4 r;
    for (int i = 0; i < 4; ++i)
        r[i] = std::sqrt(x[i]);
    return r;
}

inline double splat(double x, double) noexcept { return x; }
inline Lanes splat(double x, Lanes) noexcept { return Lanes { x, x }; }
inline Lanes4 splat(double x, Lanes4) noexcept { return Lanes4 { x, x, x, x }; }

// |x|: the sign bit cleared
inline double magnitude(double x) noexcept { return std::abs(x); }
template <typename V>
inline V magnitude(V x) noexcept
{
    using Bits = MaskOf<V>;
    return reinterpret_cast<V>(reinterpret_cast<Bits>(x) & ~reinterpret_cast<Bits>(splat(-0.0, x)));
}

// std::clamp(x, lo, hi) and std::max(lo, x), with their exact choice on ties and signed zeros
template <typename V>
V clampTo(V x, double lo, double hi) noexcept
{
    return select(x < lo, V {} + lo, select(hi < x, V {} + hi, x));
}

template <typename V>
V atLeast(double lo, V x) noexcept
{
    return select(lo < x, x, V {} + lo);
}

inline Lanes pack(double a, double b) noexcept { return Lanes { a, b }; }
inline Lanes4 pack(double a, double b, double c, double d) noexcept { return Lanes4 { a, b, c, d }; }
inline Lanes4 pack(Lanes low, Lanes high) noexcept { return Lanes4 { low[0], low[1], high[0], high[1] }; }
// lanes 0 and 1 (half 0) or 2 and 3 (half 1) of four
inline Lanes half(Lanes4 x, int h) noexcept { return Lanes { x[2 * h], x[2 * h + 1] }; }

// one lane of a value, for the rare per-lane work (a library function call, a statistics counter)
inline double laneOf(double x, int) noexcept { return x; }
template <typename V>
inline double laneOf(V x, int i) noexcept
{
    return x[i];
}
inline void setLane(double& x, int, double value) noexcept { x = value; }
template <typename V>
inline void setLane(V& x, int i, double value) noexcept
{
    x[i] = value;
}
} // namespace bassdi

#pragma GCC diagnostic pop
