#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "bassdi/MagnetizingInductor.h"

using namespace bassdi;
using namespace bassdi::wdft;

namespace
{
constexpr double kL0 = 900.0, kFluxScale = 0.12, kAlpha = 1.5, kH = 5.0e-5;

// The core alone, driven through a resistance: Vs - R - L_m.
struct DrivenCore
{
    explicit DrivenCore(double rate, double resistance = 5000.0, double hysteresis = kH) : source(resistance)
    {
        core.setCore(kL0, kFluxScale, kAlpha, hysteresis);
        core.prepare(rate);
    }

    double step(double volts)
    {
        source.setVoltage(volts);
        core.incident(source.reflected());
        source.incident(core.reflected());
        return core.voltage;
    }

    ResistiveVoltageSourceT<double> source;
    MagnetizingInductorT<double, ResistiveVoltageSourceT<double>> core { source };
};

// The same core law solved by bisection instead of Newton's method: the residual
// v + R i(phi(v)) - a only ever rises with v (the hysteresis band never outweighs 1 / L0), so
// bisection finds the root without a derivative or a starting point.
struct BisectionCore
{
    double period;
    double flux = 0.0, voltage = 0.0, reversal = 0.0;
    int direction = 1;

    double current(double phi, int s, double q) const
    {
        double i = phi / kL0 * (1.0 + std::pow(std::abs(phi / kFluxScale), kAlpha));
        if (q > 1e-12)
        {
            const double c = std::clamp(phi, -q, q);
            i += s * kH * (q * q - c * c) / q;
        }
        return i;
    }

    double residual(double v, double a, double r) const
    {
        const double phi = flux + period / 2.0 * (voltage + v);
        const int s = phi > flux ? 1 : (phi < flux ? -1 : direction);
        const double q = (phi != flux && s != direction) ? std::abs(flux) : reversal;
        return v + r * current(phi, s, q) - a;
    }

