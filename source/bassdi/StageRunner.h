#pragma once

#include <algorithm>
#include <cstdint>

#include "bassdi/CommonCathode.h"
#include "bassdi/Lanes.h"

// Runs a common-cathode stage for a run of samples, or several stages side by side, one per lane:
// the same stage of the left and the right channel, or the two stages of one channel (the ULTRA
// path's first and second stage), or both channels' two stages in four lanes. Everything a stage
// carries from one sample to the next is held in registers: the three capacitor states, the
// triode's last solutions and its tangent. The tree's adaptors are folded into each stage's
// closed-form linear part (CommonCathode::Linear) and each triode is solved by the fast Newton
// iteration of TriodeRootT with its own law. A sample may step only some of the lanes (the others
// keep their state untouched). Loading and storing go through the stages' own elements, so a run
// leaves each stage exactly as if it had been stepped sample by sample in this arithmetic.

namespace bassdi
{
template <typename V>
class StageRunner
{
public:
    using Root = CommonCathode::Root;
    using Newton = Root::NewtonOf<V>;
    using Law = Root::LawOf<V>;
    using Mask = MaskOf<V>;
    static constexpr int kLanes = lanesOf(V {});

    explicit StageRunner(CommonCathode& stage) requires(kLanes == 1) : stages { &stage } { load(); }
    StageRunner(CommonCathode& a, CommonCathode& b) requires(kLanes == 2) : stages { &a, &b } { load(); }
    StageRunner(CommonCathode& a, CommonCathode& b, CommonCathode& c, CommonCathode& d) requires(kLanes == 4)
        : stages { &a, &b, &c, &d }
    {
        load();
    }

    StageRunner(const StageRunner&) = delete;
    StageRunner& operator=(const StageRunner&) = delete;

    // One sample, the first Newton update from the law read one sample ahead (see lookAhead): the
    // next sample's input given, or foreseen from this one and the last.
    V step(V input) noexcept { return step(input, foresee(input)); }
    V step(V input, V next) noexcept { return solve(input, next, negate(Mask {})); }

    // One sample of the lanes of `active` alone; the others keep everything they had.
    V step(V input, V next, Mask active) noexcept
    {
        const Carried before = carried();
        const V out = solve(input, next, active);
        restore(before, active);
        return out;
    }
    V step(V input, Mask active) noexcept { return step(input, foresee(input), active); }

    // The lanes that read the law ahead (all, unless told otherwise); the others read it at the
    // estimate, as TriodeRootT does. Reading ahead takes the law off the chain from one sample to
    // the next, at the price of the arithmetic that foresees the next estimate: worth it where
    // that chain sets the pace (the first stage), not where it does not (the second stage, at half
    // the rate alongside it).
    void readAhead(Mask lanes) noexcept { aheadLanes = lanes; }

    // The next input as the straight line through the last one and this one.
    V foresee(V input) const noexcept { return 2.0 * input - lastInput; }

    // How far the port voltages may move from where the law was read ahead for it to stand in for
    // the law itself, V. The plate current's curvature is at most a few mA/V^2, so the linear
    // step from the law read ahead is off by under 1e-11 A at this distance; the samples whose
    // estimate lands farther away (a correction of more than a few tens of nA) read the law anew.
    static constexpr double kAheadReach = 1.0e-3;

    // What reading ahead may move a stage's output by, against reading the law at the estimate
    // (TriodeRootT's fast solver): a fraction of the stage's peak output. Checked by the tests of
    // this runner and of the tube paths; the plug-in's own bound against the reference arithmetic
    // holds with it.
    static constexpr double kAheadBound = 2.0e-7;

    // Writes everything back into the stage(s).
    void store() noexcept
    {
        for (int i = 0; i < kLanes; ++i)
        {
            CommonCathode& stage = *stages[i];
            auto state = stage.getState();
            state.gridCap[0] = laneOf(zg, i);
            state.gridCap[1] = laneOf(previous.zg, i);
            state.outputCap[0] = laneOf(zo, i);
            state.outputCap[1] = laneOf(previous.zo, i);
            state.cathodeCap[0] = laneOf(zk, i);
            state.cathodeCap[1] = laneOf(previous.zk, i);
            state.root.history[0][0] = laneOf(Ip, i);
            state.root.history[0][1] = laneOf(Ig, i);
            state.root.history[1][0] = laneOf(Ip1, i);
            state.root.history[1][1] = laneOf(Ig1, i);
            state.root.history[2][0] = laneOf(Ip2, i);
            state.root.history[2][1] = laneOf(Ig2, i);
            state.root.tangent = { laneOf(tx, i),  laneOf(ty, i),  laneOf(Kpx, i),
                                   laneOf(Kpy, i), laneOf(Kgx, i), laneOf(Kgy, i) };
            state.root.gridVoltage = laneOf(Vg, i);
            state.root.plateVoltage = laneOf(Vp, i);
            state.root.cathodeVoltage = laneOf(Vk, i);
            state.input = laneOf(lastInput, i);
            stage.setState(state);

            auto& stats = stage.root.stats;
            stats.solves += static_cast<std::uint64_t>(laneOf(solves, i));
            stats.updates += static_cast<std::uint64_t>(laneOf(updates, i));
            stats.gridEvaluations += static_cast<std::uint64_t>(laneOf(gridEvaluations, i));
            stats.lawsReadAnew += static_cast<std::uint64_t>(laneOf(anew, i));
        }
        solves = updates = gridEvaluations = anew = V {};
    }

private:
    using Model = Root::ModelOf<V>;
    using Solve = Root::SolveOf<V>;

