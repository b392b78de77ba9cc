#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bassdi/CommonCathode.h"
#include "bassdi/KorenTables.h"
#include "bassdi/StageRunner.h"

using bassdi::CommonCathode;
using bassdi::KorenTables;
using bassdi::TriodeConstants;
namespace TubeMod = bassdi::TubeMod;

namespace
{
// Koren's plate current and the grid diode, straight from their closed forms with the library's
// exp, log1p and pow: the reference the tables and the solver must agree with.
double korenPlateCurrent(const TriodeConstants& t, double vgk, double vpk)
{
    if (vpk <= 0.0)
        return 0.0;
    const double e1 = vpk / t.kp * std::log1p(std::exp(t.kp * (1.0 / t.mu + vgk / std::sqrt(t.kvb + vpk * vpk))));
    return 2.0 / t.kg1 * std::pow(e1, t.ex);
}

double gridDiodeCurrent(const TriodeConstants& t, double vgk)
{
    const double g = std::log1p(std::exp(t.gridCurrentSharpness * vgk)) / t.gridCurrentSharpness;
    return t.gridCurrentGain * std::pow(g, t.gridCurrentExponent);
}

// The DC operating point with no signal: the grid sits at ground through its leak, the coupling
// capacitor passes no DC, so Vp = B+ - Rp Ip and Vk = Rk Ip. Solved by bisection on Ip.
struct OperatingPoint
{
    double plateVoltage, plateCurrent;
};

OperatingPoint dcOperatingPoint(const CommonCathode::Values& v)
{
    double lo = 0.0, hi = v.supplyVoltage / (v.plateResistor + v.cathodeResistor);
    for (int i = 0; i < 200; ++i)
    {
        const double ip = 0.5 * (lo + hi);
        const double vk = v.cathodeResistor * ip;
        const double vp = v.supplyVoltage - v.plateResistor * ip;
        (korenPlateCurrent(v.triode, -vk, vp - vk) > ip ? lo : hi) = ip;
    }
    const double ip = 0.5 * (lo + hi);
    return { v.supplyVoltage - v.plateResistor * ip, ip };
}

struct StageCase
{
    const char* name;
    CommonCathode::Values values;
    double rate;
    double plateVoltage; // V, the circuit's design figures
    double plateCurrent; // A
    double millerCap;    // F
};

const StageCase kStages[] = {
    { "stage1", TubeMod::kStage1, 352800.0, 170.0, 0.8e-3, 1.6e-12 + 61.0 * 1.7e-12 },
    { "stage2", TubeMod::kStage2, 176400.0, 144.0, 4.8e-3, 1.6e-12 + 10.0 * 1.5e-12 },
};

double plateOf(const CommonCathode& s) { return s.root.plateVoltage; }
} // namespace

TEST(CommonCathode, MillerInputCapacitanceFromStageGain)
{
    EXPECT_NEAR(CommonCathode::inputCapacitance(TubeMod::kStage1), 1.053e-10, 1e-22);
    EXPECT_NEAR(CommonCathode::inputCapacitance(TubeMod::kStage2), 1.66e-11, 1e-22);
    for (const auto& c : kStages)
    {
        CommonCathode stage(c.values);
        stage.prepare(c.rate);
        EXPECT_DOUBLE_EQ(stage.gridCap.getCapacitanceValue(), c.millerCap) << c.name;
    }
}

TEST(CommonCathode, OperatingPointAfterPrepare)
{
    for (const auto& c : kStages)
    {
        CommonCathode stage(c.values);
        stage.prepare(c.rate);
        const auto dc = dcOperatingPoint(c.values);

        // the figures of the design, a few volts either way
        EXPECT_NEAR(plateOf(stage), c.plateVoltage, 3.0) << c.name;
        EXPECT_NEAR(stage.root.plateCurrent(), c.plateCurrent, 0.1e-3) << c.name;
        // and the exact DC solution of the same circuit, to a few hundredths of a volt (the second
        // stage's unbypassed cathode keeps a tiny, slowly dying ripple at half its rate)
        EXPECT_NEAR(plateOf(stage), dc.plateVoltage, 0.03) << c.name;
        EXPECT_NEAR(stage.root.plateCurrent(), dc.plateCurrent, 1e-6) << c.name;
        EXPECT_NEAR(stage.root.cathodeVoltage, c.values.cathodeResistor * dc.plateCurrent, 2e-3) << c.name;
        // with no signal, the output after the coupling capacitor rests at 0 V
        EXPECT_NEAR(stage.process(0.0), 0.0, 0.02) << c.name;
    }
}

