#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "bassdi/GridCurrentTable.h"
#include "bassdi/KorenTables.h"
#include "bassdi/Lanes.h"
#include "bassdi/WDF.h"

// The triode as the nonlinear root of a wave digital tree with three ports: grid, plate and
// cathode, each seen as a Thevenin source (reflected wave b, port resistance R). Every sample it
// solves the plate current (Koren's equation) and the grid current (a softplus power law for the
// grid-cathode diode) by a damped two-dimensional Newton iteration, then sends the resulting port
// voltages back down the tree.

namespace bassdi
{
// A triode's model constants.
struct TriodeConstants
{
    double mu;                   // amplification factor
    double ex;                   // plate-current exponent
    double kg1;                  // plate-current scale
    double kp;                   // knee sharpness of the grid's control
    double kvb;                  // plate-voltage knee, V^2
    double gridCurrentGain;      // A
    double gridCurrentSharpness; // 1/V, knee of the grid diode
    double gridCurrentExponent;  // power law of the conducting grid
    double capGridCathode;       // F
    double capGridPlate;         // F
};

inline constexpr TriodeConstants k12AX7 { 100.0, 1.4, 1060.0, 600.0, 300.0, 0.000606, 13.9, 1.354, 1.6e-12, 1.7e-12 };

template <typename T, typename GridPort, typename PlatePort, typename CathodePort>
class TriodeRootT final : public wdft::RootWDF
{
public:
    // Limits of the Newton iteration.
    static constexpr int kMaxUpdates = 16;
    static constexpr T kMaxStep = (T) 0.002;          // A per update
    static constexpr T kPlateTolerance = (T) 3.0e-7;  // A
    static constexpr T kGridTolerance = (T) 3.0e-8;   // A
    static constexpr T kGridOffBelow = (T) -0.6;      // V grid-cathode: the grid diode is not considered
    // the fast solver sets the grid diode aside below both of these (see gridSetAside)
    static constexpr T kGridNegligibleBelow = (T) -1.1;      // V grid-cathode
    static constexpr T kGridNegligibleCurrent = (T) 1.0e-14; // A, the estimate
    static constexpr T kPlateCutoff = (T) 1.0e-6;     // V plate-cathode
    static constexpr T kSoftplusLimit = (T) 32.0;     // table range of the plate's softplus
    static constexpr T kPowerLimit = (T) 6.0;         // table range of the power law, in sqrt(E1)
    static constexpr T kGridExactLimit = (T) 30.0;    // where the grid softplus is its asymptote
    static constexpr T kGridFloor = (T) 1.0e-30;      // smaller g: no grid current at all

    TriodeRootT(GridPort& grid, PlatePort& plate, CathodePort& cathode)
        : gridPort(&grid), platePort(&plate), cathodePort(&cathode)
    {
        connectToNode(gridPort);
        connectToNode(platePort);
        connectToNode(cathodePort);
        setConstants(k12AX7);
    }

    // the root reads its ports' resistances every sample
    void calcImpedance() override {}

    // Takes the model constants and the shared tables for their exponent (locks: not for the audio thread).
    void setConstants(const TriodeConstants& c)
    {
        constants = c;
        tables = KorenTables::get(c.ex);
        gridTable = GridCurrentTable::get(c.gridCurrentSharpness, c.gridCurrentExponent);
        gridSlopeScale = c.gridCurrentGain * c.gridCurrentSharpness;
        plateScale = (T) 2 / c.kg1 * std::pow(c.kp, -c.ex);
        invKp = (T) 1 / c.kp;
        invMu = (T) 1 / c.mu;
        twoOverKg1 = (T) 2 / c.kg1;
        exMinusOne = c.ex - (T) 1;
        gridExponentMinusOne = c.gridCurrentExponent - (T) 1;
        invGridSharpness = (T) 1 / c.gridCurrentSharpness;
        logGridSharpness = std::log(c.gridCurrentSharpness);
        // e^w / sharpness > 1e-30 exactly when w > ln(1e-30 sharpness)
        gridDeadBelow = std::log(kGridFloor * c.gridCurrentSharpness);
    }

    // Forget the solved currents, so the next guess starts from zero.
    void clearHistory() noexcept
    {
        for (auto& h : history)
            h[0] = h[1] = (T) 0;
        tangent = {};
    }

    // One sample: solve the two currents, then send the port voltages down the three ports.
    void process() noexcept
    {
        if (exact)
            solve<true>();
        else
            solve<false>();
    }

