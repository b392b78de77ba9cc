#pragma once

#include "bassdi/CommonCathode.h"
#include "bassdi/HalfbandDesign.h"
#include "bassdi/HalfbandSampler.h"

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
    static constexpr int kFirstCoefsFourTimes = 5;           // U1/D1 when the first stage runs at 4x
    static constexpr int kFirstCoefsTwoTimes = 4;            // U1/D1 when it runs at 2x
    static constexpr int kSecondCoefs = 4;                   // U2/D2
    static constexpr int kPostCoefs = 12;                    // post filter
    static constexpr double kPostTransition = 0.0232;        // post filter pass band to 0.2268 of the rate
    static constexpr double kGridScale = 10.0;               // stage input per unit passed in
    static constexpr double kInterstage = 0.12;              // divider between the two stages

    static int tubeFactor(double channelRate) { return 2.0 * channelRate < kFourTimesBelow ? 4 : 2; }
    static int firstCoefs(double channelRate) { return 2.0 * channelRate < kFourTimesBelow ? kFirstCoefsFourTimes : kFirstCoefsTwoTimes; }
    static double firstTransition(double channelRate) { return 0.25 - kPassBand / (2.0 * channelRate); }
    static double secondTransition(double channelRate) { return 0.25 - kPassBand / (4.0 * channelRate); }
};

// The samplers and the post filter of one tube path: U1/D1 between the channel rate and twice it,
// U2/D2 between twice and four times it, and the post filter at the channel rate.
struct TubePath
{
    bassdi::HalfbandUpsampler u1;
    bassdi::HalfbandDownsampler d1;
    bassdi::HalfbandUpsampler u2;
    bassdi::HalfbandDownsampler d2;
    bassdi::HalfbandLowpass post;

    void design(double channelRate)
    {
        const auto first = bassdi::HalfbandDesign::coefs(TubePlan::firstCoefs(channelRate),
                                                         TubePlan::firstTransition(channelRate));
        const auto second = bassdi::HalfbandDesign::coefs(TubePlan::kSecondCoefs, TubePlan::secondTransition(channelRate));
        u1.design(first);
        d1.design(first);
        u2.design(second);
        d2.design(second);
        post.design(bassdi::HalfbandDesign::coefs(TubePlan::kPostCoefs, TubePlan::kPostTransition));
    }

    void clear() noexcept
    {
        u1.clear();
        d1.clear();
        u2.clear();
        d2.clear();
        post.clear();
    }
};

// The two stages of one path, in one allocation.
struct TubePair
{
    bassdi::CommonCathode stage1 { bassdi::TubeMod::kStage1 };
    bassdi::CommonCathode stage2 { bassdi::TubeMod::kStage2 };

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

// One channel-rate sample through the ULTRA path: x is a tenth of the first grid's voltage, the
// result the second stage's output voltage.
inline double tubeUltraSample(TubePath& p, TubePair& t, int tubeFactor, double x) noexcept
{
    double a, b;
    p.u1.process(x, a, b);

    if (tubeFactor == 2)
    {
        const double s1 = t.stage1.process(TubePlan::kGridScale * a);
        const double s2 = t.stage1.process(TubePlan::kGridScale * b);
        return t.stage2.process(TubePlan::kInterstage * p.d1.process(s1, s2));
    }

    // First half: through U2, the first stage twice, D2. The second stage's sample for it and the
    // first stage's next sample do not depend on each other, so they are solved side by side.
    double aa, ab, ba, bb, s1, s2, wa, wb;
    p.u2.process(a, aa, ab);
    s1 = t.stage1.process(TubePlan::kGridScale * aa);
    s2 = t.stage1.process(TubePlan::kGridScale * ab);
    const double za = p.d2.process(s1, s2);
    p.u2.process(b, ba, bb);
    bassdi::CommonCathode::processPair(t.stage2, TubePlan::kInterstage * za, wa, t.stage1, TubePlan::kGridScale * ba, s1);
    s2 = t.stage1.process(TubePlan::kGridScale * bb);
    wb = t.stage2.process(TubePlan::kInterstage * p.d2.process(s1, s2));
    return p.d1.process(wa, wb);
}

// One channel-rate sample through the ECO path: the first stage at twice the channel rate, the
// second at the channel rate, with the same input filtering as ULTRA.
inline double tubeEcoSample(TubePath& p, TubePair& t, int tubeFactor, double x) noexcept
{
    double a, b;
    p.u1.process(x, a, b);

    if (tubeFactor == 4)
    {
        double aa, ab;
        p.u2.process(a, aa, ab);
        a = p.d2.process(aa, ab);
        p.u2.process(b, aa, ab);
        b = p.d2.process(aa, ab);
    }

    const double s1 = t.stage1.process(TubePlan::kGridScale * a);
    const double s2 = t.stage1.process(TubePlan::kGridScale * b);
    return t.stage2.process(TubePlan::kInterstage * p.d1.process(s1, s2));
}

// The same paths of the left and the right channel, one channel-rate sample each, in lanes: the
// samplers run per channel, the stage solves in one pair of lanes (see CommonCathode::processLanes),
// so each channel gets exactly what tubeUltraSample and tubeEcoSample give it alone.
struct TubeLanes
{
    TubePath& left;
    TubePair& leftTubes;
    TubePath& right;
    TubePair& rightTubes;

