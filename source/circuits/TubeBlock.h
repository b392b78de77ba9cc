#pragma once

#include <algorithm>
#include <array>

#include "bassdi/StageRunner.h"
#include "circuits/TubePath.h"

// The tube paths for a run of channel samples at once, in the fast arithmetic: one channel
// (V = double) or the left and the right channel in a pair of lanes (V = Lanes). The samplers
// play the whole run, then the two stages run as two chains of solves: the second stage's solve
// for one pair of first-stage samples needs nothing of the first stage's next solve, so the two
// go side by side, and the first stage's chain alone sets the pace. Side by side means, with
// Together, in one set of lanes (a mono channel's two stages in a pair of lanes; both channels'
// two stages in four); otherwise as two chains of solves the processor overlaps. Every sampler and
// every stage sees the samples in the same order as in tubeUltraSample and tubeEcoSample.

namespace tolvane
{
// The samplers of a run: one channel's own (V = double), or both channels' copied into a pair of
// lanes for the run and stored back after it (V = Lanes).
template <typename V>
struct RunSamplers;

template <>
struct RunSamplers<double>
{
    TubePath& path;
    RunSamplers(TubePath* const (&paths)[2]) : path(*paths[0]) {}
    void up(int k, double x, double& first, double& second) noexcept { path.up[static_cast<size_t>(k)].process(x, first, second); }
    double down(int k, double first, double second) noexcept { return path.down[static_cast<size_t>(k)].process(first, second); }
    void store() noexcept {}
};

template <>
struct RunSamplers<bassdi::Lanes>
{
    static constexpr int kCount = 2; // the full plan's samplers
    TubePath& left;
    TubePath& right;
    std::array<bassdi::UpsamplerLanes, kCount> ups;
    std::array<bassdi::DownsamplerLanes, kCount> downs;

    RunSamplers(TubePath* const (&paths)[2]) : left(*paths[0]), right(*paths[1])
    {
        for (size_t k = 0; k < static_cast<size_t>(std::min(left.samplers, kCount)); ++k)
        {
            ups[k].load(left.up[k], right.up[k]);
            downs[k].load(left.down[k], right.down[k]);
        }
    }
    void up(int k, bassdi::Lanes x, bassdi::Lanes& first, bassdi::Lanes& second) noexcept
    {
        ups[static_cast<size_t>(k)].process(x, first, second);
    }
    bassdi::Lanes down(int k, bassdi::Lanes first, bassdi::Lanes second) noexcept
    {
        return downs[static_cast<size_t>(k)].process(first, second);
    }
    void store() noexcept
    {
        for (size_t k = 0; k < static_cast<size_t>(std::min(left.samplers, kCount)); ++k)
        {
            ups[k].store(left.up[k], right.up[k]);
            downs[k].store(left.down[k], right.down[k]);
        }
    }
};

// A value of every lane of V twice over: V's lanes for the first stage, then V's lanes for the second
template <typename V>
struct StagesTogether;
template <>
struct StagesTogether<double>
{
    using W = bassdi::Lanes;
    static W join(double first, double second) noexcept { return bassdi::pack(first, second); }
    static double first(W x) noexcept { return x[0]; }
    static double second(W x) noexcept { return x[1]; }
};
template <>
struct StagesTogether<bassdi::Lanes>
{
    using W = bassdi::Lanes4;
    static W join(bassdi::Lanes first, bassdi::Lanes second) noexcept { return bassdi::pack(first, second); }
    static bassdi::Lanes first(W x) noexcept { return bassdi::half(x, 0); }
    static bassdi::Lanes second(W x) noexcept { return bassdi::half(x, 1); }
};

template <typename V, bool Together = false>
class TubeBlock
{
public:
    static constexpr int kMaxRun = 32; // channel samples per run

    // Paths and stages per lane: one of each for V = double, left and right for V = Lanes.
    TubeBlock(TubePath& path, TubePair& tubes) requires(bassdi::lanesOf(V {}) == 1)
        : paths { &path, &path }, pairs { &tubes, &tubes }
    {
    }
    TubeBlock(TubePath& left, TubePair& leftTubes, TubePath& right, TubePair& rightTubes)
        requires(bassdi::lanesOf(V {}) == 2)
        : paths { &left, &right }, pairs { &leftTubes, &rightTubes }
    {
    }

    // Whether the first stage reads its triode law one sample ahead (StageRunner::readAhead): it
    // takes the law off the chain from one sample to the next at the price of more arithmetic,
    // which pays where fused multiply-adds keep that arithmetic short (the wide build) and costs
    // more than it saves without them.
    void readAhead(bool on) noexcept { firstReadsAhead = on; }