TEST(CommonCathode, SecondStageHasNoCathodeBypass)
{
    CommonCathode first(TubeMod::kStage1);
    CommonCathode second(TubeMod::kStage2);
    EXPECT_TRUE(first.hasBypassCap());
    EXPECT_FALSE(second.hasBypassCap());
    EXPECT_EQ(second.cathodeCapElement.getCapacitanceValue(), CommonCathode::kNoCathodeCap);
    EXPECT_EQ(CommonCathode::kNoCathodeCap, 1e-12);

    first.prepare(352800.0);
    second.prepare(176400.0);
    // settling shrank and restored the real capacitors and left the placeholder alone
    EXPECT_EQ(first.cathodeCapElement.getCapacitanceValue(), 2.5e-5);
    EXPECT_EQ(first.outputCap.getCapacitanceValue(), 1e-7);
    EXPECT_EQ(second.cathodeCapElement.getCapacitanceValue(), 1e-12);
    EXPECT_EQ(second.outputCap.getCapacitanceValue(), 1e-6);

    // without a bypass the cathode degenerates the stage: a small step on the grid moves the cathode
    // by a follower's share of it, Rk / (Rk + (Rp + rp) / (mu + 1)), about 0.4; the bypassed one barely moves
    const double restFirst = first.root.cathodeVoltage, restSecond = second.root.cathodeVoltage;
    for (int i = 0; i < 20; ++i)
    {
        first.process(0.1);
        second.process(0.1);
    }
    EXPECT_LT(first.root.cathodeVoltage - restFirst, 0.01);
    EXPECT_GT(second.root.cathodeVoltage - restSecond, 0.03);
}

TEST(CommonCathode, SettleRunsFiveMillisecondsShrunkThenThirtyTwoSamplesThenPutsTheCapacitorsAtRest)
{
    EXPECT_EQ(CommonCathode::settleSamples(352800.0), 1828); // ceil(1764) + 64
    EXPECT_EQ(CommonCathode::settleSamples(384000.0), 1984);

    CommonCathode stage(TubeMod::kStage1);
    const auto before = stage.root.stats.solves;
    stage.prepare(352800.0);
    EXPECT_EQ(stage.root.stats.solves - before, 1828u + 32u + 16u);
}

TEST(CommonCathode, ASettledStageFedSilenceStaysSilent)
{
    // Both stages at the rates they run at: the settled stage is its own fixed point, so a silent
    // input leaves its output at rounding level for a whole second. (The unbypassed cathode's tiny
    // capacitor used to ring at half the rate for tenths of a second, millivolts at the output.)
    for (const double rate : { 384000.0, 192000.0, 96000.0 })
        for (const auto& values : { TubeMod::kStage1, TubeMod::kStage2 })
        {
            CommonCathode stage(values);
            stage.prepare(rate);
            double worst = 0.0;
            for (int i = 0; i < static_cast<int>(rate); ++i)
                worst = std::max(worst, std::abs(stage.process(0.0)));
            EXPECT_LT(worst, 1e-11) << rate; // volts, against a plate at well over 100 V
        }
}

TEST(CommonCathode, SettlingDependsOnTheRateAlone)
{
    // A stage that has played loud material and then settles lands on exactly the state of a stage
    // settled straight after preparation, so a stored copy of that state is a settled stage.
    for (const auto& c : kStages)
    {
        CommonCathode fresh(c.values), played(c.values);
        fresh.prepare(c.rate);
        played.prepare(c.rate);
        for (int i = 0; i < 5000; ++i)
            played.process(3.0 * std::sin(i * 0.01));
        played.settle();

        const auto a = fresh.getState(), b = played.getState();
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.name;
        for (int i = 0; i < 500; ++i)
        {
            const double x = 2.0 * std::sin(i * 0.03);
            ASSERT_EQ(fresh.process(x), played.process(x)) << c.name << " sample " << i;
        }
    }
}