    template <bool Exact>
    void solve() noexcept
    {
        Solve s = begin<Exact>();
        const LawOf<T> own = law();
        for (int n = 0; n < kMaxUpdates; ++n)
            if (count(update<Exact>(s, true, own)))
                break;
        finish(s);
    }

    // Two independent roots (two stages, or two channels) solved side by side: each runs exactly
    // the updates it would run alone, so the results are the same, but the two chains of
    // dependent arithmetic interleave and the processor works on both at once.
    static void processPair(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        if (a.exact)
            solvePair<true>(a, b);
        else
            solvePair<false>(a, b);
    }

    template <bool Exact>
    static void solvePair(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        Solve sa = a.template begin<Exact>();
        Solve sb = b.template begin<Exact>();
        const LawOf<T> lawA = a.law(), lawB = b.law();
        bool doneA = false, doneB = false;
        for (int n = 0; n < kMaxUpdates && ! (doneA && doneB); ++n)
        {
            if (! doneA)
                doneA = a.count(a.template update<Exact>(sa, true, lawA));
            if (! doneB)
                doneB = b.count(b.template update<Exact>(sb, true, lawB));
        }
        a.finish(sa);
        b.finish(sb);
    }

    // The same triode in two circuits (the left and right channel's copy of a stage), solved in
    // one pair of lanes: bit for bit what each would solve alone (see Lanes.h). Both roots must
    // hold the same constants.
    static void processLanes(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        if (a.exact)
            solveLanes<true>(a, b);
        else
            solveLanes<false>(a, b);
    }

    template <bool Exact>
    static void solveLanes(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        LaneSolve s(a, b, std::bool_constant<Exact> {});
        while (! s.done())
            s.template update<Exact>();
        s.finish();
    }

    // Two such pairs at once (the two channels' first stages alongside their second stages): two
    // chains of lane arithmetic that the processor overlaps.
    static void processLanes(TriodeRootT& a, TriodeRootT& b, TriodeRootT& c, TriodeRootT& d) noexcept
    {
        if (a.exact)
            solveLanes<true>(a, b, c, d);
        else
            solveLanes<false>(a, b, c, d);
    }

    template <bool Exact>
    static void solveLanes(TriodeRootT& a, TriodeRootT& b, TriodeRootT& c, TriodeRootT& d) noexcept
    {
        LaneSolve s(a, b, std::bool_constant<Exact> {}), t(c, d, std::bool_constant<Exact> {});
        while (! (s.done() && t.done()))
        {
            if (! s.done())
                s.template update<Exact>();
            if (! t.done())
                t.template update<Exact>();
        }
        s.finish();
        t.finish();
    }

    // The ports as Thevenin sources and the current estimate of one solve, for one circuit
    // (V = T) or two in lanes (V = Lanes).
    template <typename V>
    struct SolveOf
    {
        V bg, bp, bk; // reflected waves of the grid, plate and cathode ports
        V Rg, Rp, Rk; // their port resistances
        V Ip, Ig;     // plate and grid current, A
        // How the solution moves with the grid and plate drives x = bg - bk, y = bp - bk, from
        // the last update's Jacobian: the fast solver's guess for the next sample (A/V).
        V Kpx, Kpy, Kgx, Kgy;
    };
    using Solve = SolveOf<T>;

    template <typename V>
    using MaskOf = decltype(V {} < V {});

    // What the fast solver reads of a triode's law, for one triode (V = T) or one triode per lane:
    // the same triode in every lane (the left and right channel's copy of a stage), or different
    // ones (the two stages of one channel side by side). Each lane reads its own triode's constants
    // and tables, with the arithmetic of that triode alone.
    template <typename V>
    struct LawOf
    {
        static constexpr int kLanes = lanesOf(V {});
        V kvb {}, kp {}, invMu {}, kneeBias {}, plateScale {};
        V gridSharpness {}, gridGain {}, gridSlopeScale {}, gridDeadBelow {};
        const TriodeRootT* roots[kLanes] {};
        const KorenTables* tables[kLanes] {};
        const HermiteCurve* kneeCurves[kLanes] {};
        const HermiteCurve* gridCurves[kLanes] {};
    };

