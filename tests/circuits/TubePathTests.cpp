#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "circuits/TubeBlock.h"
#include "circuits/TubeCalibration.h"
#include "circuits/TubePath.h"

using tolvane::SettledTubePath;
using tolvane::TubeCalibration;
using tolvane::TubePair;
using tolvane::TubePath;
using tolvane::TubePlan;

namespace
{
constexpr double kPi = 3.141592653589793;

// A bass-like line with a hard attack, in tenths of grid volts: loud enough to drive both stages
// into grid current and cut-off.
double loudLine(int n, double rate)
{
    const double t = n / rate;
    return 0.4 * std::sin(2.0 * kPi * 55.0 * t) * std::exp(-3.0 * std::fmod(t, 0.25))
           + 0.05 * std::sin(2.0 * kPi * 1234.5 * t);
}

struct RatePlanRow
{
    double hostRate;
    double channelRate;
    int tubeFactor;
    double ultra1, ultra2, eco1, eco2; // stage rates, Hz
    int firstCoefs;
    double firstTransition;
    double secondTransition; // 0: U2/D2 not used
};

// The rate plan: 44.1 to 192 kHz as designed, two other rates by the same rules, and the hosts
// below 22.05 kHz, where the samplers keep the host's band and the ULTRA first stage runs at least
// as fast as at 44.1 kHz.
const RatePlanRow kRatePlan[] = {
    { 8000, 16000, 32, 512000, 256000, 256000, 128000, 5, 0.125, 0.1875 },
    { 11025, 22050, 16, 352800, 176400, 176400, 88200, 5, 0.125, 0.1875 },
    { 16000, 32000, 16, 512000, 256000, 256000, 128000, 5, 0.125, 0.1875 },
    { 22050, 44100, 4, 176400, 88200, 88200, 44100, 5, 0.25 - 22000.0 / 88200.0, 0.12528 },
    { 44100, 88200, 4, 352800, 176400, 176400, 88200, 5, 0.12528, 0.18764 },
    { 48000, 96000, 4, 384000, 192000, 192000, 96000, 5, 0.13542, 0.19271 },
    { 88200, 176400, 2, 352800, 176400, 352800, 176400, 4, 0.18764, 0.0 },
    { 96000, 192000, 2, 384000, 192000, 384000, 192000, 4, 0.19271, 0.0 },
    { 176400, 176400, 2, 352800, 176400, 352800, 176400, 4, 0.18764, 0.0 },
    { 192000, 192000, 2, 384000, 192000, 384000, 192000, 4, 0.19271, 0.0 },
    { 32000, 64000, 4, 256000, 128000, 128000, 64000, 5, 0.078125, 0.16406 },
    { 64000, 128000, 4, 512000, 256000, 256000, 128000, 5, 0.16406, 0.20703 },
};
} // namespace

TEST(TubePlan, RatePlanTable)
{
    for (const auto& row : kRatePlan)
    {
        const double r = row.channelRate;
        EXPECT_EQ(TubePlan::tubeFactor(r), row.tubeFactor) << row.hostRate;
        EXPECT_EQ(TubePlan::ultraStageRate(r), row.ultra1) << row.hostRate;
        EXPECT_EQ(TubePlan::ecoStageRate(r), row.eco1) << row.hostRate;
        EXPECT_EQ(TubePlan::firstCoefs(r), row.firstCoefs) << row.hostRate;
        EXPECT_NEAR(TubePlan::firstTransition(r), row.firstTransition, 5e-6) << row.hostRate;
        if (row.secondTransition > 0.0)
        {
            EXPECT_NEAR(TubePlan::secondTransition(r), row.secondTransition, 5e-6) << row.hostRate;
        }

        TubePath path;
        path.design(r);
        EXPECT_EQ(path.up[0].a.count + path.up[0].b.count, row.firstCoefs) << row.hostRate;
        EXPECT_EQ(path.down[0].a.c, path.up[0].a.c) << row.hostRate;
        if (row.secondTransition > 0.0)
        {
            EXPECT_EQ(path.up[1].a.count + path.up[1].b.count, 4) << row.hostRate;
        }
        EXPECT_EQ(path.post.a.count + path.post.b.count, 12) << row.hostRate;
        const auto first = bassdi::HalfbandDesign::coefs(row.firstCoefs, row.firstTransition);
        EXPECT_NEAR(path.up[0].a.c[0], first[0], 1e-5) << row.hostRate;
    }
}

