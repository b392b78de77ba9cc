#pragma once

#include "bassdi/CommonCathode.h"
#include "bassdi/HalfbandDesign.h"
#include "bassdi/HalfbandSampler.h"

#include <algorithm>
#include <array>

// The box's tube mod as the channel runs it: two triode stages driven through halfband up- and
// down-samplers, so the harmonics they make are generated above the audio band and filtered away
// on the way back down. ULTRA runs the first stage at four (or two) times the channel rate and the
// second at half that; ECO runs each stage at half the ULTRA rate but filters the input exactly
// as ULTRA does.

namespace tolvane
{
struct TubePlan
{
    static constexpr double kPassBand = 22000.0;             // Hz, kept flat by every sampler
    static constexpr double kFourTimesBelow = 300000.0;      // Hz: twice the channel rate below this runs 4x
    static constexpr int kFirstCoefsFourTimes = 5;           // U1/D1 when the first stage runs at 4x or more
    static constexpr int kFirstCoefsTwoTimes = 4;            // U1/D1 when it runs at 2x
    static constexpr int kSecondCoefs = 4;                   // U2/D2 and every sampler above them
    static constexpr int kPostCoefs = 12;                    // post filter
    static constexpr double kPostTransition = 0.0232;        // post filter pass band to 0.2268 of the rate
    static constexpr double kGridScale = 10.0;               // stage input per unit passed in
    static constexpr double kInterstage = 0.12;              // divider between the two stages

    // Below a 22.05 kHz host the 22 kHz pass band does not fit under the channel's Nyquist
    // frequency. There the samplers keep the host's band (a quarter of the channel rate) and the
    // ULTRA first stage runs at least as fast as at a 44.1 kHz host, with as many samplers as that
    // takes; ECO runs each stage at half the ULTRA rate, as at 44.1 kHz.
    static constexpr double kFullPlanFrom = 44100.0;         // channel rate of a 22.05 kHz host
    static constexpr double kSlowestUltraStage = 352800.0;   // Hz, the ULTRA first stage at 44.1 kHz
    static constexpr int kMaxSamplers = 8;                   // up to 256x: hosts down to about 700 Hz

    // number of 2x samplers between the channel rate and the ULTRA first stage
    static int samplers(double channelRate)
    {
        if (channelRate >= kFullPlanFrom)
            return 2.0 * channelRate < kFourTimesBelow ? 2 : 1;
        int n = 2;
        while (n < kMaxSamplers && static_cast<double>(1 << n) * channelRate < kSlowestUltraStage)
            ++n;
        return n;
    }

    static int tubeFactor(double channelRate) { return 1 << samplers(channelRate); }
    static double ultraStageRate(double channelRate) { return tubeFactor(channelRate) * channelRate; }
    static double ecoStageRate(double channelRate)
    {
        return samplers(channelRate) == 1 ? ultraStageRate(channelRate) : 0.5 * ultraStageRate(channelRate);
    }

    // the band every sampler keeps flat
    static double passBand(double channelRate) { return channelRate >= kFullPlanFrom ? kPassBand : 0.25 * channelRate; }

    // sampler k runs between 2^k and 2^(k+1) times the channel rate
    static int coefs(int k, double channelRate)
    {
        if (k > 0)
            return kSecondCoefs;
        return samplers(channelRate) > 1 ? kFirstCoefsFourTimes : kFirstCoefsTwoTimes;
    }
    static double transition(int k, double channelRate)
    {
        return 0.25 - passBand(channelRate) / (static_cast<double>(2 << k) * channelRate);
    }

    static int firstCoefs(double channelRate) { return coefs(0, channelRate); }
    static double firstTransition(double channelRate) { return transition(0, channelRate); }
    static double secondTransition(double channelRate) { return transition(1, channelRate); }
};

// The samplers and the post filter of one tube path: sampler k doubles the rate from 2^k to
// 2^(k+1) times the channel rate on the way up (up[k]) and halves it on the way back (down[k]);
// U1/D1 are sampler 0, U2/D2 sampler 1. The post filter runs at the channel rate.
struct TubePath
{
    std::array<bassdi::HalfbandUpsampler, TubePlan::kMaxSamplers> up;
    std::array<bassdi::HalfbandDownsampler, TubePlan::kMaxSamplers> down;
    int samplers = 0; // in use
    bassdi::HalfbandLowpass post;

