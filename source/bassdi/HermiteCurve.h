#pragma once

#include <vector>

#include "bassdi/Lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A smooth function and its slope, sampled on an even grid and read back by cubic Hermite
// interpolation, so that the value and the slope a Newton solver gets stay consistent with each
// other. Each interval is one 32-byte record of the cubic in power form: on [x_i, x_i+1] with t in
// [0, 1], value = c0 + c1 t + c2 t^2 + c3 t^3 where c0 = f_i, c1 = m_i,
// c2 = 3 (f_i+1 - f_i) - 2 m_i - m_i+1, c3 = 2 (f_i - f_i+1) + m_i + m_i+1, m = step times the slope.

namespace bassdi
{
struct HermiteCurve
{
    struct alignas(32) Piece
    {
        double c0, c1, c2, c3;
    };

    std::vector<Piece> pieces;
    double invStep = 1.0;
    double offset = 0.0;       // -(first grid point) / step: a position on the grid is x invStep + offset
    double lastInterval = 0.0; // count - 2
    int count = 0;             // grid points

    HermiteCurve() = default;

    // f and d: the function and its slope at x = gridMin + step i
    HermiteCurve(const std::vector<double>& f, const std::vector<double>& d, double gridMin, double step,
                 double inverseStep)
        : invStep(inverseStep),
          offset(-gridMin * inverseStep),
          lastInterval(static_cast<double>(f.size()) - 2.0),
          count(static_cast<int>(f.size()))
    {
        pieces.resize(f.size() - 1);
        for (size_t i = 0; i + 1 < f.size(); ++i)
        {
            const double m0 = step * d[i], m1 = step * d[i + 1];
            pieces[i] = { f[i], m0, 3.0 * (f[i + 1] - f[i]) - 2.0 * m0 - m1, 2.0 * (f[i] - f[i + 1]) + m0 + m1 };
        }
    }

    // The interval holding `position`, clamped to the table. The clamp is done on the double: a lane
    // whose result is thrown away (a plate in cut-off beside one that conducts) may carry a NaN or a
    // position far beyond what an int holds, and only an in-range value may be converted.
    int interval(double position) const noexcept
    {
#if defined(__SSE2__)
        // max(position, 0) gives 0 for a NaN, min(.., last) the last interval: one instruction
        // each, no branch on the way to the table
        const __m128d above = _mm_max_pd(_mm_set1_pd(position), _mm_setzero_pd());
        return _mm_cvttsd_si32(_mm_min_pd(above, _mm_set1_pd(lastInterval)));
#else
        if (! (position > 0.0))
            return 0;
        if (position >= lastInterval)
            return count - 2;
        return static_cast<int>(position);
#endif
    }

    // where x lies on the grid, in steps from its first point
    double positionOf(double x) const noexcept { return x * invStep + offset; }

    // value and slope at x; outside the grid the end pieces are extended
    [[gnu::always_inline]] void at(double x, double& value, double& slope) const noexcept
    {
        const double position = positionOf(x);
        const int i = interval(position);
        const double t = position - i;
        const Piece& p = pieces[static_cast<size_t>(i)];
        value = p.c0 + t * (p.c1 + t * (p.c2 + t * p.c3));
        slope = invStep * (p.c1 + t * (2.0 * p.c2 + t * (3.0 * p.c3)));
    }

    // the same for two circuits at once, each lane read exactly as above
    [[gnu::always_inline]] void at(Lanes x, Lanes& value, Lanes& slope) const noexcept
    {
        const Lanes position = x * invStep + offset;
        const int i0 = interval(position[0]), i1 = interval(position[1]);
        const Lanes t = position - pack(i0, i1);
        const Piece& p = pieces[static_cast<size_t>(i0)];
        const Piece& q = pieces[static_cast<size_t>(i1)];
        const Lanes c0 = pack(p.c0, q.c0), c1 = pack(p.c1, q.c1), c2 = pack(p.c2, q.c2), c3 = pack(p.c3, q.c3);
        value = c0 + t * (c1 + t * (c2 + t * c3));
        slope = invStep * (c1 + t * (2.0 * c2 + t * (3.0 * c3)));
    }

    // The same with a curve per lane (one circuit's curve in every lane, or the curves of different
    // circuits side by side), each lane read exactly as its curve alone reads it.
    template <typename V, int N>
    [[gnu::always_inline]] static void at(const HermiteCurve* const (&curves)[N], V x, V& value, V& slope) noexcept
    {
        if constexpr (N == 1)
        {
            curves[0]->at(x, value, slope);
        }
        else
        {
            V shift {}, inverse {}, index {}, c0 {}, c1 {}, c2 {}, c3 {};
            for (int i = 0; i < N; ++i)
            {
                setLane(shift, i, curves[i]->offset);
                setLane(inverse, i, curves[i]->invStep);
            }
            const V position = x * inverse + shift;
            for (int i = 0; i < N; ++i)
            {
                const int k = curves[i]->interval(position[i]);
                const Piece& p = curves[i]->pieces[static_cast<size_t>(k)];
                setLane(index, i, k);
                setLane(c0, i, p.c0);
                setLane(c1, i, p.c1);
                setLane(c2, i, p.c2);
                setLane(c3, i, p.c3);
            }
            const V t = position - index;
            value = c0 + t * (c1 + t * (c2 + t * c3));
            slope = inverse * (c1 + t * (2.0 * c2 + t * (3.0 * c3)));
        }
    }
};
} // namespace bassdi
