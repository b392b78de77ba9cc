#pragma once

#include <cmath>
#include <cstdint>

#include "bassdi/Lanes.h"
#include "bassdi/WDF.h"

// The magnetizing inductance of a small audio transformer, as the nonlinear root of a wave digital
// tree. Its current follows the core flux: linear (a plain inductor of L0) at small flux and rising
// as |flux|^(1 + alpha) beyond the saturation scale, with a narrow hysteresis band whose loop closes
// at the last turning point of the flux. The branch voltage is solved per sample by Newton's method
// on the trapezoidal flux update, warm-started at the previous voltage.

namespace bassdi
{
// One sample's Newton solve of v + R i(phi(v)) = a, phi(v) = phi_p + T/2 (v_p + v), split into
// start, updates and finish; for one core (V = T) or two in lanes (V = Lanes).
template <typename V>
struct MagnetizingSolve
{
    V a, R, phiPrev, vPrev, r, halfPeriod;
    V phiBase;        // phi_p + T/2 v_p
    V gain;           // R T/2
    V gainSaturation; // R T/2 (alpha + 1) / L0
    // s h / q for the two ways a step can go: against the running direction (s = -dir) with the
    // band closing at q = |phi_p|, or on (s = dir) with q = r; 0 where that band is closed
    V bandAtReversal;
    V bandRunning;
    V dir; // +1 or -1
    V v;
    V updates;
    V tolerance; // stop test: a step below tolerance (|v| + floor)
    V floor;     // V
    V inverseSlope; // 1 / f'(v) at the last update (the fast solver's)
    decltype(V {} < V {}) done;
};

// One lane of a solve of several cores in lanes.
template <typename V>
MagnetizingSolve<double> laneSolve(const MagnetizingSolve<V>& s, int i) noexcept
{
    return { s.a[i],       s.R[i],           s.phiPrev[i],        s.vPrev[i],       s.r[i],
             s.halfPeriod[i], s.phiBase[i],  s.gain[i],           s.gainSaturation[i], s.bandAtReversal[i],
             s.bandRunning[i], s.dir[i],     s.v[i],              s.updates[i],     s.tolerance[i],
             s.floor[i],      s.inverseSlope[i], s.done[i] != 0 };
}

template <typename T, typename Port>
class MagnetizingInductorT final : public wdft::RootWDF
{
public:
    static constexpr int kMaxNewtonUpdates = 8;

    explicit MagnetizingInductorT(Port& p) : port(&p) { connectToNode(&p); }

    // the element reads its port's resistance every sample, so there is nothing to recompute here
    void calcImpedance() override {}

    // core law: small-signal inductance (H), saturation flux scale (V s), saturation exponent and
    // hysteresis width (A per V s of loop)
    void setCore(T newInductance, T newFluxScale, T newExponent, T newHysteresis) noexcept
    {
        inductance = newInductance;
        fluxScale = newFluxScale;
        exponent = newExponent;
        hysteresis = newHysteresis;
        fastExponent = newExponent == (T) 1.5;
        invInductance = (T) 1 / inductance;
        invFluxScale = (T) 1 / fluxScale;
        powerScale = invFluxScale * std::sqrt(invFluxScale);
    }

    void prepare(T sampleRate) noexcept
    {
        period = (T) 1 / sampleRate;
        invHalfPeriod = (T) 2 * sampleRate;
        reset();
    }

    // demagnetised core at rest
    void reset() noexcept
    {
        flux = (T) 0;
        voltage = (T) 0;
        reversalFlux = (T) 0;
        direction = 1;
        wdf.a = (T) 0;
        wdf.b = (T) 0;
        tangent = {};
    }

    // rescale the core's stored flux with the signal that put it there
    void scaleState(T k) noexcept
    {
        flux *= k;
        voltage *= k;
        reversalFlux *= k;
        tangent.a *= k;
        tangent.phiBase *= k;
    }

    // receive the wave from the tree and solve this sample's branch voltage
    void incident(T x) noexcept
    {
        Solve solve = beginSolve(x);
        if (fastExponent)
            while (! solve.done)
                iterate<true>(solve);
        else
            while (! solve.done)
                iterate<false>(solve);
        finishSolve(solve);
    }