TEST(CommonCathode, StateCopyContinuesSampleForSample)
{
    CommonCathode source(TubeMod::kStage1), copy(TubeMod::kStage1);
    source.prepare(384000.0);
    copy.prepare(384000.0);
    for (int i = 0; i < 3000; ++i)
        source.process(1.5 * std::sin(i * 0.004) + 0.3 * std::sin(i * 0.07));
    copy.setState(source.getState());
    for (int i = 0; i < 3000; ++i)
    {
        const double x = 4.0 * std::sin(i * 0.002);
        ASSERT_EQ(source.process(x), copy.process(x)) << "sample " << i;
    }
}

TEST(TriodeRoot, SolvesKorenAndGridDiodeAtEverySample)
{
    // Drive each stage hard, into grid conduction and towards cut-off, and check that the solved
    // currents satisfy the tube's equations at the port voltages they produce.
    for (const auto& c : kStages)
    {
        CommonCathode stage(c.values);
        stage.prepare(c.rate);
        const auto& t = c.values.triode;
        double worstPlate = 0.0, worstGrid = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            stage.process(8.0 * std::sin(2.0 * 3.141592653589793 * 220.0 * i / c.rate));
            const double vgk = stage.root.gridVoltage - stage.root.cathodeVoltage;
            const double vpk = stage.root.plateVoltage - stage.root.cathodeVoltage;
            worstPlate = std::max(worstPlate, std::abs(stage.root.plateCurrent() - korenPlateCurrent(t, vgk, vpk)));
            if (stage.root.gridCurrent() > 0.0)
                worstGrid = std::max(worstGrid, std::abs(stage.root.gridCurrent() - gridDiodeCurrent(t, vgk)));
        }
        EXPECT_LT(worstPlate, 1e-6) << c.name;
        EXPECT_LT(worstGrid, 1e-7) << c.name;
    }
}

TEST(TriodeRoot, GridDiodeIsSkippedBelowCutoffWhileNotConducting)
{
    // Pull the grid 5 V down: in the reference the diode's current dies away to exactly zero; the
    // fast solver sets the diode aside once its current is negligible (under 1e-14 A, with the grid
    // far below the cathode) and holds it there. From then on neither evaluates the grid while it
    // stays down, and the current stays where it was; back above the cathode the grid conducts.
    for (const bool exact : { true, false })
    {
        CommonCathode stage(TubeMod::kStage1);
        stage.root.exact = exact;
        stage.prepare(352800.0);

        for (int i = 0; i < 2000; ++i)
            stage.process(-5.0);
        if (exact)
            ASSERT_EQ(stage.root.gridCurrent(), 0.0);
        else
            ASSERT_LT(stage.root.gridCurrent(), CommonCathode::Root::kGridNegligibleCurrent);
        ASSERT_LT(stage.root.gridVoltage - stage.root.cathodeVoltage, CommonCathode::Root::kGridNegligibleBelow);

        const auto evaluations = stage.root.stats.gridEvaluations;
        const double held = stage.root.gridCurrent();
        for (int i = 0; i < 2000; ++i)
        {
            stage.process(-5.0 + 0.5 * std::sin(i * 0.01));
            ASSERT_EQ(stage.root.gridCurrent(), held) << exact;
        }
        EXPECT_EQ(stage.root.stats.gridEvaluations, evaluations) << exact;

        for (int i = 0; i < 200; ++i)
            stage.process(2.0);
        EXPECT_GT(stage.root.stats.gridEvaluations, evaluations) << exact;
        EXPECT_GT(stage.root.gridCurrent(), 1e-6) << exact;
    }
}

TEST(KorenTables, OneSetPerExponentSharedByEveryStage)
{
    const KorenTables* a = KorenTables::get(1.4);
    const KorenTables* b = KorenTables::get(1.4);
    const KorenTables* c = KorenTables::get(1.3);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->exponent, 1.4);
    EXPECT_EQ(c->exponent, 1.3);

    CommonCathode first(TubeMod::kStage1), second(TubeMod::kStage2);
    EXPECT_EQ(first.root.getTables(), a);
    EXPECT_EQ(second.root.getTables(), c);
}