    // The law of the given triodes, lane by lane.
    template <typename V>
    static LawOf<V> lawOf(const TriodeRootT* const (&roots)[LawOf<V>::kLanes]) noexcept
    {
        LawOf<V> law;
        for (int i = 0; i < LawOf<V>::kLanes; ++i)
        {
            const TriodeRootT& r = *roots[i];
            setLane(law.kvb, i, r.constants.kvb);
            setLane(law.kp, i, r.constants.kp);
            setLane(law.invMu, i, r.invMu);
            setLane(law.kneeBias, i, r.constants.kp * r.invMu);
            setLane(law.plateScale, i, r.plateScale);
            setLane(law.gridSharpness, i, r.constants.gridCurrentSharpness);
            setLane(law.gridGain, i, r.constants.gridCurrentGain);
            setLane(law.gridSlopeScale, i, r.gridSlopeScale);
            setLane(law.gridDeadBelow, i, r.gridDeadBelow);
            law.roots[i] = &r;
            law.tables[i] = r.tables;
            law.kneeCurves[i] = &r.tables->kneeCurve;
            law.gridCurves[i] = &r.gridTable->curve;
        }
        return law;
    }
    LawOf<T> law() const noexcept { return lawOf<T>({ this }); }

    // Reads the ports and guesses the currents. The reference extrapolates the last three
    // solutions in time; the fast solver follows the last solution along its own tangent: how far
    // the grid and plate drives moved since, times how the currents move with them. The tangent
    // is exact for the circuit's linear part, so the first update usually already meets the stop
    // test.
    template <bool Exact>
    Solve begin() noexcept
    {
        ++stats.solves;
        Solve s;
        s.bg = gridPort->reflected();
        s.bp = platePort->reflected();
        s.bk = cathodePort->reflected();
        s.Rg = gridPort->wdf.R;
        s.Rp = platePort->wdf.R;
        s.Rk = cathodePort->wdf.R;
        if constexpr (Exact)
        {
            s.Ip = std::max((T) 0, (T) 3 * (history[0][0] - history[1][0]) + history[2][0]);
            s.Ig = std::max((T) 0, (T) 3 * (history[0][1] - history[1][1]) + history[2][1]);
        }
        else
        {
            const T dx = (s.bg - s.bk) - tangent.x, dy = (s.bp - s.bk) - tangent.y;
            s.Ip = std::max((T) 0, history[0][0] + tangent.Kpx * dx + tangent.Kpy * dy);
            // the grid current guess is exactly zero only where the reference's extrapolation is,
            // so both set the grid aside (the step below) on the same samples
            const T gridTrend = (T) 3 * (history[0][1] - history[1][1]) + history[2][1];
            const T gridAlong = history[0][1] + tangent.Kgx * dx + tangent.Kgy * dy;
            s.Ig = gridTrend > (T) 0 ? (gridAlong > (T) 0 ? gridAlong : gridTrend) : (T) 0;
        }
        s.Kpx = tangent.Kpx;
        s.Kpy = tangent.Kpy;
        s.Kgx = tangent.Kgx;
        s.Kgy = tangent.Kgy;
        return s;
    }

    // The result of one update: its stop test, and whether it had to evaluate the grid diode.
    template <typename V>
    struct Outcome
    {
        MaskOf<V> converged;
        MaskOf<V> gridEvaluated;
    };

    // The triode's law at the port voltages of one update: the plate current and its slopes
    // A = dIp/dVgk, B = dIp/dVpk; the grid current and its slope E = dIg/dVgk (zero where the grid
    // was not evaluated).
    template <typename V>
    struct ModelOf
    {
        V IpModel, A, B;
        V IgModel, E;
    };

    // The grid and plate voltages against the cathode that the current estimate sets.
    template <typename V>
    [[gnu::always_inline]] static void portVoltages(const SolveOf<V>& s, V& Vgk, V& Vpk) noexcept
    {
        Vgk = s.bg - s.bk - s.Rg * s.Ig - s.Rk * (s.Ip + s.Ig);
        Vpk = s.bp - s.bk - s.Rp * s.Ip - s.Rk * (s.Ip + s.Ig);
    }

    // Where the grid diode is set aside (its current held, its slope zero): far below its cathode
    // and not conducting. The fast solver also sets it aside wherever the grid is so far below its
    // cathode that the diode would pass under 5e-14 A and the estimate is already under 1e-14 A
    // (a few nanovolts across the grid stopper), so the diode is not evaluated on the samples
    // where it cannot conduct: among them the first stage's resting bias, about -1.2 V, where its
    // cathode resistor holds it.
    template <bool Exact, typename V>
    [[gnu::always_inline]] static MaskOf<V> gridSetAside(V Vgk, V Ig) noexcept
    {
        const auto off = both(Vgk < kGridOffBelow, Ig == (T) 0);
        if constexpr (Exact)
            return off;
        else
            return either(off, both(Vgk < kGridNegligibleBelow, Ig < kGridNegligibleCurrent));
    }

