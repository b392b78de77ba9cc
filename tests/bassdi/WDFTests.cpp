#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <vector>

#include "bassdi/WDF.h"

using namespace bassdi::wdft;

namespace
{
// The simplest root: an open circuit reflects what arrives (no current flows out of the tree).
template <typename Port>
struct OpenCircuitRoot final : RootWDF
{
    explicit OpenCircuitRoot(Port& p) : port(p) { connectToNode(&port); }
    void calcImpedance() override {}

    double process()
    {
        const double a = port.reflected();
        port.incident(a);
        return a; // v = (a + b) / 2 = a
    }

    Port& port;
};

// First-order bilinear-transform section y = (b0 x + b1 x1 - a1 y1), as a closed-form reference.
struct FirstOrder
{
    double b0, b1, a1;
    double x1 = 0.0, y1 = 0.0;
    double operator()(double x)
    {
        const double y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
    double magnitude(double f, double fs) const
    {
        const auto z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        return std::abs((b0 + b1 * z1) / (1.0 + a1 * z1));
    }
};

// H(s) = (n0 + n1 s) / (d0 + d1 s) mapped with s = K (1 - z^-1) / (1 + z^-1), K = 2 fs
FirstOrder bilinear(double n0, double n1, double d0, double d1, double fs)
{
    const double K = 2.0 * fs;
    const double a0 = d0 + d1 * K;
    return { (n0 + n1 * K) / a0, (n0 - n1 * K) / a0, (d0 - d1 * K) / a0 };
}

// Steady-state magnitude at f, from a least-squares fit of a sine and a cosine to the output.
double measuredMagnitude(const std::function<double(double)>& system, double f, double fs)
{
    const int settle = static_cast<int>(fs * 0.2), measure = static_cast<int>(fs * 0.1);
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double phase = 2.0 * std::numbers::pi * f * n / fs;
        const double y = system(std::sin(phase));
        if (n >= settle)
        {
            const double s = std::sin(phase), c = std::cos(phase);
            ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
        }
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

TEST(WDF, ResistiveDividerMatchesOhmsLaw)
{
    ResistiveVoltageSourceT<double> source(1000.0);
    ResistorT<double> load(3000.0);
    WDFParallelT<double, decltype(source), decltype(load)> node(source, load);
    OpenCircuitRoot root(node);

    source.setVoltage(2.0);
    EXPECT_NEAR(root.process(), 2.0 * 3000.0 / 4000.0, 1e-12);
    EXPECT_NEAR(load.current(), 2.0 / 4000.0, 1e-15);
    EXPECT_NEAR(node.wdf.R, 1000.0 * 3000.0 / 4000.0, 1e-9);
}

TEST(WDF, RCLowPassEqualsItsBilinearTransform)
{
    constexpr double fs = 48000.0, R = 10000.0, C = 10e-9; // corner about 1.6 kHz
    ResistiveVoltageSourceT<double> source(R);
    CapacitorT<double> cap(C);
    cap.prepare(fs);
    WDFParallelT<double, decltype(source), decltype(cap)> node(source, cap);
    OpenCircuitRoot root(node);
    auto wdfSystem = [&](double x)
    {
        source.setVoltage(x);
        return root.process();
    };

    auto reference = bilinear(1.0, 0.0, 1.0, R * C, fs);
    for (int n = 0; n < 200; ++n) // step response, sample for sample
        ASSERT_NEAR(wdfSystem(1.0), reference(1.0), 1e-12) << n;

    cap.reset();
    for (const double f : { 50.0, 1000.0, 1591.5, 10000.0 })
    {
        cap.reset();
        EXPECT_NEAR(measuredMagnitude(wdfSystem, f, fs), reference.magnitude(f, fs), 1e-9) << f << " Hz";
    }
}

TEST(WDF, RLHighPassEqualsItsBilinearTransform)
{
    // Vs - R - L with the output across the inductor: H(s) = sL / (R + sL)
    constexpr double fs = 96000.0, R = 600.0, L = 0.1;
    ResistiveVoltageSourceT<double> source(R);
    InductorT<double> coil(L);
    coil.prepare(fs);
    WDFParallelT<double, decltype(source), decltype(coil)> node(source, coil);
    OpenCircuitRoot root(node);

    auto reference = bilinear(0.0, L, R, L, fs);
    for (int n = 0; n < 300; ++n)
    {
        const double x = n == 0 ? 1.0 : std::sin(0.01 * n);
        source.setVoltage(x);
        ASSERT_NEAR(root.process(), reference(x), 1e-12) << n;
    }
}

TEST(WDF, ValueChangesPropagateUpOnlyWhenTheValueDiffersAndKeepTheWaves)
{
    ResistiveVoltageSourceT<double> source(1000.0);
    ResistorT<double> r(1000.0);
    CapacitorT<double> cap(1e-6);
    cap.prepare(48000.0);
    WDFSeriesT<double, decltype(r), decltype(cap)> branch(r, cap);
    WDFParallelT<double, decltype(source), decltype(branch)> node(source, branch);
    OpenCircuitRoot root(node);

    source.setVoltage(1.0);
    for (int n = 0; n < 100; ++n)
        root.process();
    const double capWaveBefore = cap.wdf.a;

    r.setResistanceValue(4000.0);
    EXPECT_DOUBLE_EQ(branch.wdf.R, 4000.0 + 1.0 / (2.0 * 1e-6 * 48000.0));
    EXPECT_DOUBLE_EQ(node.wdf.R, 1.0 / (1.0 / 1000.0 + 1.0 / branch.wdf.R));
    EXPECT_EQ(cap.wdf.a, capWaveBefore); // the stored charge is not touched by a value write

    // after the change the circuit settles to the same DC with no current in the capacitor; the
    // series adaptor's port orientation puts the capacitor voltage at -1 relative to the branch
    for (int n = 0; n < 48000; ++n)
        root.process();
    EXPECT_NEAR(cap.voltage(), -1.0, 1e-9);
    EXPECT_NEAR(branch.voltage(), 1.0, 1e-9);

    // the same value again recomputes nothing: a poisoned port resistance stays poisoned
    branch.wdf.R = -1.0;
    r.setResistanceValue(4000.0);
    EXPECT_EQ(branch.wdf.R, -1.0);
    r.setResistanceValue(5000.0);
    EXPECT_GT(branch.wdf.R, 5000.0);
}

TEST(WDF, ScalingReactiveStateScalesTheFreeResponse)
{
    // a charged capacitor discharging through R: scaling its state by k scales the decay by k
    auto discharge = [](double k)
    {
        ResistiveVoltageSourceT<double> source(1000.0);
        CapacitorT<double> cap(1e-6);
        cap.prepare(48000.0);
        WDFParallelT<double, decltype(source), decltype(cap)> node(source, cap);
        OpenCircuitRoot root(node);
        source.setVoltage(1.0);
        for (int n = 0; n < 20; ++n)
            root.process();
        source.setVoltage(0.0);
        cap.scaleState(k);
        std::vector<double> out;
        for (int n = 0; n < 50; ++n)
            out.push_back(root.process());
        return out;
    };
    const auto one = discharge(1.0), three = discharge(3.0);
    for (size_t n = 0; n < one.size(); ++n)
        EXPECT_NEAR(three[n], 3.0 * one[n], 1e-12) << n;
}
} // namespace