    // Whether these paths can run as a block: the full plan (one or two samplers).
    static bool handles(const TubePath& p) noexcept { return p.samplers <= 2; }

    // ULTRA: n (at most kMaxRun) channel samples in, the second stage's output voltage out.
    void ultra(const V* in, V* out, int n) noexcept
    {
        RunSamplers<V> samplers(paths);
        std::array<V, 4 * kMaxRun> x {};
        std::array<V, 2 * kMaxRun> w {};
        if (paths[0]->samplers == 1)
        {
            for (int i = 0; i < n; ++i)
                samplers.up(0, in[i], x[static_cast<size_t>(2 * i)], x[static_cast<size_t>(2 * i + 1)]);
            stages(samplers, x.data(), n, 0, out);
        }
        else
        {
            if constexpr (bassdi::lanesOf(V {}) == 1)
                upHeld(in, x.data(), n);
            else
                for (int i = 0; i < n; ++i)
                {
                    V a {}, b {};
                    samplers.up(0, in[i], a, b);
                    samplers.up(1, a, x[static_cast<size_t>(4 * i)], x[static_cast<size_t>(4 * i + 1)]);
                    samplers.up(1, b, x[static_cast<size_t>(4 * i + 2)], x[static_cast<size_t>(4 * i + 3)]);
                }
            stages(samplers, x.data(), 2 * n, 1, w.data());
            if constexpr (bassdi::lanesOf(V {}) == 1)
                downHeld(w.data(), out, n);
            else
                for (int i = 0; i < n; ++i)
                    out[i] = samplers.down(0, w[static_cast<size_t>(2 * i)], w[static_cast<size_t>(2 * i + 1)]);
        }
        samplers.store();
    }

    // ECO: the first stage at twice the channel rate, the second at the channel rate, the input
    // filtered as ULTRA's (up through the second sampler and straight back down).
    void eco(const V* in, V* out, int n) noexcept
    {
        RunSamplers<V> samplers(paths);
        std::array<V, 2 * kMaxRun> x {};
        for (int i = 0; i < n; ++i)
        {
            V a {}, b {};
            samplers.up(0, in[i], a, b);
            if (paths[0]->samplers == 2)
            {
                V aa {}, ab {};
                samplers.up(1, a, aa, ab);
                a = samplers.down(1, aa, ab);
                samplers.up(1, b, aa, ab);
                b = samplers.down(1, aa, ab);
            }
            x[static_cast<size_t>(2 * i)] = a;
            x[static_cast<size_t>(2 * i + 1)] = b;
        }
        stages(samplers, x.data(), n, 0, out);
        samplers.store();
    }

private:
    // The full plan's samplers of one channel held in registers for a run (SamplerHeld), where
    // they are its designs: sampler k's paths as its coefficients share out (even ones to path A).
    template <typename Sampler, int Coefs>
    using Held = bassdi::SamplerHeld<Sampler, (Coefs + 1) / 2, Coefs / 2>;
    using FirstUp = Held<bassdi::HalfbandUpsampler, TubePlan::kFirstCoefsFourTimes>;
    using SecondUp = Held<bassdi::HalfbandUpsampler, TubePlan::kSecondCoefs>;
    using FirstDown = Held<bassdi::HalfbandDownsampler, TubePlan::kFirstCoefsFourTimes>;

    // One channel's n inputs up through both samplers to the first stage's rate (4 n samples).
    void upHeld(const double* in, double* x, int n) noexcept
    {
        TubePath& path = *paths[0];
        auto up = [&](auto& first, auto& second)
        {
            for (int i = 0; i < n; ++i)
            {
                double a = 0.0, b = 0.0;
                first.process(in[i], a, b);
                second.process(a, x[4 * i], x[4 * i + 1]);
                second.process(b, x[4 * i + 2], x[4 * i + 3]);
            }
        };
        if (! FirstUp::fits(path.up[0]) || ! SecondUp::fits(path.up[1]))
            return up(path.up[0], path.up[1]);
        FirstUp first(path.up[0]);
        SecondUp second(path.up[1]);
        up(first, second);
        first.store(path.up[0]);
        second.store(path.up[1]);
    }

    // One channel's n outputs down from the second stage's rate (2 n samples in w).
    void downHeld(const double* w, double* out, int n) noexcept
    {
        TubePath& path = *paths[0];
        auto down = [&](auto& first)
        {
            for (int i = 0; i < n; ++i)
                out[i] = first.process(w[2 * i], w[2 * i + 1]);
        };
        if (! FirstDown::fits(path.down[0]))
            return down(path.down[0]);
        FirstDown first(path.down[0]);
        down(first);
        first.store(path.down[0]);
    }