    void design(double channelRate)
    {
        samplers = TubePlan::samplers(channelRate);
        for (int k = 0; k < TubePlan::kMaxSamplers; ++k)
        {
            const auto i = static_cast<size_t>(k);
            if (k < samplers)
            {
                const auto c = bassdi::HalfbandDesign::coefs(TubePlan::coefs(k, channelRate),
                                                             TubePlan::transition(k, channelRate));
                up[i].design(c);
                down[i].design(c);
            }
            else
            {
                up[i] = {};
                down[i] = {};
            }
        }
        post.design(bassdi::HalfbandDesign::coefs(TubePlan::kPostCoefs, TubePlan::kPostTransition));
    }

    void clear() noexcept
    {
        for (auto& u : up)
            u.clear();
        for (auto& d : down)
            d.clear();
        post.clear();
    }
};

// The two stages of one path, in one allocation.
struct TubePair
{
    bassdi::CommonCathode stage1 { bassdi::TubeMod::kStage1 };
    bassdi::CommonCathode stage2 { bassdi::TubeMod::kStage2 };

    // the solvers' reference arithmetic (see TriodeRootT::exact)
    void setExact(bool on) noexcept
    {
        stage1.root.exact = on;
        stage2.root.exact = on;
    }

    // Rates and values with the capacitors discharged; the second stage runs at half the first.
    void configure(double stage1Rate)
    {
        stage1.configure(stage1Rate);
        stage2.configure(0.5 * stage1Rate);
    }

    void prepare(double stage1Rate)
    {
        stage1.prepare(stage1Rate);
        stage2.prepare(0.5 * stage1Rate);
    }

    void settle() noexcept
    {
        stage1.settle();
        stage2.settle();
    }

    struct State
    {
        bassdi::CommonCathode::State stage1, stage2;
    };

    State getState() const noexcept { return { stage1.getState(), stage2.getState() }; }
    void setState(const State& s) noexcept
    {
        stage1.setState(s.stage1);
        stage2.setState(s.stage2);
    }
};

// Below the full plan (more than two samplers): one sample at 2^k times the channel rate through
// samplers k and up. ULTRA runs the first stage above the last sampler and the second stage one
// sampler below it; ECO runs each stage one sampler lower and passes the top sampler up and
// straight back down, so its input is filtered exactly as ULTRA's.
template <bool Eco>
double tubeCascadeFrom(TubePath& p, TubePair& t, int k, double x) noexcept
{
    const auto i = static_cast<size_t>(k);
    double a, b;
    p.up[i].process(x, a, b);
    if (k + (Eco ? 2 : 1) < p.samplers)
    {
        const double ya = tubeCascadeFrom<Eco>(p, t, k + 1, a);
        const double yb = tubeCascadeFrom<Eco>(p, t, k + 1, b);
        return p.down[i].process(ya, yb);
    }
    if constexpr (Eco)
    {
        double aa, ab;
        p.up[i + 1].process(a, aa, ab);
        a = p.down[i + 1].process(aa, ab);
        p.up[i + 1].process(b, aa, ab);
        b = p.down[i + 1].process(aa, ab);
    }
    const double s1 = t.stage1.process(TubePlan::kGridScale * a);
    const double s2 = t.stage1.process(TubePlan::kGridScale * b);
    return t.stage2.process(TubePlan::kInterstage * p.down[i].process(s1, s2));
}

// One channel-rate sample through the ULTRA path: x is a tenth of the first grid's voltage, the
// result the second stage's output voltage.
inline double tubeUltraSample(TubePath& p, TubePair& t, double x) noexcept
{
    if (p.samplers > 2)
        return tubeCascadeFrom<false>(p, t, 0, x);

    double a, b;
    p.up[0].process(x, a, b);

    if (p.samplers == 1)
    {
        const double s1 = t.stage1.process(TubePlan::kGridScale * a);
        const double s2 = t.stage1.process(TubePlan::kGridScale * b);
        return t.stage2.process(TubePlan::kInterstage * p.down[0].process(s1, s2));
    }

    // First half: through U2, the first stage twice, D2. The second stage's sample for it and the
    // first stage's next sample do not depend on each other, so they are solved side by side.
    auto& u2 = p.up[1];
    auto& d2 = p.down[1];
    double aa, ab, ba, bb, s1, s2, wa, wb;
    u2.process(a, aa, ab);
    s1 = t.stage1.process(TubePlan::kGridScale * aa);
    s2 = t.stage1.process(TubePlan::kGridScale * ab);
    const double za = d2.process(s1, s2);
    u2.process(b, ba, bb);
    bassdi::CommonCathode::processPair(t.stage2, TubePlan::kInterstage * za, wa, t.stage1, TubePlan::kGridScale * ba, s1);
    s2 = t.stage1.process(TubePlan::kGridScale * bb);
    wb = t.stage2.process(TubePlan::kInterstage * d2.process(s1, s2));
    return p.down[0].process(wa, wb);
}

// One channel-rate sample through the ECO path: each stage at half its ULTRA rate (the first at
// twice the channel rate in the full plan, the second at the channel rate), with the same input
// filtering as ULTRA. With a single sampler ECO is ULTRA.
inline double tubeEcoSample(TubePath& p, TubePair& t, double x) noexcept
{
    if (p.samplers > 2)
        return tubeCascadeFrom<true>(p, t, 0, x);

    double a, b;
    p.up[0].process(x, a, b);

    if (p.samplers == 2)
    {
        auto& u2 = p.up[1];
        auto& d2 = p.down[1];
        double aa, ab;
        u2.process(a, aa, ab);
        a = d2.process(aa, ab);
        u2.process(b, aa, ab);
        b = d2.process(aa, ab);
    }

    const double s1 = t.stage1.process(TubePlan::kGridScale * a);
    const double s2 = t.stage1.process(TubePlan::kGridScale * b);
    return t.stage2.process(TubePlan::kInterstage * p.down[0].process(s1, s2));
}

// The same paths of the left and the right channel, one channel-rate sample each, in lanes: the
// samplers run per channel, the stage solves in one pair of lanes (see CommonCathode::processLanes),
// so each channel gets exactly what tubeUltraSample and tubeEcoSample give it alone. For the full
// plan only (one or two samplers); below it each channel runs alone.
struct TubeLanes
{
    TubePath& left;
    TubePair& leftTubes;
    TubePath& right;
    TubePair& rightTubes;