    // the next sample's law, read ahead (see lookAhead); none when the run begins
    struct Ahead
    {
        V Vgk {}, Vpk {};
        Model law {};
        Mask plateOn {}, gridRead {}, held {};
    } ahead;

    // The first half of a sample: the ports' waves from the states and the grid drive, and the
    // guess that starts Newton's iteration.
    Newton begin(V input) noexcept
    {
        Newton n;
        n.s = estimate(input, zg, zo, zk, Ip, Ig);
        n.s.Kpx = Kpx;
        n.s.Kpy = Kpy;
        n.s.Kgx = Kgx;
        n.s.Kgy = Kgy;
        return n;
    }

    // The ports' waves from the capacitors' waves (grid, output coupling, cathode bypass) and the grid
    // drive, and the guess for the currents that Newton's iteration starts from, along the tangent
    // from the last currents: what begin() makes of this sample and lookAhead() of the next.
    Solve estimate(V input, V gridWave, V outputWave, V cathodeWave, V lastIp, V lastIg) const noexcept
    {
        Solve s;
        s.bg = driveShare * input + gridShare * gridWave;
        s.bp = plateBias - outputShare * outputWave;
        s.bk = cathodeShare * cathodeWave;
        s.Rg = Rg;
        s.Rp = Rp;
        s.Rk = Rk;
        const V dx = (s.bg - s.bk) - tx, dy = (s.bp - s.bk) - ty;
        s.Ip = atLeast(0.0, lastIp + Kpx * dx + Kpy * dy);
        // as TriodeRootT::begin: zero only where the reference's extrapolation is
        const V gridTrend = 3.0 * (lastIg - Ig1) + Ig2;
        const V gridAlong = lastIg + Kgx * dx + Kgy * dy;
        s.Ig = select(gridTrend > 0.0, select(gridAlong > 0.0, gridAlong, gridTrend), splat(0.0, gridTrend));
        return s;
    }

    // One Newton update of a solve begun here.
    void update(Newton& n) const noexcept { n.template step<false>(stages[0]->root, ownLaw); }

    // The second half: the solved currents set the port voltages, the capacitors take their new
    // states, and the voltage across the load is the stage's output.
    V finish(const Newton& n, V input) noexcept
    {
        const auto& s = n.s;
        const V broken = (s.bg + s.bp + s.bk) * 0.0; // a wave that is not finite breaks the solution
        const V ip = s.Ip + broken, ig = s.Ig + broken;
        lastInput = input;
        Ip2 = Ip1;
        Ig2 = Ig1;
        Ip1 = Ip;
        Ig1 = Ig;
        Ip = ip;
        Ig = ig;
        tx = s.bg - s.bk;
        ty = s.bp - s.bk;
        Kpx = s.Kpx;
        Kpy = s.Kpy;
        Kgx = s.Kgx;
        Kgy = s.Kgy;
        updates += n.laneUpdates;
        gridEvaluations += n.laneGridEvaluations;
        solves += splat(1.0, ip);

        Vg = s.bg - Rg * ig;
        Vp = s.bp - Rp * ip;
        Vk = s.bk + Rk * (ip + ig);
        previous = { zg, zo, zk };
        const V across = Vp + zo; // the coupling capacitor and the load in series
        zg = 2.0 * Vg - zg;
        zk = 2.0 * Vk - zk;
        zo = zo - 2.0 * couplingShare * across;
        return -loadShare * across;
    }