    double step(double a, double r)
    {
        double lo = -1.0, hi = 1.0;
        while (residual(lo, a, r) > 0.0)
            lo *= 2.0;
        while (residual(hi, a, r) < 0.0)
            hi *= 2.0;
        for (int k = 0; k < 200 && hi - lo > 1e-15 * (std::abs(lo) + 1.0); ++k)
        {
            const double mid = 0.5 * (lo + hi);
            (residual(mid, a, r) < 0.0 ? lo : hi) = mid;
        }
        const double v = 0.5 * (lo + hi);
        const double phi = flux + period / 2.0 * (voltage + v);
        const int newDirection = phi > flux ? 1 : (phi < flux ? -1 : direction);
        if (newDirection != direction)
        {
            reversal = std::abs(flux);
            direction = -direction;
        }
        else
        {
            reversal = std::max(reversal, std::abs(phi));
        }
        flux = phi;
        voltage = v;
        return v;
    }
};

double sine(double amplitude, double f, int n, double rate)
{
    return amplitude * std::sin(2.0 * std::numbers::pi * f * n / rate);
}

TEST(MagnetizingInductor, NewtonFindsTheSameFluxAsBisectionDeepInSaturation)
{
    // 40 Hz at 150 V through 5 kohm drives the flux to about 0.5 V s, four times the saturation scale
    constexpr double rate = 96000.0;
    DrivenCore core(rate);
    BisectionCore reference { 1.0 / rate };

    double peakFlux = 0.0;
    for (int n = 0; n < static_cast<int>(0.2 * rate); ++n)
    {
        const double vs = sine(150.0, 40.0, n + 1, rate);
        const double v = core.step(vs);
        // the voltage source's reflected wave is its EMF, and its port resistance is 5 kohm
        reference.step(vs, 5000.0);
        ASSERT_NEAR(v, reference.voltage, 1e-9 * (std::abs(v) + 1.0)) << "sample " << n;
        ASSERT_NEAR(core.core.flux, reference.flux, 1e-12) << "sample " << n;
        ASSERT_EQ(core.core.direction, reference.direction) << "sample " << n;
        ASSERT_NEAR(core.core.reversalFlux, reference.reversal, 1e-12) << "sample " << n;
        peakFlux = std::max(peakFlux, std::abs(core.core.flux));
    }
    EXPECT_GT(peakFlux, 3.0 * kFluxScale);

    // never more than the cap, and mostly far fewer
    const double mean = static_cast<double>(core.core.updateCount) / static_cast<double>(core.core.solveCount);
    EXPECT_LE(mean, 4.0);
    EXPECT_GE(mean, 1.0);
}

TEST(MagnetizingInductor, TwoCoresSolvedInLockstepGiveExactlyWhatEachGivesAlone)
{
    // the lockstep only overlaps the work: each core keeps its own updates and stop test
    constexpr double rate = 96000.0;
    DrivenCore aloneA(rate), aloneB(rate, 300.0), pairA(rate), pairB(rate, 300.0);
    for (int n = 0; n < 20000; ++n)
    {
        const double x = sine(200.0, 41.2, n, rate), y = sine(0.3, 1234.0, n, rate) + sine(50.0, 60.0, n, rate);
        aloneA.step(x);
        aloneB.step(y);
        pairA.source.setVoltage(x);
        pairB.source.setVoltage(y);
        decltype(pairA.core)::incidentPair(pairA.core, pairA.source.reflected(), pairB.core, pairB.source.reflected());
        pairA.source.incident(pairA.core.reflected());
        pairB.source.incident(pairB.core.reflected());
        ASSERT_EQ(pairA.core.voltage, aloneA.core.voltage) << n;
        ASSERT_EQ(pairB.core.voltage, aloneB.core.voltage) << n;
        ASSERT_EQ(pairA.core.reversalFlux, aloneA.core.reversalFlux) << n;
        ASSERT_EQ(pairB.core.direction, aloneB.core.direction) << n;
    }
    EXPECT_EQ(pairA.core.updateCount, aloneA.core.updateCount);
    EXPECT_EQ(pairB.core.updateCount, aloneB.core.updateCount);
    EXPECT_NE(aloneA.core.updateCount, aloneB.core.updateCount); // the two did need different work
}

TEST(MagnetizingInductor, CoresInLanesGiveExactlyWhatEachGivesAlone)
{
    // Two lanes (the left and right channel's core), and two pairs of lanes side by side: the
    // lanes need different numbers of updates, and a lane that has stopped must not move again.
    constexpr double rate = 96000.0;
    constexpr int kCores = 4;
    const double resistance[kCores] = { 5000.0, 5000.0, 300.0, 300.0 };
    std::vector<std::unique_ptr<DrivenCore>> alone, lanes;
    for (int c = 0; c < kCores; ++c)
    {
        alone.push_back(std::make_unique<DrivenCore>(rate, resistance[c]));
        lanes.push_back(std::make_unique<DrivenCore>(rate, resistance[c]));
    }
    auto drive = [&](int c, int n)
    {
        switch (c)
        {
            case 0: return sine(200.0, 41.2, n, rate);
            case 1: return sine(0.3, 1234.0, n, rate) + sine(50.0, 60.0, n, rate);
            case 2: return n % 3000 < 1500 ? sine(120.0, 55.0, n, rate) : 0.0;
            default: return sine(2.0, 110.0, n, rate);
        }
    };
    for (int n = 0; n < 20000; ++n)
    {
        for (int c = 0; c < kCores; ++c)
        {
            alone[static_cast<size_t>(c)]->step(drive(c, n));
            lanes[static_cast<size_t>(c)]->source.setVoltage(drive(c, n));
        }
        auto& a = *lanes[0];
        auto& b = *lanes[1];
        auto& c = *lanes[2];
        auto& d = *lanes[3];
        using Core = decltype(a.core);
        if (n % 2 == 0)
        {
            Core::incidentLanes(a.core, a.source.reflected(), b.core, b.source.reflected());
            Core::incidentLanes(c.core, c.source.reflected(), d.core, d.source.reflected());
        }
        else
        {
            Core::incidentLanes(a.core, a.source.reflected(), b.core, b.source.reflected(), c.core,
                                c.source.reflected(), d.core, d.source.reflected());
        }
        for (auto* core : { &a, &b, &c, &d })
            core->source.incident(core->core.reflected());
        for (int k = 0; k < kCores; ++k)
        {
            const auto& x = lanes[static_cast<size_t>(k)]->core;
            const auto& y = alone[static_cast<size_t>(k)]->core;
            ASSERT_EQ(x.voltage, y.voltage) << "core " << k << " sample " << n;
            ASSERT_EQ(x.flux, y.flux) << "core " << k << " sample " << n;
            ASSERT_EQ(x.reversalFlux, y.reversalFlux) << "core " << k << " sample " << n;
            ASSERT_EQ(x.direction, y.direction) << "core " << k << " sample " << n;
        }
    }
    for (int k = 0; k < kCores; ++k)
        EXPECT_EQ(lanes[static_cast<size_t>(k)]->core.updateCount, alone[static_cast<size_t>(k)]->core.updateCount) << k;
    EXPECT_NE(alone[0]->core.updateCount, alone[1]->core.updateCount); // the lanes did need different work
}

TEST(MagnetizingInductor, SquareRootPowerEqualsTheGeneralPower)
{
    constexpr double rate = 48000.0;
    DrivenCore fast(rate), general(rate);
    ASSERT_TRUE(fast.core.fastExponent);
    general.core.fastExponent = false;
    for (int n = 0; n < 4800; ++n)
    {
        const double vs = sine(300.0, 30.0, n, rate);
        ASSERT_NEAR(fast.step(vs), general.step(vs), 1e-9) << n;
    }
    EXPECT_GT(std::abs(fast.core.flux), 0.0);
}

TEST(MagnetizingInductor, WithoutHysteresisASmallSignalSeesAPlain900HenryInductor)
{
    // Vs - R - L, voltage across L: the bilinear transform of sL / (R + sL), sample for sample
    constexpr double rate = 96000.0, r = 20000.0;
    DrivenCore core(rate, r, 0.0);
    const double k = 2.0 * rate;
    const double a0 = r + kL0 * k;
    const double b0 = kL0 * k / a0, b1 = -kL0 * k / a0, a1 = (r - kL0 * k) / a0;
    double x1 = 0.0, y1 = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        const double x = sine(1.0e-3, 30.0, n, rate) + (n == 100 ? 1.0e-3 : 0.0);
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x, y1 = y;
        ASSERT_NEAR(core.step(x), y, 1e-6 * 1.0e-3) << n; // the |flux|^2.5 term is below 1e-6 of the current here
    }
}