    // The plate current and its slopes at (Vgk, Vpk), zero where the plate is cut off.
    template <bool Exact, typename V>
    [[gnu::always_inline]] void plateModel(const LawOf<V>& law, V Vgk, V Vpk, V& IpModel, V& A, V& B) const noexcept
    {
        const V zero = splat((T) 0, Vgk);
        IpModel = A = B = zero;
        // plate current Ip_m(Vgk, Vpk) and its partial derivatives A = dIp/dVgk, B = dIp/dVpk
        const auto plateOn = Vpk > kPlateCutoff;
        if constexpr (! Exact)
        {
            if (any(plateOn))
                plateFast(law, Vgk, Vpk, plateOn, IpModel, A, B);
        }
        else if (any(plateOn))
        {
            const V c = (T) 1 / squareRoot(constants.kvb + Vpk * Vpk);
            const V knee = constants.kp * (invMu + Vgk * c);
            const auto straight = knee >= kSoftplusLimit; // softplus is its asymptote
            const auto cutOff = knee <= -kSoftplusLimit;   // softplus is 0
            const auto tabled = negate(either(straight, cutOff));
            V lambda = zero, sigma = zero;
            if (any(tabled))
            {
                V value, slope;
                tables->softplusAt(knee, value, slope);
                lambda = select(tabled, value, zero);
                sigma = select(tabled, slope, zero);
            }
            lambda = select(straight, knee, lambda);
            sigma = select(straight, splat((T) 1, Vgk), sigma);

            const V E1 = Vpk * invKp * lambda;
            const auto powered = both(plateOn, E1 > (T) 1.0e-14);
            if (any(powered))
            {
                const V u = squareRoot(E1);
                V P = zero, Q = zero;
                const auto inTable = u < kPowerLimit;
                if (any(inTable))
                    tables->powerAt(u, P, Q);
                if (! all(either(inTable, negate(powered))))
                    for (int i = 0; i < lanesOf(u); ++i)
                        if (lane(powered, i) && ! lane(inTable, i))
                        {
                            const T p = std::pow(laneOf(E1, i), constants.ex);
                            setLane(P, i, p);
                            setLane(Q, i, (T) 2 * constants.ex * p / laneOf(u, i));
                        }
                const V k = Q * twoOverKg1 / ((T) 2 * u); // dIp/dE1
                IpModel = select(powered, P * twoOverKg1, zero);
                A = select(powered, Vpk * sigma * c * k, zero);
                B = select(powered, (lambda * invKp - Vpk * Vpk * Vgk * sigma * c * c * c) * k, zero);
            }
        }
    }

    // The grid current and its slope in the lanes of `needed`, zero in the others.
    template <bool Exact, typename V>
    [[gnu::always_inline]] void gridModel(const LawOf<V>& law, V Vgk, MaskOf<V> needed, V& IgModel, V& E) const noexcept
    {
        IgModel = E = splat((T) 0, Vgk);
        if constexpr (Exact)
            gridDiodeExact(Vgk, needed, IgModel, E);
        else
            gridDiodeTabled(law, Vgk, needed, IgModel, E);
    }

    // One damped Newton update of (Ip, Ig). Lanes outside `active` have stopped: their currents
    // are kept by the caller, and the grid diode is not evaluated for them. The fast solver reads
    // each lane's triode from `law`; the reference arithmetic is this triode's in every lane.
    template <bool Exact, typename V>
    Outcome<V> update(SolveOf<V>& s, MaskOf<V> active, const LawOf<V>& law) const noexcept
    {
        V Vgk, Vpk;
        portVoltages(s, Vgk, Vpk);
        ModelOf<V> m;
        plateModel<Exact>(law, Vgk, Vpk, m.IpModel, m.A, m.B);
        const auto gridOff = gridSetAside<Exact>(Vgk, s.Ig);
        const auto gridOn = both(negate(gridOff), active);
        m.IgModel = m.E = splat((T) 0, Vgk);
        if (any(gridOn))
            gridModel<Exact>(law, Vgk, gridOn, m.IgModel, m.E);
        return newtonStep<Exact>(s, gridOff, gridOn, m);
    }