TEST(KorenTables, InterpolationMatchesTheFunctionsAndTheirSlopes)
{
    const KorenTables* tables = KorenTables::get(1.4);
    ASSERT_EQ(tables->softplus.size(), 3201u);
    ASSERT_EQ(tables->power.size(), 4801u);
    EXPECT_EQ(tables->power[0], 0.0);
    EXPECT_EQ(tables->powerSlope[0], 0.0);

    double worstSoftplus = 0.0, worstLogistic = 0.0;
    for (double x = -31.99; x < 31.99; x += 0.0137)
    {
        double value, slope;
        tables->softplusAt(x, value, slope);
        worstSoftplus = std::max(worstSoftplus, std::abs(value - std::log1p(std::exp(x))));
        worstLogistic = std::max(worstLogistic, std::abs(slope - 1.0 / (1.0 + std::exp(-x))));
    }
    EXPECT_LT(worstSoftplus, 1e-8);
    EXPECT_LT(worstLogistic, 1e-5);

    double worstPower = 0.0, worstSlope = 0.0;
    for (double u = 0.05; u < 5.999; u += 0.00731)
    {
        double value, slope;
        tables->powerAt(u, value, slope);
        worstPower = std::max(worstPower, std::abs(value / std::pow(u, 2.8) - 1.0));
        worstSlope = std::max(worstSlope, std::abs(slope / (2.8 * std::pow(u, 1.8)) - 1.0));
    }
    EXPECT_LT(worstPower, 1e-9);
    EXPECT_LT(worstSlope, 1e-5);
}

TEST(KorenTables, LookUpsOutsideTheTablesReadTheEndPieces)
{
    // Lanes that are computed and then thrown away can carry any value: a NaN or a position far
    // beyond an int must read an end piece (no out-of-range conversion; the sanitizer build checks)
    // and must not disturb the lane beside it.
    const KorenTables* tables = KorenTables::get(1.4);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    double value = 0.0, slope = 0.0;
    tables->powerAt(nan, value, slope);
    EXPECT_TRUE(std::isnan(value));
    tables->softplusAt(nan, value, slope);
    EXPECT_TRUE(std::isnan(value));

    // Lanes: one lane in range, the other far off or NaN; the in-range lane reads exactly as alone.
    double alone, aloneSlope;
    tables->powerAt(2.5, alone, aloneSlope);
    for (double other : { nan, 1.0e300, -1.0e300, inf })
    {
        bassdi::Lanes v, s;
        tables->powerAt(bassdi::pack(2.5, other), v, s);
        EXPECT_EQ(v[0], alone) << other;
        EXPECT_EQ(s[0], aloneSlope) << other;
    }
}