    // The first stage over 2 m inputs (tenths of grid volts), the sampler k between the stages, the
    // second stage over the m samples it makes; its solve for pair p rides alongside the first
    // stage's solve of the pair after.
    void stages(RunSamplers<V>& samplers, const V* in, int m, int k, V* out) noexcept
    {
        if (m <= 0)
            return;
        if constexpr (Together)
            stagesTogether(samplers, in, m, k, out);
        else
            stagesOverlapped(samplers, in, m, k, out);
    }

    void stagesOverlapped(RunSamplers<V>& samplers, const V* in, int m, int k, V* out) noexcept
    {
        bassdi::StageRunner<V> first = runner(&TubePair::stage1);
        bassdi::StageRunner<V> second = runner(&TubePair::stage2);
        const bassdi::MaskOf<V> none {};
        first.readAhead(firstReadsAhead ? bassdi::negate(none) : none);
        second.readAhead(none); // the first stage's chain sets the pace
        // a pair of first-stage samples, and the second stage's sample of the pair before
        V between {};
        V drive = TubePlan::kGridScale * in[0];
        for (int p = 0; p < m; ++p)
        {
            const V odd = TubePlan::kGridScale * in[2 * p + 1];
            const V even = first.step(drive, odd);
            if (p > 0)
                out[p - 1] = second.step(TubePlan::kInterstage * between);
            drive = p + 1 < m ? TubePlan::kGridScale * in[2 * p + 2] : first.foresee(odd);
            between = samplers.down(k, even, first.step(odd, drive));
        }
        out[m - 1] = second.step(TubePlan::kInterstage * between);
        first.store();
        second.store();
    }

    // Both stages in one set of lanes: the first stage's samples that have no second-stage sample
    // beside them step the first stage's lanes alone.
    void stagesTogether(RunSamplers<V>& samplers, const V* in, int m, int k, V* out) noexcept
    {
        using Join = StagesTogether<V>;
        using W = typename Join::W;
        bassdi::StageRunner<W> both = togetherRunner();
        W lane {};
        for (int i = 0; i < bassdi::lanesOf(W {}); ++i)
            bassdi::setLane(lane, i, i);
        const auto firstOnly = lane < 0.5 * bassdi::lanesOf(W {});
        const auto secondOnly = bassdi::negate(firstOnly);
        // as apart: the first stage reads its law ahead, the second does not
        both.readAhead(firstReadsAhead ? firstOnly : decltype(firstOnly) {});
        V even {}, between {};
        for (int j = 0; j < 2 * m; ++j)
        {
            const V drive = TubePlan::kGridScale * in[j];
            // the first stage's next input is known; the second stage's is foreseen, as alone
            const bool known = j + 1 < 2 * m;
            V s;
            if (j >= 2 && j % 2 == 0)
            {
                const W x = Join::join(drive, TubePlan::kInterstage * between);
                const W ahead = both.foresee(x);
                const W y = both.step(
                    x, Join::join(known ? TubePlan::kGridScale * in[j + 1] : Join::first(ahead), Join::second(ahead)));
                s = Join::first(y);
                out[j / 2 - 1] = Join::second(y);
            }
            else
            {
                const W x = Join::join(drive, V {});
                const W ahead = both.foresee(x);
                s = Join::first(both.step(
                    x, Join::join(known ? TubePlan::kGridScale * in[j + 1] : Join::first(ahead), Join::second(ahead)),
                    firstOnly));
            }
            if (j % 2 == 0)
                even = s;
            else
                between = samplers.down(k, even, s);
        }
        out[m - 1] = Join::second(both.step(Join::join(V {}, TubePlan::kInterstage * between), secondOnly));
        both.store();
    }

    bassdi::StageRunner<typename StagesTogether<V>::W> togetherRunner() noexcept
    {
        if constexpr (bassdi::lanesOf(V {}) == 1)
            return bassdi::StageRunner<bassdi::Lanes>(pairs[0]->stage1, pairs[0]->stage2);
        else
            return bassdi::StageRunner<bassdi::Lanes4>(pairs[0]->stage1, pairs[1]->stage1, pairs[0]->stage2,
                                                       pairs[1]->stage2);
    }

    bassdi::StageRunner<V> runner(bassdi::CommonCathode TubePair::*stage) noexcept
    {
        if constexpr (bassdi::lanesOf(V {}) == 1)
            return bassdi::StageRunner<V>(pairs[0]->*stage);
        else
            return bassdi::StageRunner<V>(pairs[0]->*stage, pairs[1]->*stage);
    }

    TubePath* paths[2];
    TubePair* pairs[2];
    bool firstReadsAhead = true;
};
} // namespace tolvane