TEST(TubePath, TheCascadeBelowTheFullPlanComputesThePlanItself)
{
    // The cascade that runs the low host rates, given the two samplers of the full plan, plays
    // exactly what the plan's own ULTRA and ECO paths play.
    const double r = 96000.0;
    for (const bool eco : { false, true })
    {
        TubePath path, cascade;
        path.design(r);
        cascade.design(r);
        ASSERT_EQ(path.samplers, 2);
        const double stageRate = eco ? TubePlan::ecoStageRate(r) : TubePlan::ultraStageRate(r);
        auto tubes = std::make_unique<TubePair>(), cascadeTubes = std::make_unique<TubePair>();
        tubes->prepare(stageRate);
        cascadeTubes->prepare(stageRate);
        for (int n = 0; n < 20000; ++n)
        {
            const double x = 3.0 * loudLine(n, r);
            const double a = eco ? tolvane::tubeEcoSample(path, *tubes, x) : tolvane::tubeUltraSample(path, *tubes, x);
            const double b = eco ? tolvane::tubeCascadeFrom<true>(cascade, *cascadeTubes, 0, x)
                                 : tolvane::tubeCascadeFrom<false>(cascade, *cascadeTubes, 0, x);
            ASSERT_EQ(a, b) << (eco ? "ECO" : "ULTRA") << " sample " << n;
        }
    }
}

TEST(TubePath, UltraAndEcoAreOneFunctionAtTwiceTheChannelRate)
{
    for (const double r : { 176400.0, 192000.0 })
    {
        ASSERT_EQ(TubePlan::tubeFactor(r), 2);
        TubePath ultraPath, ecoPath;
        ultraPath.design(r);
        ecoPath.design(r);
        auto ultra = std::make_unique<TubePair>(), eco = std::make_unique<TubePair>();
        ultra->prepare(2.0 * r); // tubeFactor times the channel rate
        eco->prepare(2.0 * r);   // twice the channel rate
        for (int n = 0; n < 20000; ++n)
        {
            const double x = 3.0 * loudLine(n, r);
            ASSERT_EQ(tolvane::tubeUltraSample(ultraPath, *ultra, x), tolvane::tubeEcoSample(ecoPath, *eco, x))
                << r << " sample " << n;
        }
    }

    // below 150 kHz they are two different circuits that only agree at low frequencies
    const double r = 96000.0;
    TubePath ultraPath, ecoPath;
    ultraPath.design(r);
    ecoPath.design(r);
    auto ultra = std::make_unique<TubePair>(), eco = std::make_unique<TubePair>();
    ultra->prepare(4.0 * r);
    eco->prepare(2.0 * r);
    double difference = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        const double x = 3.0 * loudLine(n, r);
        difference = std::max(difference, std::abs(tolvane::tubeUltraSample(ultraPath, *ultra, x)
                                                   - tolvane::tubeEcoSample(ecoPath, *eco, x)));
    }
    EXPECT_GT(difference, 1e-3);
}

TEST(TubePath, NoFixedLatency)
{
    // An impulse on a settled path shows at the output in the same sample: the samplers and the
    // stages are causal recursions with no look-ahead and no delay line, so nothing waits.
    for (const double r : { 96000.0, 192000.0 })
    {
        const double stageRate = TubePlan::ultraStageRate(r);
        TubePath path, quiet;
        path.design(r);
        quiet.design(r);
        auto tubes = std::make_unique<TubePair>(), rest = std::make_unique<TubePair>();
        tubes->prepare(stageRate);
        rest->prepare(stageRate);
        const double response = tolvane::tubeUltraSample(path, *tubes, 0.01);
        const double silence = tolvane::tubeUltraSample(quiet, *rest, 0.0);
        double peak = std::abs(response - silence);
        for (int n = 1; n < 50; ++n)
            peak = std::max(peak, std::abs(tolvane::tubeUltraSample(path, *tubes, 0.0)
                                           - tolvane::tubeUltraSample(quiet, *rest, 0.0)));
        EXPECT_GT(std::abs(response - silence), 1e-6 * peak) << r;
    }
}