    void up(bassdi::HalfbandUpsampler TubePath::*sampler, bassdi::Lanes x, bassdi::Lanes& first,
            bassdi::Lanes& second) noexcept
    {
        double a0, b0, a1, b1;
        (left.*sampler).process(x[0], a0, b0);
        (right.*sampler).process(x[1], a1, b1);
        first = bassdi::pack(a0, a1);
        second = bassdi::pack(b0, b1);
    }

    bassdi::Lanes down(bassdi::HalfbandDownsampler TubePath::*sampler, bassdi::Lanes first, bassdi::Lanes second) noexcept
    {
        return bassdi::pack((left.*sampler).process(first[0], second[0]), (right.*sampler).process(first[1], second[1]));
    }

    bassdi::Lanes stage1(bassdi::Lanes input) noexcept
    {
        return bassdi::CommonCathode::processLanes(leftTubes.stage1, rightTubes.stage1, input);
    }

    bassdi::Lanes stage2(bassdi::Lanes input) noexcept
    {
        return bassdi::CommonCathode::processLanes(leftTubes.stage2, rightTubes.stage2, input);
    }

    bassdi::Lanes ultra(int tubeFactor, bassdi::Lanes x) noexcept
    {
        using bassdi::Lanes;
        Lanes a, b;
        up(&TubePath::u1, x, a, b);

        if (tubeFactor == 2)
        {
            const Lanes s1 = stage1(TubePlan::kGridScale * a);
            const Lanes s2 = stage1(TubePlan::kGridScale * b);
            return stage2(TubePlan::kInterstage * down(&TubePath::d1, s1, s2));
        }

        // as tubeUltraSample: the second stage's sample for the first half alongside the first
        // stage's next sample
        Lanes aa, ab, ba, bb, s1, s2, wa, wb;
        up(&TubePath::u2, a, aa, ab);
        s1 = stage1(TubePlan::kGridScale * aa);
        s2 = stage1(TubePlan::kGridScale * ab);
        const Lanes za = down(&TubePath::d2, s1, s2);
        up(&TubePath::u2, b, ba, bb);
        bassdi::CommonCathode::processLanes(leftTubes.stage2, rightTubes.stage2, TubePlan::kInterstage * za, wa,
                                            leftTubes.stage1, rightTubes.stage1, TubePlan::kGridScale * ba, s1);
        s2 = stage1(TubePlan::kGridScale * bb);
        wb = stage2(TubePlan::kInterstage * down(&TubePath::d2, s1, s2));
        return down(&TubePath::d1, wa, wb);
    }

    bassdi::Lanes eco(int tubeFactor, bassdi::Lanes x) noexcept
    {
        using bassdi::Lanes;
        Lanes a, b;
        up(&TubePath::u1, x, a, b);

        if (tubeFactor == 4)
        {
            Lanes aa, ab;
            up(&TubePath::u2, a, aa, ab);
            a = down(&TubePath::d2, aa, ab);
            up(&TubePath::u2, b, aa, ab);
            b = down(&TubePath::d2, aa, ab);
        }

        const Lanes s1 = stage1(TubePlan::kGridScale * a);
        const Lanes s2 = stage1(TubePlan::kGridScale * b);
        return stage2(TubePlan::kInterstage * down(&TubePath::d1, s1, s2));
    }
};

} // namespace tolvane