    // The Newton step itself, from the law at the estimate: a one-dimensional step on the plate
    // where the grid is set aside, the two-dimensional one where it is evaluated.
    template <bool Exact, typename V>
    [[gnu::always_inline]] static Outcome<V> newtonStep(SolveOf<V>& s, MaskOf<V> gridOff, MaskOf<V> gridOn,
                                                        const ModelOf<V>& m) noexcept
    {
        const V Rg = s.Rg, Rp = s.Rp, Rk = s.Rk;
        V& Ip = s.Ip;
        V& Ig = s.Ig;
        const V zero = splat((T) 0, Ip);
        const V IpModel = m.IpModel, A = m.A, B = m.B;
        V dIp = zero, dIg = zero;
        if (any(gridOff))
        {
            const V J11 = A * Rk + (Rp + Rk) * B + (T) 1;
            if constexpr (Exact)
            {
                dIp = (Ip - IpModel) / J11;
            }
            else
            {
                // with the grid held at zero current, the plate's tangent alone
                const V inverse = (T) 1 / J11;
                dIp = (Ip - IpModel) * inverse;
                s.Kpx = select(gridOff, A * inverse, s.Kpx);
                s.Kpy = select(gridOff, B * inverse, s.Kpy);
                s.Kgx = select(gridOff, zero, s.Kgx);
                s.Kgy = select(gridOff, zero, s.Kgy);
            }
        }
        if (any(gridOn))
        {
            const V IgModel = m.IgModel, E = m.E;
            const V f1 = Ip - IpModel;
            const V f2 = Ig - IgModel;
            const V J11 = (T) 1 + A * Rk + B * (Rp + Rk);
            const V J12 = A * (Rg + Rk) + B * Rk;
            const V J21 = E * Rk;
            const V J22 = (T) 1 + E * (Rg + Rk);
            const V det = J11 * J22 - J12 * J21;
            if constexpr (Exact)
            {
                dIp = select(gridOn, (J22 * f1 - J12 * f2) / det, dIp);
                dIg = select(gridOn, (J11 * f2 - J21 * f1) / det, dIg);
            }
            else
            {
                // J (dIp, dIg) = (A dx + B dy, E dx) along the drives
                const V inverse = (T) 1 / det;
                dIp = select(gridOn, (J22 * f1 - J12 * f2) * inverse, dIp);
                dIg = select(gridOn, (J11 * f2 - J21 * f1) * inverse, dIg);
                s.Kpx = select(gridOn, (J22 * A - J12 * E) * inverse, s.Kpx);
                s.Kpy = select(gridOn, J22 * B * inverse, s.Kpy);
                s.Kgx = select(gridOn, (J11 * E - J21 * A) * inverse, s.Kgx);
                s.Kgy = select(gridOn, -(J21 * B) * inverse, s.Kgy);
            }
        }

        dIp = clampTo(dIp, -kMaxStep, kMaxStep);
        dIg = clampTo(dIg, -kMaxStep, kMaxStep);
        Ip = atLeast((T) 0, Ip - dIp);
        Ig = atLeast((T) 0, Ig - dIg);

        return { both(magnitude(dIp) < kPlateTolerance, magnitude(dIg) < kGridTolerance), gridOn };
    }

