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

    // The first half of a sample: the ports' waves from the states and the grid drive, and the
    // guess that starts Newton's iteration. Step the returned solve (Newton::step) until done.
    Newton begin(V input) noexcept
    {
        Newton n;
        auto& s = n.s;
        s.bg = driveShare * input + gridShare * zg;
        s.bp = plateBias - outputShare * zo;
        s.bk = cathodeShare * zk;
        s.Rg = Rg;
        s.Rp = Rp;
        s.Rk = Rk;
        const V dx = (s.bg - s.bk) - tx, dy = (s.bp - s.bk) - ty;
        s.Ip = atLeast(0.0, Ip + Kpx * dx + Kpy * dy);
        // as TriodeRootT::begin: zero only where the reference's extrapolation is
        const V gridTrend = 3.0 * (Ig - Ig1) + Ig2;
        const V gridAlong = Ig + Kgx * dx + Kgy * dy;
        s.Ig = select(gridTrend > 0.0, select(gridAlong > 0.0, gridAlong, gridTrend), splat(0.0, gridTrend));
        s.Kpx = Kpx;
        s.Kpy = Kpy;
        s.Kgx = Kgx;
        s.Kgy = Kgy;
        return n;
    }

    // Only the lanes of `active` step this sample: the others start stopped (their currents are
    // not updated) and keep every state in finish(n, active).
    Newton begin(V input, Mask active) noexcept
    {
        Newton n = begin(input);
        n.stopped = negate(active);
        return n;
    }

    const Root& root() const noexcept { return stages[0]->root; }
    const Law& law() const noexcept { return ownLaw; }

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

    // The same for the lanes of `active` only; the others keep everything they had.
    V finish(const Newton& n, V input, Mask active) noexcept
    {
        const Carried before = carried();
        const V out = finish(n, input);
        restore(before, active);
        return out;
    }

    V step(V input) noexcept
    {
        Newton n = begin(input);
        while (! n.done())
            update(n);
        return finish(n, input);
    }

    // One sample of the lanes of `active` alone.
    V step(V input, Mask active) noexcept
    {
        Newton n = begin(input, active);
        while (! n.done())
            update(n);
        return finish(n, input, active);
    }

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
        }
        solves = updates = gridEvaluations = V {};
    }

private:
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
            solves;
    };
    Carried carried() const noexcept
    {
        return { zg, zo, zk, previous.zg, previous.zo, previous.zk, Ip, Ig, Ip1, Ig1, Ip2, Ig2,
                 tx, ty, Kpx, Kpy, Kgx, Kgy, Vg, Vp, Vk, lastInput, solves };
    }
    void restore(const Carried& c, Mask active) noexcept
    {
        auto keep = [&](V& now, V before) { now = select(active, now, before); };
        keep(zg, c.zg), keep(zo, c.zo), keep(zk, c.zk);
        keep(previous.zg, c.pzg), keep(previous.zo, c.pzo), keep(previous.zk, c.pzk);
        keep(Ip, c.Ip), keep(Ig, c.Ig), keep(Ip1, c.Ip1), keep(Ig1, c.Ig1), keep(Ip2, c.Ip2), keep(Ig2, c.Ig2);
        keep(tx, c.tx), keep(ty, c.ty), keep(Kpx, c.Kpx), keep(Kpy, c.Kpy), keep(Kgx, c.Kgx), keep(Kgy, c.Kgy);
        keep(Vg, c.Vg), keep(Vp, c.Vp), keep(Vk, c.Vk), keep(lastInput, c.lastInput), keep(solves, c.solves);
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

    V solves {}, updates {}, gridEvaluations {};
};
} // namespace bassdi