    // One sample in every lane, the inactive ones started stopped (the caller restores them).
    V solve(V input, V next, Mask active) noexcept
    {
        Newton n = begin(input);
        n.stopped = negate(active);
        if (! any(aheadLanes))
        {
            while (! n.done())
                update(n);
            return finish(n, input);
        }
        const V guessIp = n.s.Ip, guessIg = n.s.Ig;
        const Root& root = stages[0]->root;
        const V zero = splat(0.0, input);

        V Vgk, Vpk;
        Root::portVoltages(n.s, Vgk, Vpk);
        const Mask gridOff = Root::template gridSetAside<false>(Vgk, n.s.Ig);
        const Mask gridOn = both(negate(gridOff), active);

        // the law read ahead, moved along its slopes to where the estimate is
        const V shiftG = Vgk - ahead.Vgk, shiftP = Vpk - ahead.Vpk;
        Mask held =
            both(both(ahead.held, aheadLanes), both(magnitude(shiftG) < kAheadReach, magnitude(shiftP) < kAheadReach));
        held = both(held, both((Vpk > Root::kPlateCutoff) == ahead.plateOn, either(negate(gridOn), ahead.gridRead)));
        Model m { ahead.law.IpModel + ahead.law.A * shiftG + ahead.law.B * shiftP, ahead.law.A, ahead.law.B,
                  ahead.law.IgModel + ahead.law.E * shiftG, ahead.law.E };
        const Mask fresh = both(negate(held), active);
        if (any(fresh))
        {
            // read the law here, in the lanes the law read ahead does not serve
            Model d;
            root.template plateModel<false>(ownLaw, Vgk, Vpk, d.IpModel, d.A, d.B);
            d.IgModel = d.E = zero;
            if (any(gridOn))
                root.template gridModel<false>(ownLaw, Vgk, gridOn, d.IgModel, d.E);
            m = { select(held, m.IpModel, d.IpModel), select(held, m.A, d.A), select(held, m.B, d.B),
                  select(held, m.IgModel, d.IgModel), select(held, m.E, d.E) };
            anew += select(both(fresh, aheadLanes), splat(1.0, zero), zero);
        }
        n.stepFrom(gridOff, gridOn, m);
        while (! n.done())
            update(n);

        const Solve s = n.s;
        const V out = finish(n, input);
        lookAhead(s, guessIp, guessIg, next);
        return out;
    }

    // The next sample's law, read while this sample is still being solved: at the port voltages
    // the next sample's estimate would have if this sample's Newton update had moved nothing (its
    // currents the estimate it began from), with the next input. The next sample moves it along
    // its slopes to where its estimate really is: the law leaves the chain of dependent arithmetic
    // from one sample to the next, which is then the linear part and the Newton step alone.
    void lookAhead(const Solve& s, V guessIp, V guessIg, V next) noexcept
    {
        // the capacitors as they would be, from the waves they came with (previous)
        const V vg = s.bg - Rg * guessIg, vp = s.bp - Rp * guessIp, vk = s.bk + Rk * (guessIp + guessIg);
        const V zgNext = 2.0 * vg - previous.zg, zkNext = 2.0 * vk - previous.zk;
        const V zoNext = previous.zo - 2.0 * couplingShare * (vp + previous.zo);
        // the next estimate, as begin() will make it
        const Solve t = estimate(next, zgNext, zoNext, zkNext, guessIp, guessIg);

        V Vgk, Vpk;
        Root::portVoltages(t, Vgk, Vpk);
        const Root& root = stages[0]->root;
        ahead.Vgk = Vgk;
        ahead.Vpk = Vpk;
        ahead.plateOn = Vpk > Root::kPlateCutoff;
        root.template plateModel<false>(ownLaw, Vgk, Vpk, ahead.law.IpModel, ahead.law.A, ahead.law.B);
        // the grid wherever the next estimate may want it
        ahead.gridRead =
            negate(both(Vgk < Root::kGridNegligibleBelow - kAheadReach, t.Ig < Root::kGridNegligibleCurrent));
        ahead.law.IgModel = ahead.law.E = splat(0.0, Vgk);
        if (any(ahead.gridRead))
            root.template gridModel<false>(ownLaw, Vgk, ahead.gridRead, ahead.law.IgModel, ahead.law.E);
        ahead.held = negate(Mask {});
    }