    // The fast solver's plate current: Ip = 2/kg1 kp^-ex Vpk^ex softplus(knee)^ex, the plate
    // voltage's power and the knee's power read side by side, with A = dIp/dVgk and B = dIp/dVpk
    // by the chain rule through the knee. The square root and the reciprocal of kvb + Vpk^2 run
    // side by side too.
    template <typename V>
    [[gnu::always_inline]] static void plateFast(const LawOf<V>& law, V Vgk, V Vpk, MaskOf<V> plateOn, V& IpModel, V& A, V& B) noexcept
    {
        const V zero = splat((T) 0, Vgk);
        const V x = law.kvb + Vpk * Vpk;
        const V c = squareRoot(x) * ((T) 1 / x);
        V plate = zero, plateSlope = zero;
        KorenTables::octavePowerAt(law.tables, Vpk, plate, plateSlope);
        // kp (1/mu + Vgk c), with kp Vgk formed while the square root is under way
        const V knee = (law.kp * Vgk) * c + law.kneeBias;
        V bend = zero, bendSlope = zero;
        HermiteCurve::at(law.kneeCurves, knee, bend, bendSlope);

        const auto cutOff = knee <= -kSoftplusLimit; // softplus is 0
        bend = select(cutOff, zero, bend);
        bendSlope = select(cutOff, zero, bendSlope);
        const auto straight = both(plateOn, knee >= kSoftplusLimit); // softplus is its asymptote
        const auto beyond = both(plateOn, negate(Vpk < KorenTables::kOctavesEnd));
        if (any(either(straight, beyond)))
            for (int i = 0; i < lanesOf(Vgk); ++i)
            {
                const T ex = law.roots[i]->constants.ex;
                if (lane(straight, i))
                {
                    const T b = std::pow(laneOf(knee, i), ex);
                    setLane(bend, i, b);
                    setLane(bendSlope, i, ex * b / laneOf(knee, i));
                }
                if (lane(beyond, i))
                {
                    const T p = std::pow(laneOf(Vpk, i), ex);
                    setLane(plate, i, p);
                    setLane(plateSlope, i, ex * p / laneOf(Vpk, i));
                }
            }

        const V scaled = law.plateScale * plate;
        const V kneeSlope = law.kp * c; // dknee/dVgk; dknee/dVpk = -kneeSlope Vgk Vpk c^2
        // The factors that do not wait for the knee's table are multiplied out while it is read,
        // so that one product (two for B) follows the look-up.
        const V alongKnee = scaled * kneeSlope;
        const V acrossKnee = alongKnee * ((Vgk * Vpk) * (c * c));
        IpModel = select(plateOn, scaled * bend, zero);
        A = select(plateOn, alongKnee * bendSlope, zero);
        B = select(plateOn, (law.plateScale * plateSlope) * bend - acrossKnee * bendSlope, zero);
    }

    // The grid current and its slope in the lanes that need it, from the C library's functions.
    template <typename V>
    void gridDiodeExact(V Vgk, MaskOf<V> needed, V& IgModel, V& E) const noexcept
    {
        for (int i = 0; i < lanesOf(Vgk); ++i)
            if (lane(needed, i))
            {
                T current, slope;
                gridDiode(laneOf(Vgk, i), current, slope);
                setLane(IgModel, i, current);
                setLane(E, i, slope);
            }
    }

    // The same from the shared table: one look-up in all lanes. Below the point where g falls
    // under its floor the grid is dead, as in the exact law; above the table, far past any sane
    // drive, the exact law itself.
    template <typename V>
    [[gnu::always_inline]] static void gridDiodeTabled(const LawOf<V>& law, V Vgk, MaskOf<V> needed, V& IgModel, V& E) noexcept
    {
        const V w = law.gridSharpness * Vgk;
        V value, slope;
        HermiteCurve::at(law.gridCurves, w, value, slope);
        const auto alive = w > law.gridDeadBelow;
        IgModel = select(alive, law.gridGain * value, splat((T) 0, w));
        E = select(alive, law.gridSlopeScale * slope, splat((T) 0, w));
        const auto above = both(needed, w > GridCurrentTable::kMax);
        if (any(above))
            for (int i = 0; i < lanesOf(Vgk); ++i)
                if (lane(above, i))
                {
                    T current, currentSlope;
                    law.roots[i]->gridDiode(laneOf(Vgk, i), current, currentSlope);
                    setLane(IgModel, i, current);
                    setLane(E, i, currentSlope);
                }
    }

    // Grid current Ig_m(Vgk) = gain g^xi with g = softplus(sharpness Vgk) / sharpness, and its
    // slope E = dg/dVgk gain xi g^(xi - 1) = slope xi Ig_m / g.
    void gridDiode(T Vgk, T& IgModel, T& E) const noexcept
    {
        const T w = constants.gridCurrentSharpness * Vgk;
        IgModel = (T) 0;
        E = (T) 0;
        if (w < -kGridExactLimit)
        {
            // deep below the knee softplus is e^w itself, so g^xi = e^(xi (w - ln sharpness))
            // and the slope is sharpness xi Ig_m
            if (w > gridDeadBelow)
            {
                IgModel = constants.gridCurrentGain * std::exp(constants.gridCurrentExponent * (w - logGridSharpness));
                E = constants.gridCurrentSharpness * constants.gridCurrentExponent * IgModel;
            }
            return;
        }
        T soft, slope;
        if (w > kGridExactLimit)
        {
            soft = w;
            slope = (T) 1;
        }
        else
        {
            const T e = std::exp(w);
            soft = std::log1p(e);
            slope = e / (e + (T) 1);
        }
        const T g = soft * invGridSharpness;
        if (g > kGridFloor)
        {
            IgModel = constants.gridCurrentGain * std::pow(g, constants.gridCurrentExponent);
            E = slope * constants.gridCurrentExponent * IgModel / g;
        }
    }

