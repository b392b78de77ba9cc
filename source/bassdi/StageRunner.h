#pragma once

#include <algorithm>
#include <cstdint>

#include "bassdi/CommonCathode.h"
#include "bassdi/Lanes.h"

// Runs a common-cathode stage, or the same stage of the left and the right channel in a pair of
// lanes, for a run of samples with everything it carries from one sample to the next held in
// registers: the three capacitor states, the triode's last solutions and its tangent. The tree's
// adaptors are folded into the stage's closed-form linear part (CommonCathode::Linear) and the
// triode is solved by the fast Newton iteration of TriodeRootT. Loading and storing go through the
// stage's own elements, so a run leaves the stage exactly as if it had been stepped sample by
// sample in this arithmetic.

namespace bassdi
{
template <typename V>
class StageRunner
{
public:
    using Root = CommonCathode::Root;
    using Newton = Root::NewtonOf<V>;

    explicit StageRunner(CommonCathode& stage) requires(lanesOf(V {}) == 1) : stages { &stage, &stage } { load(); }
    StageRunner(CommonCathode& left, CommonCathode& right) requires(lanesOf(V {}) == 2) : stages { &left, &right } { load(); }

    StageRunner(const StageRunner&) = delete;
    StageRunner& operator=(const StageRunner&) = delete;

    // The first half of a sample: the ports' waves from the states and the grid drive, and the
    // guess that starts Newton's iteration. Step the returned solve (Newton::step) until done.
    Newton begin(V input) noexcept
    {
        lastInput = input;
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

    const Root& root() const noexcept { return stages[0]->root; }

    // The second half: the solved currents set the port voltages, the capacitors take their new
    // states, and the voltage across the load is the stage's output.
    V finish(const Newton& n) noexcept
    {
        const auto& s = n.s;
        const V broken = (s.bg + s.bp + s.bk) * 0.0; // a wave that is not finite breaks the solution
        const V ip = s.Ip + broken, ig = s.Ig + broken;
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
        ++solves;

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

    V step(V input) noexcept
    {
        Newton n = begin(input);
        while (! n.done())
            n.template step<false>(root());
        return finish(n);
    }

    // Writes everything back into the stage(s).
    void store() noexcept
    {
        for (int i = 0; i < lanesOf(V {}); ++i)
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
            stats.solves += solves;
            stats.updates += static_cast<std::uint64_t>(laneOf(updates, i));
            stats.gridEvaluations += static_cast<std::uint64_t>(laneOf(gridEvaluations, i));
        }
        solves = 0;
        updates = gridEvaluations = V {};
    }

private:
    void load() noexcept
    {
        const auto k = stages[0]->linear();
        driveShare = splat(k.driveShare, V {});
        gridShare = splat(k.gridShare, V {});
        plateBias = splat(k.plateBias, V {});
        outputShare = splat(k.outputShare, V {});
        cathodeShare = splat(k.cathodeShare, V {});
        couplingShare = splat(k.couplingShare, V {});
        loadShare = splat(k.loadShare, V {});
        Rg = splat(k.Rg, V {});
        Rp = splat(k.Rp, V {});
        Rk = splat(k.Rk, V {});

        for (int i = 0; i < lanesOf(V {}); ++i)
        {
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

    CommonCathode* stages[2];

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

    std::uint64_t solves = 0;
    V updates {}, gridEvaluations {};
};
} // namespace bassdi