    // Two independent cores (two circuits driven side by side) solved in lockstep: each keeps its
    // own updates and stop test, while their Newton chains overlap in the processor.
    template <typename OtherPort>
    static void incidentPair(MagnetizingInductorT& first, T x, MagnetizingInductorT<T, OtherPort>& second, T y) noexcept
    {
        Solve a = first.beginSolve(x);
        auto b = second.beginSolve(y);
        if (first.fastExponent && second.fastExponent)
        {
            while (! (a.done && b.done))
            {
                first.template iterate<true>(a);
                second.template iterate<true>(b);
            }
        }
        else
        {
            while (! (a.done && b.done))
            {
                first.iterateAny(a);
                second.iterateAny(b);
            }
        }
        first.finishSolve(a);
        second.finishSolve(b);
    }

    // Two cores solved in one pair of lanes, bit for bit as each alone (see Lanes.h): the same core
    // in two circuits (the left and right channel's copy of a transformer), or the two transformers
    // of one channel (its PASSIVE and its LINE circuit). Both must hold the same core law and rate.
    template <typename OtherPort>
    static void incidentLanes(MagnetizingInductorT& a, T x, MagnetizingInductorT<T, OtherPort>& b, T y) noexcept
    {
        SolveOf<Lanes> s = beginSolveLanes(a, x, b, y);
        while (! all(s.done))
            a.iterateAny(s);
        a.finishSolve(laneSolve(s, 0));
        b.finishSolve(laneSolve(s, 1));
    }

    // Four cores in four lanes (both channels' PASSIVE and LINE cores), for the wide build.
    template <typename OtherPort>
    static void incidentLanes4(MagnetizingInductorT& a, T x, MagnetizingInductorT& b, T y,
                               MagnetizingInductorT<T, OtherPort>& c, T z, MagnetizingInductorT<T, OtherPort>& d,
                               T w) noexcept
    {
        a.wdf.a = x;
        b.wdf.a = y;
        c.wdf.a = z;
        d.wdf.a = w;
        a.wdf.R = a.port->wdf.R;
        b.wdf.R = b.port->wdf.R;
        c.wdf.R = c.port->wdf.R;
        d.wdf.R = d.port->wdf.R;
        SolveOf<Lanes4> s = a.beginFrom(
            pack(x, y, z, w), pack(a.wdf.R, b.wdf.R, c.wdf.R, d.wdf.R), pack(a.flux, b.flux, c.flux, d.flux),
            pack(a.voltage, b.voltage, c.voltage, d.voltage),
            pack(a.reversalFlux, b.reversalFlux, c.reversalFlux, d.reversalFlux),
            pack((T) a.direction, (T) b.direction, (T) c.direction, (T) d.direction),
            pack(a.tangent.a, b.tangent.a, c.tangent.a, d.tangent.a),
            pack(a.tangent.phiBase, b.tangent.phiBase, c.tangent.phiBase, d.tangent.phiBase),
            pack(a.tangent.inverseSlope, b.tangent.inverseSlope, c.tangent.inverseSlope, d.tangent.inverseSlope));
        while (! all(s.done))
            a.iterateAny(s);
        a.finishSolve(laneSolve(s, 0));
        b.finishSolve(laneSolve(s, 1));
        c.finishSolve(laneSolve(s, 2));
        d.finishSolve(laneSolve(s, 3));
    }

    // Two such pairs at once (both channels' PASSIVE cores alongside their LINE cores).
    template <typename OtherPort>
    static void incidentLanes(MagnetizingInductorT& a, T x, MagnetizingInductorT& b, T y,
                              MagnetizingInductorT<T, OtherPort>& c, T z, MagnetizingInductorT<T, OtherPort>& d,
                              T w) noexcept
    {
        SolveOf<Lanes> s = beginSolveLanes(a, x, b, y);
        SolveOf<Lanes> t = MagnetizingInductorT<T, OtherPort>::beginSolveLanes(c, z, d, w);
        if (a.fastExponent && c.fastExponent)
        {
            while (! (all(s.done) && all(t.done)))
            {
                a.template iterate<true>(s);
                c.template iterate<true>(t);
            }
        }
        else
        {
            while (! (all(s.done) && all(t.done)))
            {
                a.iterateAny(s);
                c.iterateAny(t);
            }
        }
        a.finishSolve(laneSolve(s, 0));
        b.finishSolve(laneSolve(s, 1));
        c.finishSolve(laneSolve(t, 0));
        d.finishSolve(laneSolve(t, 1));
    }

    T reflected() const noexcept { return wdf.b; }

    // magnetizing current at the last sample (A), hysteresis included
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 / wdf.R; }

    wdft::WDFMembers<T> wdf;