namespace
{
// The reference solver exactly as the model describes it, written plainly: the tables read back with the
// Hermite basis functions, the grid diode with exp, log1p and two powers, the same guess, step
// limit, caps and stop tests. The stage's solver must find the same currents in the same number
// of updates; only the rounding of how it computes may differ.
struct Solution
{
    double ip, ig;
    int updates;
};

void hermiteBasis(const std::vector<double>& f, const std::vector<double>& d, double min, double step,
                  double invStep, double x, double& value, double& slope)
{
    const double position = (x - min) * invStep;
    int i = static_cast<int>(position);
    i = std::clamp(i, 0, static_cast<int>(f.size()) - 2);
    const double t = position - i, t2 = t * t, t3 = t2 * t;
    const double f0 = f[static_cast<size_t>(i)], f1 = f[static_cast<size_t>(i) + 1];
    const double m0 = step * d[static_cast<size_t>(i)], m1 = step * d[static_cast<size_t>(i) + 1];
    value = (2 * t3 - 3 * t2 + 1) * f0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * f1 + (t3 - t2) * m1;
    slope = invStep * ((6 * t2 - 6 * t) * f0 + (3 * t2 - 4 * t + 1) * m0 + (-6 * t2 + 6 * t) * f1 + (3 * t2 - 2 * t) * m1);
}

Solution literalSolve(const TriodeConstants& k, const KorenTables& tab, double bg, double bp, double bk, double Rg,
                      double Rp, double Rk, const double (&h)[3][2])
{
    double Ip = std::max(0.0, 3 * (h[0][0] - h[1][0]) + h[2][0]);
    double Ig = std::max(0.0, 3 * (h[0][1] - h[1][1]) + h[2][1]);
    int n = 0;
    while (n < 16)
    {
        ++n;
        const double Vgk = bg - bk - Rg * Ig - Rk * (Ip + Ig);
        const double Vpk = bp - bk - Rp * Ip - Rk * (Ip + Ig);
        double IpM = 0, A = 0, B = 0;
        if (Vpk > 1e-6)
        {
            const double c = 1 / std::sqrt(k.kvb + Vpk * Vpk);
            const double s = k.kp * (1 / k.mu + Vgk * c);
            double lambda = 0, sigma = 0;
            if (s >= 32)
                lambda = s, sigma = 1;
            else if (s > -32)
                hermiteBasis(tab.softplus, tab.logistic, -32, 0.02, 50, s, lambda, sigma);
            const double E1 = Vpk / k.kp * lambda;
            if (E1 > 1e-14)
            {
                const double u = std::sqrt(E1);
                double P, Q;
                if (u < 6)
                    hermiteBasis(tab.power, tab.powerSlope, 0, 0.00125, 800, u, P, Q);
                else
                    P = std::pow(E1, k.ex), Q = 2 * k.ex * P / u;
                const double kk = Q * (2 / k.kg1) / (2 * u);
                IpM = P * 2 / k.kg1;
                A = Vpk * sigma * c * kk;
                B = (lambda / k.kp - Vpk * Vpk * Vgk * sigma * c * c * c) * kk;
            }
        }
        double dIp, dIg;
        if (Vgk < -0.6 && Ig == 0)
        {
            dIp = (Ip - IpM) / (A * Rk + (Rp + Rk) * B + 1);
            dIg = 0;
        }
        else
        {
            const double w = k.gridCurrentSharpness * Vgk;
            double sp, sl;
            if (w > 30)
                sp = w, sl = 1;
            else if (w < -30)
                sp = sl = std::exp(w);
            else
                sp = std::log1p(std::exp(w)), sl = std::exp(w) / (std::exp(w) + 1);
            const double g = sp / k.gridCurrentSharpness;
            double IgM = 0, E = 0;
            if (g > 1e-30)
            {
                IgM = k.gridCurrentGain * std::pow(g, k.gridCurrentExponent);
                E = sl * k.gridCurrentGain * k.gridCurrentExponent * std::pow(g, k.gridCurrentExponent - 1);
            }
            const double f1 = Ip - IpM, f2 = Ig - IgM;
            const double J11 = 1 + A * Rk + B * (Rp + Rk), J12 = A * (Rg + Rk) + B * Rk;
            const double J21 = E * Rk, J22 = 1 + E * (Rg + Rk);
            const double det = J11 * J22 - J12 * J21;
            dIp = (J22 * f1 - J12 * f2) / det;
            dIg = (J11 * f2 - J21 * f1) / det;
        }
        dIp = std::clamp(dIp, -0.002, 0.002);
        dIg = std::clamp(dIg, -0.002, 0.002);
        Ip = std::max(0.0, Ip - dIp);
        Ig = std::max(0.0, Ig - dIg);
        if (std::abs(dIp) < 3e-7 && std::abs(dIg) < 3e-8)
            break;
    }
    return { Ip, Ig, n };
}
} // namespace

TEST(TriodeRoot, SameSolutionsAsTheModelWrittenPlainly)
{
    // Both stages, driven from rest through grid conduction and deep cut-off; every solve of the
    // reference arithmetic compared.
    for (const auto& c : kStages)
    {
        CommonCathode stage(c.values);
        stage.root.exact = true;
        stage.prepare(c.rate);
        const auto& tables = *stage.root.getTables();
        int differentCounts = 0, solves = 0;
        double worstPlate = 0.0, worstGrid = 0.0;
        for (int i = 0; i < 30000; ++i)
        {
            const double x = 12.0 * std::sin(2.0 * 3.141592653589793 * 110.0 * i / c.rate) * std::exp(-i / 20000.0);
            const auto before = stage.root.getState();
            const auto updates = stage.root.stats.updates;
            stage.process(x);
            const auto expected = literalSolve(c.values.triode, tables, stage.gridPort.wdf.b, stage.platePort.wdf.b,
                                               stage.cathodePort.wdf.b, stage.gridPort.wdf.R, stage.platePort.wdf.R,
                                               stage.cathodePort.wdf.R, before.history);
            ++solves;
            differentCounts += static_cast<int>(stage.root.stats.updates - updates) != expected.updates;
            worstPlate = std::max(worstPlate, std::abs(stage.root.plateCurrent() - expected.ip));
            worstGrid = std::max(worstGrid, std::abs(stage.root.gridCurrent() - expected.ig));
        }
        EXPECT_LT(worstPlate, 1e-12) << c.name;
        EXPECT_LT(worstGrid, 1e-13) << c.name;
        EXPECT_LE(differentCounts, solves / 1000) << c.name;
    }
}