TEST(MagnetizingInductor, DirectionAndReversalFluxFollowTheTurningPointsOfASine)
{
    constexpr double rate = 48000.0, f = 50.0;
    DrivenCore core(rate);
    std::vector<double> flux { 0.0 };
    std::vector<int> direction { 1 };
    std::vector<double> reversal { 0.0 };
    const int length = static_cast<int>(0.2 * rate); // ten periods
    for (int n = 0; n < length; ++n)
    {
        core.step(sine(40.0, f, n, rate));
        flux.push_back(core.core.flux);
        direction.push_back(core.core.direction);
        reversal.push_back(core.core.reversalFlux);
    }

    int reversals = 0;
    for (size_t n = 1; n < flux.size(); ++n)
    {
        const double step = flux[n] - flux[n - 1];
        if (step != 0.0)
        {
            ASSERT_EQ(direction[n], step > 0.0 ? 1 : -1) << n;
        }
        if (direction[n] != direction[n - 1])
        {
            ++reversals;
            // a turning point: the flux of the previous sample is a local extremum
            ASSERT_GE(n, 2u);
            const double before = flux[n - 1] - flux[n - 2];
            EXPECT_LT(before * step, 0.0) << n;
            EXPECT_EQ(reversal[n], std::abs(flux[n - 1])) << n;
        }
        else
        {
            EXPECT_EQ(reversal[n], std::max(reversal[n - 1], std::abs(flux[n]))) << n;
        }
    }
    EXPECT_NEAR(reversals, 2 * 10, 1); // two turning points per period
}