    Port* port;
    T inductance = (T) 700; // H
    T fluxScale = (T) 1;    // V s
    T exponent = (T) 2;
    T period = (T) 1 / (T) 48000; // s
    T flux = (T) 0;               // V s
    T voltage = (T) 0;            // V
    T hysteresis = (T) 0;
    T reversalFlux = (T) 0; // V s
    int direction = 1;
    bool fastExponent = false;

    // The reference arithmetic: warm start at the last voltage and the tightest stop test (see
    // beginSolve). Off by default.
    bool exact = false;

    // The last solve's incident wave, carried-over flux and inverse slope: the fast solver's next guess.
    struct Tangent
    {
        T a = (T) 0, phiBase = (T) 0, inverseSlope = (T) 1;
    };
    Tangent tangent;

    // solve statistics: how many samples were solved and how many Newton updates they took
    std::uint64_t solveCount = 0;
    std::uint64_t updateCount = 0;

    template <typename V>
    using SolveOf = MagnetizingSolve<V>;
    using Solve = SolveOf<T>;

    // The reference starts each solve at the last sample's voltage and iterates until a step is
    // below 1e-12 of it. The fast solver starts on the last solution's tangent (how far the
    // incident wave and the flux carried over moved, over the last slope) while that keeps the
    // flux running the way the warm start would, since the hysteresis band makes the root depend
    // on the side it is approached from; it stops once a step is below 1e-4 of the voltage:
    // Newton's steps shrink quadratically, so the error left after such a step is of the order of
    // its square, about 1e-8 of the voltage, and the tangent guess usually lands there in one.
    Solve beginSolve(T x) noexcept
    {
        wdf.a = x;
        wdf.R = port->wdf.R;
        return beginFrom(x, wdf.R, flux, voltage, reversalFlux, (T) direction, tangent.a, tangent.phiBase, tangent.inverseSlope);
    }

    // Both cores' starts in one pair of lanes, with the same arithmetic as each alone.
    template <typename OtherPort>
    static SolveOf<Lanes> beginSolveLanes(MagnetizingInductorT& a, T x, MagnetizingInductorT<T, OtherPort>& b, T y) noexcept
    {
        a.wdf.a = x;
        b.wdf.a = y;
        a.wdf.R = a.port->wdf.R;
        b.wdf.R = b.port->wdf.R;
        return a.beginFrom(pack(x, y), pack(a.wdf.R, b.wdf.R), pack(a.flux, b.flux), pack(a.voltage, b.voltage),
                           pack(a.reversalFlux, b.reversalFlux), pack((T) a.direction, (T) b.direction),
                           pack(a.tangent.a, b.tangent.a), pack(a.tangent.phiBase, b.tangent.phiBase),
                           pack(a.tangent.inverseSlope, b.tangent.inverseSlope));
    }

    template <typename V>
    SolveOf<V> beginFrom(V x, V R, V phiPrev, V vPrev, V r, V dir, V lastA, V lastPhiBase, V lastInverseSlope) const noexcept
    {
        const V zero = splat((T) 0, x), one = splat((T) 1, x);
        const V halfPeriod = splat(period * (T) 0.5, x);
        // s h / q: the band's current per unit of (q^2 - phi^2), none where the loop has closed
        auto band = [&](V q)
        {
            const auto open = q > splat(kHysteresisFloor, q);
            return hysteresis > (T) 0 ? select(open, hysteresis / select(open, q, one), zero) : zero;
        };
        const V gain = R * halfPeriod;
        const V phiBase = phiPrev + halfPeriod * vPrev;
        V guess = vPrev;
        if (! exact)
        {
            // v moves by (da - (f' - 1) dphiBase / (T/2)) / f'
            const V along = vPrev + (x - lastA) * lastInverseSlope
                            - ((T) 1 - lastInverseSlope) * (phiBase - lastPhiBase) * invHalfPeriod;
            guess = select((along + vPrev) * vPrev > (T) 0, along, vPrev);
        }
        return { x,
                 R,
                 phiPrev,
                 vPrev,
                 r,
                 halfPeriod,
                 phiBase,
                 gain,
                 gain * (exponent + (T) 1) * invInductance,
                 -dir * band(magnitude(phiPrev)),
                 dir * band(r),
                 dir,
                 guess,
                 zero,
                 splat(exact ? kTolerance : kFastTolerance, x),
                 splat(exact ? kToleranceFloor : kFastToleranceFloor, x),
                 one,
                 zero > one };
    }