    static bool handles(const TubePath& l, const TubePath& r) noexcept { return l.samplers == r.samplers && l.samplers <= 2; }

    void up(size_t k, bassdi::Lanes x, bassdi::Lanes& first, bassdi::Lanes& second) noexcept
    {
        double a0, b0, a1, b1;
        left.up[k].process(x[0], a0, b0);
        right.up[k].process(x[1], a1, b1);
        first = bassdi::pack(a0, a1);
        second = bassdi::pack(b0, b1);
    }

    bassdi::Lanes down(size_t k, bassdi::Lanes first, bassdi::Lanes second) noexcept
    {
        return bassdi::pack(left.down[k].process(first[0], second[0]), right.down[k].process(first[1], second[1]));
    }

    bassdi::Lanes stage1(bassdi::Lanes input) noexcept
    {
        return bassdi::CommonCathode::processLanes(leftTubes.stage1, rightTubes.stage1, input);
    }

    bassdi::Lanes stage2(bassdi::Lanes input) noexcept
    {
        return bassdi::CommonCathode::processLanes(leftTubes.stage2, rightTubes.stage2, input);
    }

    bassdi::Lanes ultra(bassdi::Lanes x) noexcept
    {
        using bassdi::Lanes;
        Lanes a, b;
        up(0, x, a, b);

        if (left.samplers == 1)
        {
            const Lanes s1 = stage1(TubePlan::kGridScale * a);
            const Lanes s2 = stage1(TubePlan::kGridScale * b);
            return stage2(TubePlan::kInterstage * down(0, s1, s2));
        }

        // as tubeUltraSample: the second stage's sample for the first half alongside the first
        // stage's next sample
        Lanes aa, ab, ba, bb, s1, s2, wa, wb;
        up(1, a, aa, ab);
        s1 = stage1(TubePlan::kGridScale * aa);
        s2 = stage1(TubePlan::kGridScale * ab);
        const Lanes za = down(1, s1, s2);
        up(1, b, ba, bb);
        bassdi::CommonCathode::processLanes(leftTubes.stage2, rightTubes.stage2, TubePlan::kInterstage * za, wa,
                                            leftTubes.stage1, rightTubes.stage1, TubePlan::kGridScale * ba, s1);
        s2 = stage1(TubePlan::kGridScale * bb);
        wb = stage2(TubePlan::kInterstage * down(1, s1, s2));
        return down(0, wa, wb);
    }

    bassdi::Lanes eco(bassdi::Lanes x) noexcept
    {
        using bassdi::Lanes;
        Lanes a, b;
        up(0, x, a, b);

        if (left.samplers == 2)
        {
            Lanes aa, ab;
            up(1, a, aa, ab);
            a = down(1, aa, ab);
            up(1, b, aa, ab);
            b = down(1, aa, ab);
        }

        const Lanes s1 = stage1(TubePlan::kGridScale * a);
        const Lanes s2 = stage1(TubePlan::kGridScale * b);
        return stage2(TubePlan::kInterstage * down(0, s1, s2));
    }
};

} // namespace tolvane