    void load() noexcept
    {
        const Root* roots[kLanes];
        for (int i = 0; i < kLanes; ++i)
            roots[i] = &stages[i]->root;
        ownLaw = Root::lawOf<V>(roots);

        for (int i = 0; i < kLanes; ++i)
        {
            const auto k = stages[i]->linear();
            setLane(driveShare, i, k.driveShare);
            setLane(gridShare, i, k.gridShare);
            setLane(plateBias, i, k.plateBias);
            setLane(outputShare, i, k.outputShare);
            setLane(cathodeShare, i, k.cathodeShare);
            setLane(couplingShare, i, k.couplingShare);
            setLane(loadShare, i, k.loadShare);
            setLane(Rg, i, k.Rg);
            setLane(Rp, i, k.Rp);
            setLane(Rk, i, k.Rk);

            const auto state = stages[i]->getState();
            setLane(zg, i, state.gridCap[0]);
            setLane(zo, i, state.outputCap[0]);
            setLane(zk, i, state.cathodeCap[0]);
            setLane(previous.zg, i, state.gridCap[1]);
            setLane(previous.zo, i, state.outputCap[1]);
            setLane(previous.zk, i, state.cathodeCap[1]);
            setLane(Ip, i, state.root.history[0][0]);
            setLane(Ig, i, state.root.history[0][1]);
            setLane(Ip1, i, state.root.history[1][0]);
            setLane(Ig1, i, state.root.history[1][1]);
            setLane(Ip2, i, state.root.history[2][0]);
            setLane(Ig2, i, state.root.history[2][1]);
            setLane(tx, i, state.root.tangent.x);
            setLane(ty, i, state.root.tangent.y);
            setLane(Kpx, i, state.root.tangent.Kpx);
            setLane(Kpy, i, state.root.tangent.Kpy);
            setLane(Kgx, i, state.root.tangent.Kgx);
            setLane(Kgy, i, state.root.tangent.Kgy);
            setLane(Vg, i, state.root.gridVoltage);
            setLane(Vp, i, state.root.plateVoltage);
            setLane(Vk, i, state.root.cathodeVoltage);
            setLane(lastInput, i, state.input);
        }
    }

    // everything a sample carries to the next
    struct Carried
    {
        V zg, zo, zk, pzg, pzo, pzk, Ip, Ig, Ip1, Ig1, Ip2, Ig2, tx, ty, Kpx, Kpy, Kgx, Kgy, Vg, Vp, Vk, lastInput,
            solves, updates, gridEvaluations, anew;
        Ahead ahead;
    };
    Carried carried() const noexcept
    {
        Carried c { zg,          zo,        zk,     previous.zg, previous.zo,
                    previous.zk, Ip,        Ig,     Ip1,         Ig1,
                    Ip2,         Ig2,       tx,     ty,          Kpx,
                    Kpy,         Kgx,       Kgy,    Vg,          Vp,
                    Vk,          lastInput, solves, updates,     gridEvaluations,
                    anew,        ahead };
        return c;
    }
    void restore(const Carried& c, Mask active) noexcept
    {
        auto keep = [&](V& now, V before) { now = select(active, now, before); };
        keep(zg, c.zg), keep(zo, c.zo), keep(zk, c.zk);
        keep(previous.zg, c.pzg), keep(previous.zo, c.pzo), keep(previous.zk, c.pzk);
        keep(Ip, c.Ip), keep(Ig, c.Ig), keep(Ip1, c.Ip1), keep(Ig1, c.Ig1), keep(Ip2, c.Ip2), keep(Ig2, c.Ig2);
        keep(tx, c.tx), keep(ty, c.ty), keep(Kpx, c.Kpx), keep(Kpy, c.Kpy), keep(Kgx, c.Kgx), keep(Kgy, c.Kgy);
        keep(Vg, c.Vg), keep(Vp, c.Vp), keep(Vk, c.Vk), keep(lastInput, c.lastInput), keep(solves, c.solves);
        keep(updates, c.updates), keep(gridEvaluations, c.gridEvaluations), keep(anew, c.anew);
        keep(ahead.Vgk, c.ahead.Vgk), keep(ahead.Vpk, c.ahead.Vpk);
        keep(ahead.law.IpModel, c.ahead.law.IpModel), keep(ahead.law.A, c.ahead.law.A),
            keep(ahead.law.B, c.ahead.law.B);
        keep(ahead.law.IgModel, c.ahead.law.IgModel), keep(ahead.law.E, c.ahead.law.E);
        auto keepMask = [&](Mask& now, Mask before) { now = either(both(active, now), both(negate(active), before)); };
        keepMask(ahead.plateOn, c.ahead.plateOn), keepMask(ahead.gridRead, c.ahead.gridRead);
        keepMask(ahead.held, c.ahead.held);
    }

    CommonCathode* stages[kLanes];
    Law ownLaw;

    V driveShare {}, gridShare {}, plateBias {}, outputShare {}, cathodeShare {}, couplingShare {}, loadShare {};
    V Rg {}, Rp {}, Rk {};

    V zg {}, zo {}, zk {};
    struct Previous
    {
        V zg {}, zo {}, zk {};
    } previous;
    V Ip {}, Ig {}, Ip1 {}, Ig1 {}, Ip2 {}, Ig2 {};
    V tx {}, ty {}, Kpx {}, Kpy {}, Kgx {}, Kgy {};
    V Vg {}, Vp {}, Vk {};
    V lastInput {};

    V solves {}, updates {}, gridEvaluations {}, anew {};
    Mask aheadLanes = negate(Mask {});
};
} // namespace bassdi