TEST(TubeCalibration, SettledPathsAreExactlyPathsSettledInPlace)
{
    // The stored settled state stands in for settling on the audio thread: a path restored from it
    // plays exactly what a path that was played, then settled and cleared in place, plays.
    const double r = 96000.0;
    const auto& calibration = TubeCalibration::get(r);

    for (const bool eco : { false, true })
    {
        const double stageRate = eco ? TubePlan::ecoStageRate(r) : TubePlan::ultraStageRate(r);
        auto step = [&](TubePath& p, TubePair& t, double x)
        { return eco ? tolvane::tubeEcoSample(p, t, x) : tolvane::tubeUltraSample(p, t, x); };

        TubePath inPlacePath, restoredPath;
        inPlacePath.design(r);
        restoredPath.design(r);
        auto inPlace = std::make_unique<TubePair>(), restored = std::make_unique<TubePair>();
        inPlace->prepare(stageRate);
        restored->configure(stageRate);

        // different histories: one plays a loud line, the other nothing at all
        for (int n = 0; n < 10000; ++n)
            inPlacePath.post.process(step(inPlacePath, *inPlace, 4.0 * loudLine(n, r)));

        inPlace->settle();
        inPlacePath.clear();
        const SettledTubePath& settled = eco ? calibration.eco : calibration.ultra;
        restoredPath = settled.path;
        restored->setState(settled.stages);

        for (int n = 0; n < 20000; ++n)
        {
            const double x = 2.0 * loudLine(n, r);
            const double a = inPlacePath.post.process(step(inPlacePath, *inPlace, x));
            const double b = restoredPath.post.process(step(restoredPath, *restored, x));
            ASSERT_EQ(a, b) << (eco ? "ECO" : "ULTRA") << " sample " << n;
        }
    }
}

TEST(TubeCalibration, OnePerRateSharedAndEqualToAFreshRun)
{
    const auto& a = TubeCalibration::get(88200.0);
    const auto& b = TubeCalibration::get(88200.0);
    const auto& c = TubeCalibration::get(96000.0);
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);

    const auto fresh = TubeCalibration::compute(88200.0);
    EXPECT_EQ(fresh->ultraGain, a.ultraGain);
    EXPECT_EQ(fresh->ultraMag100, a.ultraMag100);
    EXPECT_EQ(fresh->ecoGain, a.ecoGain);
    EXPECT_EQ(std::memcmp(&fresh->ultra.stages, &a.ultra.stages, sizeof a.ultra.stages), 0);
    EXPECT_EQ(std::memcmp(&fresh->eco.stages, &a.eco.stages, sizeof a.eco.stages), 0);
}