TEST(MagnetizingInductor, HysteresisOpensALoopOfWidthTwoHqAtZeroFlux)
{
    // rising and falling flux cross zero with currents of +h q and -h q, q being the turning point;
    // a cosine drive gives a flux without offset, so the turning points are +-q
    constexpr double rate = 48000.0, f = 20.0;
    DrivenCore core(rate, 100.0);
    auto cosine = [&](int n) { return 8.0 * std::cos(2.0 * std::numbers::pi * f * n / rate); };
    double previousFlux = 0.0, peak = 0.0;
    std::vector<double> risingCurrents, fallingCurrents;
    for (int n = 0; n < static_cast<int>(0.5 * rate); ++n)
    {
        core.step(cosine(n));
        const double flux = core.core.flux;
        peak = std::max(peak, std::abs(flux));
        if (n > rate / f && (previousFlux < 0.0) != (flux < 0.0))
        {
            // interpolate the linear part away: what is left at zero flux is the hysteresis current
            const double linear = flux / kL0 * (1.0 + std::pow(std::abs(flux) / kFluxScale, kAlpha));
            (flux > previousFlux ? risingCurrents : fallingCurrents).push_back(core.core.current() - linear);
        }
        previousFlux = flux;
    }
    ASSERT_GE(risingCurrents.size(), 5u);
    ASSERT_GE(fallingCurrents.size(), 5u);
    for (const double i : risingCurrents)
        EXPECT_NEAR(i, kH * peak, 0.01 * kH * peak);
    for (const double i : fallingCurrents)
        EXPECT_NEAR(i, -kH * peak, 0.01 * kH * peak);
}

TEST(MagnetizingInductor, PrepareDemagnetisesAndSilenceKeepsItAtRest)
{
    DrivenCore core(48000.0);
    for (int n = 0; n < 1000; ++n)
        core.step(sine(100.0, 40.0, n, 48000.0));
    ASSERT_NE(core.core.flux, 0.0);
    core.core.prepare(96000.0);
    EXPECT_EQ(core.core.flux, 0.0);
    EXPECT_EQ(core.core.voltage, 0.0);
    EXPECT_EQ(core.core.reversalFlux, 0.0);
    EXPECT_EQ(core.core.direction, 1);
    EXPECT_DOUBLE_EQ(core.core.period, 1.0 / 96000.0);
    for (int n = 0; n < 100; ++n)
        core.step(0.0);
    EXPECT_EQ(core.core.flux, 0.0);
    EXPECT_EQ(core.core.voltage, 0.0);
    EXPECT_EQ(core.core.reversalFlux, 0.0);
}

TEST(MagnetizingInductor, ScalingTheStateScalesTheFreeResponseOfAnUnsaturatedCore)
{
    // the hysteresis term is homogeneous in flux, so below saturation the decay scales exactly
    auto decay = [](double k)
    {
        DrivenCore core(48000.0, 2000.0);
        for (int n = 0; n < 300; ++n)
            core.step(sine(1.0e-3, 60.0, n, 48000.0));
        core.core.scaleState(k);
        std::vector<double> out;
        for (int n = 0; n < 500; ++n)
            out.push_back(core.step(0.0));
        return out;
    };
    const auto one = decay(1.0), four = decay(4.0);
    for (size_t n = 0; n < one.size(); ++n)
        ASSERT_NEAR(four[n], 4.0 * one[n], 1e-5 * std::abs(one[n]) + 1e-18) << n;
}
} // namespace
