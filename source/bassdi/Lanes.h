#pragma once

#include <cmath>
#include <emmintrin.h>

// Two independent circuits stepped in lockstep: the left and right channels of a stereo box run
// the same circuits with the same values, so their Newton solves can share one SSE2 register, one
// circuit per lane. Every lane operation is the IEEE operation of the scalar code (add, multiply,
// divide and square root round the same way packed as scalar), so a lane computes bit for bit what
// the circuit computes alone. Where the scalar code branches, the lane code takes the branch when
// any lane needs it and keeps each lane's own result with a select; a lane whose solve has stopped
// is not updated again.
//
// The nonlinear elements write their per-sample arithmetic once, as a template on the value type:
// V = double for one circuit (with bool conditions, so it keeps its branches), V = Lanes for two.

namespace bassdi
{
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = decltype(Lanes {} < Lanes {}); // all ones in a lane where a comparison holds

constexpr int kLaneCount = 2;

// Conditions: bool for one circuit, LaneMask for two.
inline bool any(bool c) noexcept { return c; }
inline bool all(bool c) noexcept { return c; }
inline bool any(LaneMask m) noexcept { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0; }
inline bool all(LaneMask m) noexcept { return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 3; }

inline bool both(bool a, bool b) noexcept { return a && b; }
inline bool either(bool a, bool b) noexcept { return a || b; }
inline bool negate(bool a) noexcept { return ! a; }
inline LaneMask both(LaneMask a, LaneMask b) noexcept { return a & b; }
inline LaneMask either(LaneMask a, LaneMask b) noexcept { return a | b; }
inline LaneMask negate(LaneMask a) noexcept { return ~a; }

inline bool lane(bool c, int) noexcept { return c; }
inline bool lane(LaneMask m, int i) noexcept { return m[i] != 0; }

// c ? a : b, per lane
inline double select(bool c, double a, double b) noexcept { return c ? a : b; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) noexcept { return m ? a : b; }

inline double squareRoot(double x) noexcept { return std::sqrt(x); }
inline Lanes squareRoot(Lanes x) noexcept { return reinterpret_cast<Lanes>(_mm_sqrt_pd(reinterpret_cast<__m128d>(x))); }

inline double magnitude(double x) noexcept { return std::abs(x); }
inline Lanes magnitude(Lanes x) noexcept
{
    const Lanes signBit { -0.0, -0.0 };
    return reinterpret_cast<Lanes>(_mm_andnot_pd(reinterpret_cast<__m128d>(signBit), reinterpret_cast<__m128d>(x)));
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

inline double splat(double x, double) noexcept { return x; }
inline Lanes splat(double x, Lanes) noexcept { return Lanes { x, x }; }

inline Lanes pack(double a, double b) noexcept { return Lanes { a, b }; }

// one lane of a value, for the rare per-lane work (a library function call, a statistics counter)
constexpr int lanesOf(double) noexcept { return 1; }
constexpr int lanesOf(Lanes) noexcept { return kLaneCount; }
inline double laneOf(double x, int) noexcept { return x; }
inline double laneOf(Lanes x, int i) noexcept { return x[i]; }
inline void setLane(double& x, int, double value) noexcept { x = value; }
inline void setLane(Lanes& x, int i, double value) noexcept { x[i] = value; }
} // namespace bassdi