    // Stores the solution in the history and sends the port voltages down the tree. A port that
    // brought a NaN or an infinity makes the solution the same, instead of leaving the solver's
    // guards (clamps, comparisons, the tables' edges) to turn it into plausible currents: a circuit
    // that breaks shows it at its output, where the processor can catch it.
    void finish(const Solve& solved) noexcept
    {
        Solve s = solved;
        const T broken = (s.bg + s.bp + s.bk) * (T) 0; // 0, or NaN when a wave is not finite
        s.Ip += broken;
        s.Ig += broken;

        history[2][0] = history[1][0];
        history[2][1] = history[1][1];
        history[1][0] = history[0][0];
        history[1][1] = history[0][1];
        history[0][0] = s.Ip;
        history[0][1] = s.Ig;
        tangent = { s.bg - s.bk, s.bp - s.bk, s.Kpx, s.Kpy, s.Kgx, s.Kgy };

        gridVoltage = s.bg - s.Rg * s.Ig;
        plateVoltage = s.bp - s.Rp * s.Ip;
        cathodeVoltage = s.bk + s.Rk * (s.Ip + s.Ig);
        gridPort->incident((T) 2 * gridVoltage - s.bg);
        platePort->incident((T) 2 * plateVoltage - s.bp);
        cathodePort->incident((T) 2 * cathodeVoltage - s.bk);
    }

    // Counts one update of this root; true when it met its stop test.
    bool count(const Outcome<T>& o) noexcept
    {
        ++stats.updates;
        stats.gridEvaluations += o.gridEvaluated ? 1u : 0u;
        return o.converged;
    }

    // Newton updates of one solve, for one circuit (V = T) or the same triode in two circuits
    // (V = Lanes), until every lane met its stop test or the cap; a lane that has stopped keeps its
    // currents and tangent. Counts the updates and grid evaluations per lane.
    template <typename V>
    struct NewtonOf
    {
        SolveOf<V> s;
        MaskOf<V> stopped {};
        int updates = 0;
        V laneUpdates {}, laneGridEvaluations {};

        bool done() const noexcept { return updates >= kMaxUpdates || all(stopped); }

        template <bool Exact>
        void step(const TriodeRootT& root, const LawOf<V>& law) noexcept
        {
            const SolveOf<V> before = s;
            const auto active = negate(stopped);
            advance(before, active, root.template update<Exact>(s, active, law));
        }

        // One fast update from the law already read at the estimate, the grid set aside and
        // evaluated where update() would.
        void stepFrom(MaskOf<V> gridOff, MaskOf<V> gridOn, const ModelOf<V>& m) noexcept
        {
            const SolveOf<V> before = s;
            const auto active = negate(stopped);
            advance(before, active, newtonStep<false>(s, gridOff, gridOn, m));
        }

        // the stopped lanes keep what they had; the others count the update
        void advance(const SolveOf<V>& before, MaskOf<V> active, const Outcome<V>& o) noexcept
        {
            s.Ip = select(stopped, before.Ip, s.Ip);
            s.Ig = select(stopped, before.Ig, s.Ig);
            s.Kpx = select(stopped, before.Kpx, s.Kpx);
            s.Kpy = select(stopped, before.Kpy, s.Kpy);
            s.Kgx = select(stopped, before.Kgx, s.Kgx);
            s.Kgy = select(stopped, before.Kgy, s.Kgy);
            const V one = splat((T) 1, s.Ip), zero = splat((T) 0, s.Ip);
            laneUpdates += select(active, one, zero);
            laneGridEvaluations += select(both(active, o.gridEvaluated), one, zero);
            stopped = either(stopped, o.converged);
            ++updates;
        }
    };

    // One sample of two roots in lanes: lane 0 is `a`, lane 1 is `b`. A lane that has met its
    // stop test (or the cap) keeps its currents and is not counted again.
    struct LaneSolve
    {
        TriodeRootT& a;
        TriodeRootT& b;
        NewtonOf<Lanes> n;
        LawOf<Lanes> law;