    // One Newton update, unless this solve has already stopped. The terms are grouped so that only
    // the flux, its square root, the residual and the division wait on each other.
    template <bool FastExponent, typename V>
    void iterate(SolveOf<V>& st) const noexcept
    {
        const V zero = splat((T) 0, st.v);
        const V phi = st.phiBase + st.halfPeriod * st.v; // phi_p + T/2 (v_p + v)
        const V size = magnitude(phi);
        const V p = power<FastExponent>(size);
        const V linear = phi * invInductance;

        // a step against the running direction would reverse the flux at the previous sample: the
        // band then closes at that turning point instead of at the running reversal flux
        const auto up = phi > st.phiPrev, down = phi < st.phiPrev;
        const auto reversing = either(both(up, st.dir < (T) 0), both(down, st.dir > (T) 0));
        const V q = select(reversing, magnitude(st.phiPrev), st.r);
        const V band = select(reversing, st.bandAtReversal, st.bandRunning); // s h / q
        const V c = select(phi < -q, -q, select(phi > q, q, phi));
        const V bandCurrent = band * (q * q - c * c);
        const V bandSlope = select(q > size, band * (T) 2 * c, zero);

        // i = phi / L0 (1 + p) + band current; f(v) = v + R i - a; f'(v) = R T/2 di/dphi + 1
        const V i = linear * p + (linear + bandCurrent);
        const V residual = st.R * i + (st.v - st.a);
        const V slope = st.gainSaturation * p + (st.gain * (invInductance - bandSlope) + (T) 1);
        // the fast solver keeps the reciprocal for the next sample's guess, off the chain of this one
        V delta, inverse = st.inverseSlope;
        if (exact)
            delta = residual / slope;
        else
        {
            inverse = (T) 1 / slope;
            delta = residual * inverse;
        }
        const V v = st.v - delta;
        const auto converged = magnitude(delta) < (magnitude(v) + st.floor) * st.tolerance;

        st.inverseSlope = select(st.done, st.inverseSlope, inverse);
        st.v = select(st.done, st.v, v);
        st.updates += select(st.done, zero, splat((T) 1, st.v));
        st.done = either(st.done, either(converged, st.updates >= (T) kMaxNewtonUpdates));
    }

    template <typename V>
    void iterateAny(SolveOf<V>& st) const noexcept
    {
        if (fastExponent)
            iterate<true>(st);
        else
            iterate<false>(st);
    }

    void finishSolve(const Solve& st) noexcept
    {
        const T v = st.v;
        const T phiNew = st.phiPrev + st.halfPeriod * (st.vPrev + v);
        const int dir = st.dir > (T) 0 ? 1 : -1;
        const int newDir = phiNew > st.phiPrev ? 1 : (phiNew < st.phiPrev ? -1 : dir);
        if (newDir != dir)
        {
            // a reversal starts a new loop from the turning point
            reversalFlux = std::abs(st.phiPrev);
            direction = -dir;
        }
        else
        {
            const T magnitude = std::abs(phiNew);
            reversalFlux = magnitude > st.r ? magnitude : st.r;
        }
        flux = phiNew;
        voltage = v;
        wdf.b = (T) 2 * v - st.a;
        tangent = { st.a, st.phiBase, st.inverseSlope };

        ++solveCount;
        updateCount += (std::uint64_t) st.updates;
    }

private:
    static constexpr T kHysteresisFloor = (T) 1.0e-12;
    // stop tests: the reference at 1e-12 of (|v| + 1 V); the fast solver at 1e-4 of |v| and never
    // coarser than 1e-10 V for a quiet core
    static constexpr T kTolerance = (T) 1.0e-12;
    static constexpr T kToleranceFloor = (T) 1;
    static constexpr T kFastTolerance = (T) 1.0e-4;
    static constexpr T kFastToleranceFloor = (T) 1.0e-6;

    T invInductance = (T) 1 / (T) 700;
    T invHalfPeriod = (T) 96000;
    T invFluxScale = (T) 1;
    T powerScale = (T) 1; // fluxScale^-1.5

    // |flux / scale|^alpha for a flux magnitude; alpha = 1.5 needs only a square root, taken of the
    // flux itself so that the scaling runs alongside it
    template <bool FastExponent, typename V>
    V power(V size) const noexcept
    {
        if constexpr (FastExponent)
        {
            return size * powerScale * squareRoot(size);
        }
        else
        {
            V p = size;
            for (int i = 0; i < lanesOf(size); ++i)
                setLane(p, i, std::pow(laneOf(size, i) * invFluxScale, exponent));
            return p;
        }
    }
};
} // namespace bassdi