TEST(TriodeRoot, StagesInLanesGiveExactlyWhatEachGivesAlone)
{
    // The left and right channel's copy of each stage in one pair of lanes, and both pairs side by
    // side. The drives differ so that the lanes part ways: one in grid conduction while the other
    // sits in cut-off, one needing more updates than the other. Every sample must match the stage
    // solved alone, bit for bit, with the same number of updates and grid evaluations.
    auto drive = [](int lane, int i, double rate)
    {
        const double t = i / rate;
        if (lane == 0)
            return 9.0 * std::sin(2.0 * 3.141592653589793 * 110.0 * t) * std::exp(-t * 8.0);
        return i % 4000 < 2000 ? -6.0 + 0.3 * std::sin(2.0 * 3.141592653589793 * 55.0 * t)
                               : 3.0 * std::sin(2.0 * 3.141592653589793 * 1234.0 * t);
    };

    std::vector<std::unique_ptr<CommonCathode>> alone, lanes;
    for (int k = 0; k < 4; ++k)
    {
        const auto& c = kStages[k / 2];
        alone.push_back(std::make_unique<CommonCathode>(c.values));
        lanes.push_back(std::make_unique<CommonCathode>(c.values));
        alone.back()->prepare(c.rate);
        lanes.back()->prepare(c.rate);
    }

    for (int i = 0; i < 20000; ++i)
    {
        double expected[4];
        for (int k = 0; k < 4; ++k)
            expected[k] = alone[static_cast<size_t>(k)]->process(drive(k % 2, i, kStages[k / 2].rate));
        const bassdi::Lanes in1 = bassdi::pack(drive(0, i, kStages[0].rate), drive(1, i, kStages[0].rate));
        const bassdi::Lanes in2 = bassdi::pack(drive(0, i, kStages[1].rate), drive(1, i, kStages[1].rate));
        bassdi::Lanes out1, out2;
        if (i % 3 == 0)
        {
            out1 = CommonCathode::processLanes(*lanes[0], *lanes[1], in1);
            out2 = CommonCathode::processLanes(*lanes[2], *lanes[3], in2);
        }
        else
        {
            CommonCathode::processLanes(*lanes[0], *lanes[1], in1, out1, *lanes[2], *lanes[3], in2, out2);
        }
        ASSERT_EQ(out1[0], expected[0]) << i;
        ASSERT_EQ(out1[1], expected[1]) << i;
        ASSERT_EQ(out2[0], expected[2]) << i;
        ASSERT_EQ(out2[1], expected[3]) << i;
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_EQ(lanes[static_cast<size_t>(k)]->root.plateCurrent(), alone[static_cast<size_t>(k)]->root.plateCurrent()) << k << " " << i;
            ASSERT_EQ(lanes[static_cast<size_t>(k)]->root.gridCurrent(), alone[static_cast<size_t>(k)]->root.gridCurrent()) << k << " " << i;
        }
    }
    for (int k = 0; k < 4; ++k)
    {
        const auto& x = lanes[static_cast<size_t>(k)]->root.stats;
        const auto& y = alone[static_cast<size_t>(k)]->root.stats;
        EXPECT_EQ(x.solves, y.solves) << k;
        EXPECT_EQ(x.updates, y.updates) << k;
        EXPECT_EQ(x.gridEvaluations, y.gridEvaluations) << k;
    }
    // the two lanes of a pair really did different work
    EXPECT_NE(alone[0]->root.stats.gridEvaluations, alone[1]->root.stats.gridEvaluations);
    EXPECT_NE(alone[0]->root.stats.updates, alone[1]->root.stats.updates);
}