        template <bool Exact>
        LaneSolve(TriodeRootT& first, TriodeRootT& second, std::bool_constant<Exact>)
            : a(first), b(second), law(lawOf<Lanes>({ &first, &second }))
        {
            const Solve x = a.template begin<Exact>(), y = b.template begin<Exact>();
            n.s = { pack(x.bg, y.bg),   pack(x.bp, y.bp),   pack(x.bk, y.bk),   pack(x.Rg, y.Rg),
                    pack(x.Rp, y.Rp),   pack(x.Rk, y.Rk),   pack(x.Ip, y.Ip),   pack(x.Ig, y.Ig),
                    pack(x.Kpx, y.Kpx), pack(x.Kpy, y.Kpy), pack(x.Kgx, y.Kgx), pack(x.Kgy, y.Kgy) };
        }

        bool done() const noexcept { return n.done(); }

        template <bool Exact>
        void update() noexcept
        {
            n.template step<Exact>(a, law);
        }

        void finish() noexcept
        {
            TriodeRootT* roots[kLaneCount] = { &a, &b };
            for (int i = 0; i < kLaneCount; ++i)
            {
                const auto& s = n.s;
                roots[i]->finish({ s.bg[i], s.bp[i], s.bk[i], s.Rg[i], s.Rp[i], s.Rk[i],
                                   s.Ip[i], s.Ig[i], s.Kpx[i], s.Kpy[i], s.Kgx[i], s.Kgy[i] });
                roots[i]->stats.updates += static_cast<std::uint64_t>(n.laneUpdates[i]);
                roots[i]->stats.gridEvaluations += static_cast<std::uint64_t>(n.laneGridEvaluations[i]);
            }
        }
    };

    const TriodeConstants& getConstants() const noexcept { return constants; }
    const KorenTables* getTables() const noexcept { return tables; }

    T plateCurrent() const noexcept { return history[0][0]; }
    T gridCurrent() const noexcept { return history[0][1]; }

    // The last solution's drives and how the currents move with them (A/V): the fast solver's
    // next guess starts from here.
    struct Tangent
    {
        T x = (T) 0, y = (T) 0; // bg - bk and bp - bk, V
        T Kpx = (T) 0, Kpy = (T) 0, Kgx = (T) 0, Kgy = (T) 0;
    };

    // Everything a later sample depends on: the current history, its tangent and the last port
    // voltages.
    struct State
    {
        T history[3][2];
        Tangent tangent;
        T gridVoltage, plateVoltage, cathodeVoltage;
    };

    State getState() const noexcept
    {
        State s {};
        std::copy(&history[0][0], &history[0][0] + 6, &s.history[0][0]);
        s.tangent = tangent;
        s.gridVoltage = gridVoltage;
        s.plateVoltage = plateVoltage;
        s.cathodeVoltage = cathodeVoltage;
        return s;
    }

    void setState(const State& s) noexcept
    {
        std::copy(&s.history[0][0], &s.history[0][0] + 6, &history[0][0]);
        tangent = s.tangent;
        gridVoltage = s.gridVoltage;
        plateVoltage = s.plateVoltage;
        cathodeVoltage = s.cathodeVoltage;
    }

    // The reference arithmetic: the grid current from the C library's exp, log1p and pow on every
    // update. Off (the default), the solver reads it from a shared table; the two agree far below
    // anything audible, and the reference stays in the build to check that they do.
    bool exact = false;

    // Counters for the solver's statistics: solves, Newton updates, and updates that had to
    // evaluate the grid diode.
    struct Statistics
    {
        std::uint64_t solves = 0;
        std::uint64_t updates = 0;
        std::uint64_t gridEvaluations = 0;
        // the block solver's samples whose first update could not take the law read ahead
        std::uint64_t lawsReadAnew = 0;
    };
    Statistics stats;

    wdft::WDFMembers<T> wdf;

    // port voltages of the last solve, V against ground
    T gridVoltage = (T) 0;
    T plateVoltage = (T) 0;
    T cathodeVoltage = (T) 0;

private:
    GridPort* gridPort;
    PlatePort* platePort;
    CathodePort* cathodePort;

    TriodeConstants constants {};
    const KorenTables* tables = nullptr;
    const GridCurrentTable* gridTable = nullptr;
    T gridSlopeScale = (T) 0; // gain times sharpness: the table's slope is in w
    T plateScale = (T) 0;     // 2/kg1 kp^-ex
    T invKp = (T) 0, invMu = (T) 0, twoOverKg1 = (T) 0, exMinusOne = (T) 0, gridExponentMinusOne = (T) 0,
      invGridSharpness = (T) 0, logGridSharpness = (T) 0, gridDeadBelow = (T) 0;

    T history[3][2] {}; // (Ip, Ig) of the last three samples, newest first
    Tangent tangent;
};
} // namespace bassdi