TEST(TubeCalibration, NormalisedPathsAreUnityAndAgreeAtLowLevel)
{
    // A quiet 100 Hz tone through each settled path, divided by its measured gain, comes out at the
    // level it had on the first grid (ten times the value passed in); ECO's normaliser makes its
    // 100 Hz response match ULTRA's.
    for (const double r : { 16000.0, 22050.0, 32000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto& cal = TubeCalibration::get(r);
        for (const bool eco : { false, true })
        {
            SettledTubePath settled = eco ? cal.eco : cal.ultra;
            auto tubes = std::make_unique<TubePair>();
            tubes->configure(eco ? TubePlan::ecoStageRate(r) : TubePlan::ultraStageRate(r));
            tubes->setState(settled.stages);
            const double gain = eco ? cal.ecoGain : cal.ultraGain;

            double peak = 0.0;
            const int total = static_cast<int>(0.5 * r);
            for (int n = 0; n < total; ++n)
            {
                const double x = 0.0002 * std::sin(2.0 * kPi * 100.0 * n / r); // 2 mV at the grid
                const double y = (eco ? tolvane::tubeEcoSample(settled.path, *tubes, x)
                                      : tolvane::tubeUltraSample(settled.path, *tubes, x))
                                 / gain;
                if (n > total / 2)
                    peak = std::max(peak, std::abs(y));
            }
            EXPECT_NEAR(20.0 * std::log10(peak / 0.002), 0.0, 0.02) << r << (eco ? " ECO" : " ULTRA");
        }
    }
}

TEST(TubePath, UltraAtFourTimesIsTheRatePlanSampleForSample)
{
    // The path as the rate plan writes it, one stage sample after the other; the product solves two
    // of them side by side and must not change a bit.
    const double r = 96000.0;
    TubePath path, plain;
    path.design(r);
    plain.design(r);
    auto tubes = std::make_unique<TubePair>(), plainTubes = std::make_unique<TubePair>();
    tubes->prepare(4.0 * r);
    plainTubes->prepare(4.0 * r);

    auto rateplan = [&](double x)
    {
        double a, b, w[2];
        plain.up[0].process(x, a, b);
        const double halves[2] = { a, b };
        for (int h = 0; h < 2; ++h)
        {
            double aa, ab;
            plain.up[1].process(halves[h], aa, ab);
            const double s1 = plainTubes->stage1.process(10.0 * aa);
            const double s2 = plainTubes->stage1.process(10.0 * ab);
            w[h] = plainTubes->stage2.process(0.12 * plain.down[1].process(s1, s2));
        }
        return plain.down[0].process(w[0], w[1]);
    };
    for (int n = 0; n < 40000; ++n)
    {
        const double x = 3.0 * loudLine(n, r);
        ASSERT_EQ(tolvane::tubeUltraSample(path, *tubes, x), rateplan(x)) << "sample " << n;
    }
    EXPECT_EQ(tubes->stage1.root.stats.updates, plainTubes->stage1.root.stats.updates);
    EXPECT_EQ(tubes->stage2.root.stats.updates, plainTubes->stage2.root.stats.updates);
}

TEST(TubeBlock, RunsPlayWhatTheSampleBySamplePathsPlay)
{
    // The block form runs the samplers over a whole run and the two stages as two chains side by
    // side, in the stages' folded linear form, the first stage reading its law one sample ahead:
    // the same paths, so the same output to the bound that reading ahead keeps, for
    // one channel and for two in lanes, in both qualities, at a 4x and a 2x rate plan. With the
    // stages together in one set of lanes (a channel's two stages in a pair, two channels' in
    // four) each lane plays exactly what its stage plays in the chains.
    for (const double r : { 96000.0, 192000.0 })
        for (const bool eco : { false, true })
        {
            const double stageRate = eco ? TubePlan::ecoStageRate(r) : TubePlan::ultraStageRate(r);
            TubePath plain, single, left, right, together, left4, right4;
            for (auto* p : { &plain, &single, &left, &right, &together, &left4, &right4 })
                p->design(r);
            std::unique_ptr<TubePair> tubes[7];
            for (auto& t : tubes)
            {
                t = std::make_unique<TubePair>();
                t->prepare(stageRate);
            }
            tolvane::TubeBlock<double> mono(single, *tubes[1]);
            tolvane::TubeBlock<bassdi::Lanes> stereo(left, *tubes[2], right, *tubes[3]);
            tolvane::TubeBlock<double, true> monoTogether(together, *tubes[4]);
            tolvane::TubeBlock<bassdi::Lanes, true> stereoTogether(left4, *tubes[5], right4, *tubes[6]);

            double worst = 0.0, peak = 0.0;
            int n = 0;
            for (const int run : { 1, 7, 32, 32, 5, 32, 2, 32, 32, 17, 32, 32, 32, 32, 32 })
            {
                double in[32], outMono[32], outTogether[32];
                bassdi::Lanes inLanes[32], outLanes[32], outFour[32];
                for (int i = 0; i < run; ++i, ++n)
                {
                    in[i] = 3.0 * loudLine(n, r);
                    inLanes[i] = bassdi::pack(in[i], 0.5 * in[i]);
                }
                eco ? mono.eco(in, outMono, run) : mono.ultra(in, outMono, run);
                eco ? stereo.eco(inLanes, outLanes, run) : stereo.ultra(inLanes, outLanes, run);
                eco ? monoTogether.eco(in, outTogether, run) : monoTogether.ultra(in, outTogether, run);
                eco ? stereoTogether.eco(inLanes, outFour, run) : stereoTogether.ultra(inLanes, outFour, run);
                for (int i = 0; i < run; ++i)
                {
                    const double expected = eco ? tolvane::tubeEcoSample(plain, *tubes[0], in[i])
                                                : tolvane::tubeUltraSample(plain, *tubes[0], in[i]);
                    worst = std::max({ worst, std::abs(outMono[i] - expected), std::abs(outLanes[i][0] - expected) });
                    peak = std::max(peak, std::abs(expected));
                    ASSERT_EQ(outLanes[i][0], outMono[i]) << "the left lane plays what the channel alone plays";
                    ASSERT_EQ(outTogether[i], outMono[i]) << "a channel's stages together play what they play apart";
                    ASSERT_EQ(outFour[i][0], outLanes[i][0]) << "four lanes play what two pairs play";
                    ASSERT_EQ(outFour[i][1], outLanes[i][1]) << "four lanes play what two pairs play";
                }
            }
            EXPECT_GT(peak, 1.0);
            // the first stage reads its law one sample ahead (see StageRunner::kAheadBound)
            EXPECT_LT(worst, bassdi::StageRunner<double>::kAheadBound * peak) << r << (eco ? " ECO" : " ULTRA");
            // read anew where each of the 15 runs begins, and on few other samples
            const auto& first = tubes[1]->stage1.root.stats;
            EXPECT_GE(first.lawsReadAnew, 15u);
            EXPECT_LT(static_cast<double>(first.lawsReadAnew), 0.1 * static_cast<double>(first.solves));
            // every stage solved as often in every form
            for (int t = 2; t < 7; ++t)
            {
                EXPECT_EQ(tubes[t]->stage1.root.stats.solves, tubes[1]->stage1.root.stats.solves) << t;
                EXPECT_EQ(tubes[t]->stage2.root.stats.solves, tubes[1]->stage2.root.stats.solves) << t;
            }
            EXPECT_EQ(tubes[4]->stage2.root.stats.updates, tubes[1]->stage2.root.stats.updates);
        }
}
