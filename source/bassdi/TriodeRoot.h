#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    }

    // One sample: solve the two currents, then send the port voltages down the three ports.
    void process() noexcept
    {
        Solve s = begin();
        for (int n = 0; n < kMaxUpdates; ++n)
            if (count(update(s, true)))
                break;
        finish(s);
    }

    // Two independent roots (two stages, or two channels) solved side by side: each runs exactly
    // the updates it would run alone, so the results are the same, but the two chains of
    // dependent arithmetic interleave and the processor works on both at once.
    static void processPair(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        Solve sa = a.begin();
        Solve sb = b.begin();
        bool doneA = false, doneB = false;
        for (int n = 0; n < kMaxUpdates && ! (doneA && doneB); ++n)
        {
            if (! doneA)
                doneA = a.count(a.update(sa, true));
            if (! doneB)
                doneB = b.count(b.update(sb, true));
        }
        a.finish(sa);
        b.finish(sb);
    }

    // The same triode in two circuits (the left and right channel's copy of a stage), solved in
    // one pair of lanes: bit for bit what each would solve alone (see Lanes.h). Both roots must
    // hold the same constants.
    static void processLanes(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        LaneSolve s(a, b);
        while (! s.done())
            s.update();
        s.finish();
    }

    // Two such pairs at once (the two channels' first stages alongside their second stages): two
    // chains of lane arithmetic that the processor overlaps.
    static void processLanes(TriodeRootT& a, TriodeRootT& b, TriodeRootT& c, TriodeRootT& d) noexcept
    {
        LaneSolve s(a, b), t(c, d);
        while (! (s.done() && t.done()))
        {
            if (! s.done())
                s.update();
            if (! t.done())
                t.update();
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
    };
    using Solve = SolveOf<T>;

    template <typename V>
    using MaskOf = decltype(V {} < V {});

    // Reads the ports and guesses the currents by quadratic extrapolation of the last three solutions.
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
        s.Ip = std::max((T) 0, (T) 3 * (history[0][0] - history[1][0]) + history[2][0]);
        s.Ig = std::max((T) 0, (T) 3 * (history[0][1] - history[1][1]) + history[2][1]);
        return s;
    }

    // The result of one update: its stop test, and whether it had to evaluate the grid diode.
    template <typename V>
    struct Outcome
    {
        MaskOf<V> converged;
        MaskOf<V> gridEvaluated;
    };

    // One damped Newton update of (Ip, Ig). Lanes outside `active` have stopped: their currents
    // are kept by the caller, and the grid diode is not evaluated for them.
    template <typename V>
    Outcome<V> update(SolveOf<V>& s, MaskOf<V> active) const noexcept
    {
        const V Rg = s.Rg, Rp = s.Rp, Rk = s.Rk;
        V& Ip = s.Ip;
        V& Ig = s.Ig;
        const V Vgk = s.bg - s.bk - Rg * Ig - Rk * (Ip + Ig);
        const V Vpk = s.bp - s.bk - Rp * Ip - Rk * (Ip + Ig);
        const V zero = splat((T) 0, Vgk);

        // plate current Ip_m(Vgk, Vpk) and its partial derivatives A = dIp/dVgk, B = dIp/dVpk
        V IpModel = zero, A = zero, B = zero;
        const auto plateOn = Vpk > kPlateCutoff;
        if (any(plateOn))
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

        // grid far below its cathode and not conducting: a one-dimensional step on the plate
        const auto gridOff = both(Vgk < kGridOffBelow, Ig == (T) 0);
        const auto gridOn = both(negate(gridOff), active);
        V dIp = zero, dIg = zero;
        if (any(gridOff))
            dIp = (Ip - IpModel) / (A * Rk + (Rp + Rk) * B + (T) 1);
        if (any(gridOn))
        {
            V IgModel = zero, E = zero;
            for (int i = 0; i < lanesOf(Vgk); ++i)
                if (lane(gridOn, i))
                {
                    T current, slope;
                    gridDiode(laneOf(Vgk, i), current, slope);
                    setLane(IgModel, i, current);
                    setLane(E, i, slope);
                }

            const V f1 = Ip - IpModel;
            const V f2 = Ig - IgModel;
            const V J11 = (T) 1 + A * Rk + B * (Rp + Rk);
            const V J12 = A * (Rg + Rk) + B * Rk;
            const V J21 = E * Rk;
            const V J22 = (T) 1 + E * (Rg + Rk);
            const V det = J11 * J22 - J12 * J21;
            dIp = select(gridOn, (J22 * f1 - J12 * f2) / det, dIp);
            dIg = select(gridOn, (J11 * f2 - J21 * f1) / det, dIg);
        }

        dIp = clampTo(dIp, -kMaxStep, kMaxStep);
        dIg = clampTo(dIg, -kMaxStep, kMaxStep);
        Ip = atLeast((T) 0, Ip - dIp);
        Ig = atLeast((T) 0, Ig - dIg);

        return { both(magnitude(dIp) < kPlateTolerance, magnitude(dIg) < kGridTolerance), gridOn };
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

    // One sample of two roots in lanes: lane 0 is `a`, lane 1 is `b`. A lane that has met its
    // stop test (or the cap) keeps its currents and is not counted again.
    struct LaneSolve
    {
        TriodeRootT& a;
        TriodeRootT& b;
        SolveOf<Lanes> s;
        LaneMask stopped {};
        int updates = 0;

        LaneSolve(TriodeRootT& first, TriodeRootT& second) : a(first), b(second)
        {
            const Solve x = a.begin(), y = b.begin();
            s = { pack(x.bg, y.bg), pack(x.bp, y.bp), pack(x.bk, y.bk), pack(x.Rg, y.Rg),
                  pack(x.Rp, y.Rp), pack(x.Rk, y.Rk), pack(x.Ip, y.Ip), pack(x.Ig, y.Ig) };
        }

        bool done() const noexcept { return updates >= kMaxUpdates || all(stopped); }

        void update() noexcept
        {
            const Lanes Ip = s.Ip, Ig = s.Ig;
            const LaneMask active = negate(stopped);
            const auto o = a.update(s, active);
            s.Ip = select(stopped, Ip, s.Ip);
            s.Ig = select(stopped, Ig, s.Ig);
            TriodeRootT* roots[kLaneCount] = { &a, &b };
            for (int i = 0; i < kLaneCount; ++i)
                if (lane(active, i))
                {
                    ++roots[i]->stats.updates;
                    roots[i]->stats.gridEvaluations += lane(o.gridEvaluated, i) ? 1u : 0u;
                }
            stopped = either(stopped, o.converged);
            ++updates;
        }

        void finish() noexcept
        {
            a.finish({ s.bg[0], s.bp[0], s.bk[0], s.Rg[0], s.Rp[0], s.Rk[0], s.Ip[0], s.Ig[0] });
            b.finish({ s.bg[1], s.bp[1], s.bk[1], s.Rg[1], s.Rp[1], s.Rk[1], s.Ip[1], s.Ig[1] });
        }
    };

    const TriodeConstants& getConstants() const noexcept { return constants; }
    const KorenTables* getTables() const noexcept { return tables; }

    T plateCurrent() const noexcept { return history[0][0]; }
    T gridCurrent() const noexcept { return history[0][1]; }

    // Everything a later sample depends on: the current history and the last port voltages.
    struct State
    {
        T history[3][2];
        T gridVoltage, plateVoltage, cathodeVoltage;
    };

    State getState() const noexcept
    {
        State s {};
        std::copy(&history[0][0], &history[0][0] + 6, &s.history[0][0]);
        s.gridVoltage = gridVoltage;
        s.plateVoltage = plateVoltage;
        s.cathodeVoltage = cathodeVoltage;
        return s;
    }

    void setState(const State& s) noexcept
    {
        std::copy(&s.history[0][0], &s.history[0][0] + 6, &history[0][0]);
        gridVoltage = s.gridVoltage;
        plateVoltage = s.plateVoltage;
        cathodeVoltage = s.cathodeVoltage;
    }

    // Counters for the solver's statistics: solves, Newton updates, and updates that had to
    // evaluate the grid diode.
    struct Statistics
    {
        std::uint64_t solves = 0;
        std::uint64_t updates = 0;
        std::uint64_t gridEvaluations = 0;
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
    T invKp = (T) 0, invMu = (T) 0, twoOverKg1 = (T) 0, exMinusOne = (T) 0, gridExponentMinusOne = (T) 0,
      invGridSharpness = (T) 0, logGridSharpness = (T) 0, gridDeadBelow = (T) 0;

    T history[3][2] {}; // (Ip, Ig) of the last three samples, newest first
};
} // namespace bassdi
