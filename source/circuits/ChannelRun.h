#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "bassdi/LaneWidth.h"
#include "circuits/Channel.h"
#include "circuits/TubeBlock.h"

// The channel a run of samples at a time: the front, the circuits and the mix step sample by sample
// (the left and the right channel's circuits solved in lanes, as in processPair); what the tube
// needs of each sample is kept, the tube paths play the run as blocks, and their mix and the setup
// gate finish each sample. Every step sees what it would see sample by sample. Written once here
// and compiled twice: the baseline runs in ChannelBlock.cpp, the wide build's in
// ChannelBlockWide.cpp.

namespace tolvane
{
namespace block
{
constexpr int kRun = Channel::kRunLength;
static_assert(kRun <= TubeBlock<double>::kMaxRun);

using Held = Channel::RunSample;
// whether a sample's mix hears the ULTRA (0) or the ECO (1) tube path
inline bool hears(const Channel::TubeMix& mix, int which) noexcept
{
    return which == 0 ? mix.ultraHeard() : mix.ecoHeard();
}
} // namespace block
using block::hears;
using block::Held;
using block::kRun;

#if BASSDI_WIDE_LANES
// The same runs compiled for the wide build, everything they call compiled into them
// (ChannelBlockWide.cpp).
struct Channel::WideLanes
{
    static void run(Channel& channel, float* x, int n);
    static void run(Channel& left, float* xl, Channel& right, float* xr, int n);
};
#endif

// Steps 1 to 8 of a run while nothing moves (every fade at its end, every glide arrived, no setup
// change: canRest): the drive, the make-up gains and the source are constants of the run, the
// gate is open, and only the input-undo filter, the circuits and the lamp work sample by sample.
// Both channels' filters and circuits in one pair of lanes. The same arithmetic as the moving path.
// The transformer cores that run are solved together: in one channel its PASSIVE and LINE cores in
// a pair of lanes; in two, the pair of each (four lanes in the wide build).
template <int Count, bool Wide>
void Channel::runSteady(const std::array<Channel*, Count>& channels, const std::array<float*, Count>& x, int start,
                        int m, RunSample (&held)[Count][kRunLength])
{
    using V = std::conditional_t<Count == 1, double, bassdi::Lanes>;
    // a value of each channel, one per lane
    auto perChannel = [&](auto value) -> V
    {
        if constexpr (Count == 1)
            return value(*channels[0]);
        else
            return bassdi::pack(value(*channels[0]), value(*channels[1]));
    };
    V b[4], a[4], state[3];
    for (size_t k = 0; k < 4; ++k)
    {
        b[k] = perChannel([k](const Channel& ch) { return ch.undoB[k]; });
        a[k] = perChannel([k](const Channel& ch) { return ch.undoA[k]; });
    }
    for (size_t k = 0; k < 3; ++k)
        state[k] = perChannel([k](const Channel& ch) { return ch.undoState[k]; });
    const V g = perChannel([](const Channel& ch) { return ch.gains.coreDrive.gain; });
    const V passiveScale =
        perChannel([](const Channel& ch)
                   { return ch.gains.passiveLoss.gain * (1.0 / ch.gains.coreDrive.gain) * ch.passiveOutScale; });
    const V lineScale = perChannel(
        [](const Channel& ch) { return ch.gains.lineLoss.gain * (1.0 / ch.gains.coreDrive.gain) * ch.lineOutScale; });
    // in ECO only the heard source runs; outside ECO both, the unheard one at full input (the two
    // channels of a run have the same modes: sameCircuits)
    const Channel& first = *channels[0];
    const bool runPassive = ! first.eco || first.lineMode == 0;
    const bool runLine = ! first.eco || first.lineMode == 1;
    const bool line = channels[0]->lineMode == 1;

    // the reactive states of the running circuits, held in registers for the run
    std::array<V, PassiveCircuit::kStates> zp {};
    std::array<V, LineCircuit::kStates> zl {};
    for (int c = 0; c < Count; ++c)
    {
        for (int k = 0; k < PassiveCircuit::kStates; ++k)
            bassdi::setLane(zp[static_cast<size_t>(k)], c, channels[c]->passiveCircuit->state(k));
        for (int k = 0; k < LineCircuit::kStates; ++k)
            bassdi::setLane(zl[static_cast<size_t>(k)], c, channels[c]->lineCircuit->state(k));
    }

    for (int i = 0; i < m; ++i)
    {
        V u {};
        for (int c = 0; c < Count; ++c)
            bassdi::setLane(u, c, kVoltsPerUnit * static_cast<double>(x[c][start + i]));
        const V y = b[0] * u + state[0];
        state[0] = b[1] * u - a[1] * y + state[1];
        state[1] = b[2] * u - a[2] * y + state[2];
        state[2] = b[3] * u - a[3] * y;

        const V passiveVoltage = y * g, lineVoltage = -u * g;
        V p {}, l {};
        if constexpr (Count == 2)
        {
            // the folded trees around the cores, the two channels' cores solved in lanes
            auto& [left, right] = channels;
            const std::array<V, 1> sp { passiveVoltage }, sl { lineVoltage };
            if (runPassive && runLine)
            {
                const V bp = left->passiveCircuit->folded.rootWave(zp, sp),
                        bl = left->lineCircuit->folded.rootWave(zl, sl);
                if constexpr (Wide)
                    PassiveCircuit::Core::incidentLanes4(left->passiveCircuit->core, bp[0], right->passiveCircuit->core,
                                                         bp[1], left->lineCircuit->core, bl[0],
                                                         right->lineCircuit->core, bl[1]);
                else
                    PassiveCircuit::Core::incidentLanes(left->passiveCircuit->core, bp[0], right->passiveCircuit->core,
                                                        bp[1], left->lineCircuit->core, bl[0], right->lineCircuit->core,
                                                        bl[1]);
                p = left->passiveCircuit->folded.step(
                    zp, sp,
                    bassdi::pack(left->passiveCircuit->core.reflected(), right->passiveCircuit->core.reflected()));
                l = left->lineCircuit->folded.step(
                    zl, sl, bassdi::pack(left->lineCircuit->core.reflected(), right->lineCircuit->core.reflected()));
            }
            else if (runPassive)
            {
                const V bp = left->passiveCircuit->folded.rootWave(zp, sp);
                PassiveCircuit::Core::incidentLanes(left->passiveCircuit->core, bp[0], right->passiveCircuit->core,
                                                    bp[1]);
                p = left->passiveCircuit->folded.step(
                    zp, sp,
                    bassdi::pack(left->passiveCircuit->core.reflected(), right->passiveCircuit->core.reflected()));
            }
            else
            {
                const V bl = left->lineCircuit->folded.rootWave(zl, sl);
                LineCircuit::Core::incidentLanes(left->lineCircuit->core, bl[0], right->lineCircuit->core, bl[1]);
                l = left->lineCircuit->folded.step(
                    zl, sl, bassdi::pack(left->lineCircuit->core.reflected(), right->lineCircuit->core.reflected()));
            }
        }
        else if (runPassive && runLine)
        {
            // the channel's two cores side by side in a pair of lanes
            Channel& ch = *channels[0];
            const std::array<V, 1> sp { passiveVoltage }, sl { lineVoltage };
            const V bp = ch.passiveCircuit->folded.rootWave(zp, sp), bl = ch.lineCircuit->folded.rootWave(zl, sl);
            PassiveCircuit::Core::incidentLanes(ch.passiveCircuit->core, bp, ch.lineCircuit->core, bl);
            p = ch.passiveCircuit->folded.step(zp, sp, ch.passiveCircuit->core.reflected());
            l = ch.lineCircuit->folded.step(zl, sl, ch.lineCircuit->core.reflected());
        }
        else
        {
            Channel& ch = *channels[0];
            if (runPassive)
            {
                const std::array<V, 1> sp { passiveVoltage };
                ch.passiveCircuit->core.incident(ch.passiveCircuit->folded.rootWave(zp, sp));
                p = ch.passiveCircuit->folded.step(zp, sp, ch.passiveCircuit->core.reflected());
            }
            if (runLine)
            {
                const std::array<V, 1> sl { lineVoltage };
                ch.lineCircuit->core.incident(ch.lineCircuit->folded.rootWave(zl, sl));
                l = ch.lineCircuit->folded.step(zl, sl, ch.lineCircuit->core.reflected());
            }
        }
        const V out = line ? l * lineScale : p * passiveScale;

        for (int c = 0; c < Count; ++c)
        {
            Channel& ch = *channels[c];
            ch.updateMeter();
            const double o = bassdi::laneOf(out, c);
            held[c][i] = { o, ch.mod ? ch.tubeInput(o) : 0.0, ch.tubeMix(), 1.0 };
        }
    }

    for (int c = 0; c < Count; ++c)
    {
        Channel& ch = *channels[c];
        for (size_t k = 0; k < 3; ++k)
            ch.undoState[k] = bassdi::laneOf(state[k], c);
        for (int k = 0; k < PassiveCircuit::kStates; ++k)
            ch.passiveCircuit->setState(k, bassdi::laneOf(zp[static_cast<size_t>(k)], c));
        for (int k = 0; k < LineCircuit::kStates; ++k)
            ch.lineCircuit->setState(k, bassdi::laneOf(zl[static_cast<size_t>(k)], c));
    }
}

template <int Count, bool Wide>
void Channel::runBlock(const std::array<Channel*, Count>& channels, const std::array<float*, Count>& x, int n)
{
    using V = std::conditional_t<Count == 1, double, bassdi::Lanes>;

    for (int start = 0; start < n; start += kRun)
    {
        const int m = std::min(kRun, n - start);

        // a run of silence on channels at rest costs nothing: its output is the silence itself
        bool silent[Count], allResting = true, allSilent = true;
        for (int c = 0; c < Count; ++c)
        {
            silent[c] = std::all_of(x[c] + start, x[c] + start + m, [](float v) { return v == 0.0f; });
            allResting = allResting && channels[c]->isResting();
            allSilent = allSilent && silent[c];
        }
        if (allResting && allSilent)
        {
            for (int c = 0; c < Count; ++c)
                channels[c]->restFor(m);
            continue;
        }
        for (int c = 0; c < Count; ++c)
            channels[c]->resting = false;

        Held held[Count][kRun];

        // the front, the circuits and the mix; with nothing moving, the steady loop
        bool steady = true;
        for (int c = 0; c < Count; ++c)
            steady = steady && channels[c]->canRest() && ! channels[c]->exactSolvers; // the oracle plays the tree
        if constexpr (Count == 2)
            steady = steady && sameCircuits(*channels[0], *channels[1]);
        if (steady)
            runSteady<Count, Wide>(channels, x, start, m, held);
        for (int i = 0; i < m && ! steady; ++i)
        {
            double out[Count];
            if constexpr (Count == 2)
            {
                double l = static_cast<double>(x[0][start + i]), r = static_cast<double>(x[1][start + i]);
                stepStock(*channels[0], l, *channels[1], r);
                out[0] = l;
                out[1] = r;
            }
            else
            {
                Channel& ch = *channels[0];
                const Front f = ch.front(static_cast<double>(x[0][start + i]));
                double p, l;
                ch.stepCircuits(f, p, l);
                out[0] = ch.mix(f, p, l);
            }
            for (int c = 0; c < Count; ++c)
            {
                Channel& ch = *channels[c];
                const TubeMix mix = ch.tubeMix();
                ch.updateMeter();
                held[c][i] = { out[c], mix.modFade > 0.0 ? ch.tubeInput(out[c]) : 0.0, mix, ch.gate() };
            }
        }

        // the tube paths: the run of samples every channel hears goes as a block
        double raw[2][Count][kRun] = {};
        auto play = [&](int which, TubePath Channel::*path, std::unique_ptr<TubePair> Channel::*pair)
        {
            int block = 0;
            bool handled = true;
            for (int c = 0; c < Count; ++c)
                handled = handled && TubeBlock<V>::handles(channels[c]->*path) && channels[c]->*pair != nullptr;
            while (handled && block < m)
            {
                bool all = true;
                for (int c = 0; c < Count; ++c)
                    all = all && hears(held[c][block].mix, which);
                if (! all)
                    break;
                ++block;
            }
            if (block > 0)
            {
                V in[kRun], out[kRun];
                for (int i = 0; i < block; ++i)
                    for (int c = 0; c < Count; ++c)
                        bassdi::setLane(in[i], c, held[c][i].tube);
                if constexpr (Count == 1)
                {
                    // A channel's two stages as two overlapped chains: in one pair of lanes
                    // (TubeBlock's Together) they measured slower, since the first stage's chain
                    // sets the pace either way and the lanes add their bookkeeping (docs/speed.md).
                    TubeBlock<V, false> tubes(channels[0]->*path, *(channels[0]->*pair));
                    tubes.readAhead(Wide);
                    which == 0 ? tubes.ultra(in, out, block) : tubes.eco(in, out, block);
                }
                else
                {
                    // Both channels' first stages in one pair of lanes, their second stages in
                    // another, as two chains, in either build: with the first stage reading its law
                    // ahead, all four stages in four lanes (the wide build's TubeBlock Together)
                    // measured a third slower, the second stages' lanes reading their law at the
                    // estimate on every sample beside the first stages' law read ahead.
                    TubeBlock<V, false> tubes(channels[0]->*path, *(channels[0]->*pair), channels[1]->*path,
                                              *(channels[1]->*pair));
                    tubes.readAhead(Wide);
                    which == 0 ? tubes.ultra(in, out, block) : tubes.eco(in, out, block);
                }
                for (int i = 0; i < block; ++i)
                    for (int c = 0; c < Count; ++c)
                        raw[which][c][i] = bassdi::laneOf(out[i], c);
            }
            // anything else that is heard (the paths below the full plan, or channels whose fades
            // part ways) steps sample by sample
            for (int i = block; i < m; ++i)
                for (int c = 0; c < Count; ++c)
                    if (hears(held[c][i].mix, which))
                        raw[which][c][i] =
                            which == 0 ? channels[c]->tubeAt(held[c][i].tube) : channels[c]->tubeEcoAt(held[c][i].tube);
        };
        play(0, &Channel::ultraPath, &Channel::ultraTubes);
        play(1, &Channel::ecoPath, &Channel::ecoTubes);

        // the tube's post filters (with two channels in one pair of lanes), its mix and the gate
        bool quiet[Count];
        for (int c = 0; c < Count; ++c)
            quiet[c] = silent[c];
        if constexpr (Count == 2)
            postFilterInLanes(*channels[0], *channels[1], held, raw, m);
        else
            postFilterAlone(*channels[0], held, raw, m);
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < Count; ++c)
            {
                const Held& h = held[c][i];
                double y = h.out;
                if (h.mix.modFade > 0.0)
                    y = channels[c]->tubeCrossfade(y, h.mix, raw[0][c][i], raw[1][c][i]);
                y *= h.gate;
                quiet[c] = quiet[c] && std::abs(y) < kRestLevel;
                x[c][start + i] = static_cast<float>(y);
            }

        // the box's tail of silent input heard out, and the output fallen away: rest
        for (int c = 0; c < Count; ++c)
        {
            Channel& ch = *channels[c];
            ch.quietSamples = silent[c] ? ch.quietSamples + m : 0;
            ch.resting = ch.quietSamples >= ch.restAfter && quiet[c] && ch.canRest();
        }
    }
}

} // namespace tolvane