TEST(StageRunner, PlaysWhatTheTreePlaysAndLeavesTheStageAsTheTreeWould)
{
    // The runner folds the tree's adaptors into closed form and holds the states in registers: it
    // must play what the stage's own tree plays (to rounding), and leave the stage where the tree
    // would, so the two can take turns. Reading the law one sample ahead moves the result by the
    // second-order rest of the linear step from there (bounded by kAheadBound), and must serve
    // most samples: the law is read anew where a run begins (every 200 samples here) and where
    // the estimate lands too far from where it was read (in this hard drive, into grid current
    // and cut-off, a tenth of the samples or so; on a bass line one to three in a hundred).
    struct Case
    {
        bool readAhead;
        double bound; // of the stage's peak output
    };
    for (const Case c : { Case { false, 1e-9 }, Case { true, bassdi::StageRunner<double>::kAheadBound } })
        for (const auto& values : { TubeMod::kStage1, TubeMod::kStage2 })
        {
            CommonCathode tree(values), folded(values);
            tree.prepare(384000.0);
            folded.prepare(384000.0);
            double worst = 0.0, peak = 0.0;
            for (int chunk = 0; chunk < 100; ++chunk)
            {
                bassdi::StageRunner<double> runner(folded);
                runner.readAhead(c.readAhead);
                auto input = [](int n)
                {
                    return 30.0 * std::sin(2.0 * 3.141592653589793 * 55.0 * n / 384000.0)
                               * std::exp(-3.0 * std::fmod(n / 384000.0, 0.02))
                           + 2.0 * std::sin(2.0 * 3.141592653589793 * 3100.0 * n / 384000.0);
                };
                for (int i = 0; i < 200; ++i)
                {
                    const int n = chunk * 200 + i;
                    const double x = input(n);
                    // the next input known, as the first stage's is; foreseen at the end of the run
                    const double a = tree.process(x), b = i < 199 ? runner.step(x, input(n + 1)) : runner.step(x);
                    worst = std::max(worst, std::abs(a - b));
                    peak = std::max(peak, std::abs(a));
                }
                runner.store();
            }
            const auto& stats = folded.root.stats;
            const auto settling = tree.root.stats.solves - 100u * 200u; // preparation's solves
            EXPECT_GT(peak, 1.0);
            EXPECT_LT(worst, c.bound * peak) << "reading ahead " << c.readAhead;
            const auto s = tree.getState(), f = folded.getState();
            EXPECT_NEAR(f.outputCap[0], s.outputCap[0], 1e-9 * std::abs(s.outputCap[0]));
            EXPECT_NEAR(f.root.history[0][0], s.root.history[0][0], 1e-12);
            EXPECT_EQ(stats.solves, tree.root.stats.solves);
            if (c.readAhead)
                EXPECT_LT(static_cast<double>(stats.lawsReadAnew), 0.15 * static_cast<double>(stats.solves - settling));
            else
                EXPECT_EQ(stats.lawsReadAnew, 0u);
        }
}

TEST(StageRunner, ChannelsInLanesAreEachWhatTheyAreAlone)
{
    CommonCathode left(TubeMod::kStage1), right(TubeMod::kStage1), aloneL(TubeMod::kStage1), aloneR(TubeMod::kStage1);
    for (auto* s : { &left, &right, &aloneL, &aloneR })
        s->prepare(352800.0);
    bassdi::StageRunner<bassdi::Lanes> both(left, right);
    bassdi::StageRunner<double> soloL(aloneL), soloR(aloneR);
    for (int n = 0; n < 20000; ++n)
    {
        const double t = n / 352800.0;
        const double xl = 40.0 * std::sin(2.0 * 3.141592653589793 * 41.2 * t), xr = 3.0 * std::sin(2.0 * 3.141592653589793 * 220.0 * t);
        const auto y = both.step(bassdi::pack(xl, xr));
        ASSERT_EQ(y[0], soloL.step(xl)) << n;
        ASSERT_EQ(y[1], soloR.step(xr)) << n;
    }
    both.store();
    soloL.store();
    soloR.store();
    EXPECT_EQ(left.root.stats.updates, aloneL.root.stats.updates);
    EXPECT_EQ(right.root.stats.gridEvaluations, aloneR.root.stats.gridEvaluations);
    EXPECT_NE(left.root.stats.gridEvaluations, right.root.stats.gridEvaluations);
}
