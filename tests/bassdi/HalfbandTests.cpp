#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "bassdi/HalfbandDesign.h"
#include "bassdi/HalfbandSampler.h"

using bassdi::HalfbandDesign;

namespace
{
constexpr double kPi = 3.141592653589793;

// Magnitude of the halfband 0.5 (A(z^2) + z^-1 B(z^2)) at f (cycles per sample of the fast rate),
// evaluated from the coefficients in closed form: each section is the allpass (c + z^-2) / (1 + c z^-2).
double designMagnitude(const std::vector<double>& c, double f)
{
    const std::complex<double> z = std::polar(1.0, 2.0 * kPi * f);
    const std::complex<double> zz = 1.0 / (z * z);
    std::complex<double> a = 1.0, b = 1.0;
    for (size_t i = 0; i < c.size(); ++i)
        (i % 2 == 0 ? a : b) *= (c[i] + zz) / (1.0 + c[i] * zz);
    return std::abs(0.5 * (a + b / z));
}

// Amplitude of the component at f (cycles per sample) in y from `from` on, through a Hann window so
// that a strong tone elsewhere does not leak into the estimate.
double amplitudeAt(const std::vector<double>& y, size_t from, double f)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(y.size() - from);
    for (size_t n = from; n < y.size(); ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(n - from) / length);
        sum += w * y[n] * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(n));
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

double db(double gain) { return 20.0 * std::log10(gain); }
} // namespace

TEST(HalfbandDesign, OneCoefficientGoesToPathA)
{
    const auto c = HalfbandDesign::coefs(1, 0.1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_GT(c[0], 0.0);
    EXPECT_LT(c[0], 1.0);

    bassdi::HalfbandUpsampler up;
    up.design(c);
    EXPECT_EQ(up.a.count, 1);
    EXPECT_EQ(up.b.count, 0);
    EXPECT_EQ(up.a.c[0], c[0]);
}

TEST(HalfbandDesign, EvenIndicesToPathAOddToPathB)
{
    const auto c = HalfbandDesign::coefs(5, 0.25 - 22000.0 / 176400.0);
    ASSERT_EQ(c.size(), 5u);
    bassdi::HalfbandDownsampler down;
    down.design(c);
    ASSERT_EQ(down.a.count, 3);
    ASSERT_EQ(down.b.count, 2);
    EXPECT_EQ(down.a.c[0], c[0]);
    EXPECT_EQ(down.a.c[1], c[2]);
    EXPECT_EQ(down.a.c[2], c[4]);
    EXPECT_EQ(down.b.c[0], c[1]);
    EXPECT_EQ(down.b.c[1], c[3]);
    // coefficients of an elliptic halfband rise through (0, 1)
    for (size_t i = 1; i < c.size(); ++i)
        EXPECT_GT(c[i], c[i - 1]);
}

TEST(HalfbandDesign, EllipticResponseOfTheRatePlanDesigns)
{
    // Every design of the rate plan: flat pass band up to 0.25 - transition, and deep rejection
    // from 0.25 + transition on, read from the coefficients in closed form.
    struct Case
    {
        int count;
        double transition;
        double stopDb;
    };
    const Case cases[] = {
        { 5, 0.25 - 22000.0 / 176400.0, 95.0 }, // U1 at 44.1 kHz
        { 5, 0.25 - 22000.0 / 192000.0, 95.0 }, // U1 at 48 kHz
        { 4, 0.25 - 22000.0 / 352800.0, 95.0 }, // U2 at 44.1 kHz, U1 at 88.2 kHz
        { 4, 0.25 - 22000.0 / 384000.0, 95.0 }, // U2 at 48 kHz, U1 at 96 kHz
        { 12, 0.0232, 120.0 },                  // post filter
    };
    for (const auto& c : cases)
    {
        const auto coefs = HalfbandDesign::coefs(c.count, c.transition);
        double passWorst = 0.0, stopWorst = -1000.0;
        for (int k = 0; k <= 1000; ++k)
        {
            passWorst = std::max(passWorst, std::abs(db(designMagnitude(coefs, (0.25 - c.transition) * k / 1000.0))));
            stopWorst = std::max(stopWorst, db(designMagnitude(coefs, 0.25 + c.transition + (0.25 - c.transition) * k / 1000.0)));
        }
        EXPECT_LT(passWorst, 1e-6) << c.count << " " << c.transition;
        EXPECT_LT(stopWorst, -c.stopDb) << c.count << " " << c.transition;
        // and the transition is where the design puts it: half power at a quarter of the rate
        EXPECT_NEAR(designMagnitude(coefs, 0.25), std::sqrt(0.5), 1e-9);
    }
}

TEST(HalfbandSampler, UpThenDownSettlesToAConstant)
{
    for (const auto& [count, transition] : { std::pair { 5, 0.12528 }, std::pair { 4, 0.18764 }, std::pair { 1, 0.1 } })
    {
        const auto c = HalfbandDesign::coefs(count, transition);
        bassdi::HalfbandUpsampler up;
        bassdi::HalfbandDownsampler down;
        up.design(c);
        down.design(c);
        double y = 0.0, a, b;
        for (int i = 0; i < 2000; ++i)
        {
            up.process(0.7, a, b);
            y = down.process(a, b);
        }
        EXPECT_NEAR(y, 0.7, 1e-12) << count;
        EXPECT_NEAR(a, 0.7, 1e-12) << count;
        EXPECT_NEAR(b, 0.7, 1e-12) << count;
    }
}

TEST(HalfbandSampler, UpsamplerRejectsTheImageAndKeepsTheTone)
{
    // 48 kHz host: U1 doubles 96 kHz to 192 kHz with its pass band to 22 kHz.
    const double rate = 96000.0;
    const auto c = HalfbandDesign::coefs(5, 0.25 - 22000.0 / (2.0 * rate));
    for (const double f : { 100.0, 5000.0, 21000.0 })
    {
        bassdi::HalfbandUpsampler up;
        up.design(c);
        std::vector<double> y;
        for (int n = 0; n < 40000; ++n)
        {
            double a, b;
            up.process(std::sin(2.0 * kPi * f * n / rate), a, b);
            y.push_back(a);
            y.push_back(b);
        }
        EXPECT_NEAR(db(amplitudeAt(y, 4000, f / (2.0 * rate))), 0.0, 1e-4) << f;
        EXPECT_LT(db(amplitudeAt(y, 4000, (rate - f) / (2.0 * rate))), -95.0) << f;
    }
}

TEST(HalfbandSampler, PostFilterFlatToItsEdgeAndDeepBeyondItsTransition)
{
    // Measured with sines through the running filter at a 96 kHz channel rate: flat to
    // 0.2268 of the rate (21.8 kHz), at least 100 dB down from 0.2732 of it (26.2 kHz) on.
    const auto c = HalfbandDesign::coefs(12, 0.0232);
    auto gainAt = [&](double f)
    {
        bassdi::HalfbandLowpass post;
        post.design(c);
        std::vector<double> y;
        for (int n = 0; n < 30000; ++n)
            y.push_back(post.process(std::sin(2.0 * kPi * f * n)));
        return db(amplitudeAt(y, 5000, f));
    };
    for (const double f : { 0.001, 0.05, 0.1, 0.15, 0.2, 0.22, 0.2268 })
        EXPECT_NEAR(gainAt(f), 0.0, 1e-3) << f;
    for (const double f : { 0.2732, 0.28, 0.3, 0.35, 0.4, 0.45, 0.49 })
        EXPECT_LT(gainAt(f), -100.0) << f;
}

TEST(HalfbandSampler, PostFilterRunsGiveWhatItGivesSampleBySample)
{
    // Runs of every length around the pipeline's depth, one after another on the same filter, bit
    // for bit as the filter stepped sample by sample; the tube paths' design (twelve coefficients)
    // and one with unequal paths, which runs sample by sample.
    for (const int coefs : { 12, 11 })
    {
        const auto c = HalfbandDesign::coefs(coefs, 0.0232);
        bassdi::HalfbandLowpass bySample, inRuns;
        bySample.design(c);
        inRuns.design(c);
        int n = 0;
        for (const int length : { 1, 5, 6, 7, 32, 2, 13, 6, 100, 3 })
        {
            std::vector<double> x(static_cast<size_t>(length));
            for (double& v : x)
            {
                v = std::sin(0.37 * n) + 0.25 * std::sin(2.9 * (n * n % 101));
                ++n;
            }
            std::vector<double> expected;
            for (const double v : x)
                expected.push_back(bySample.process(v));
            inRuns.processRun<6>(x.data(), length);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(x[i], expected[i]) << coefs << " coefficients, run of " << length << ", sample " << i;
        }
    }
}

TEST(HalfbandSampler, TwoChannelsPostFilterRunsGiveWhatEachGivesAlone)
{
    // The left and the right channel's filters in a pair of lanes, runs one after another, bit for
    // bit as each filter stepped alone. A run the lanes refuse (shorter than the pipeline, longer
    // than kMaxRun, or a design of unequal paths) must leave both filters untouched: the caller then
    // steps it sample by sample, and the samples after it still match.
    for (const int coefs : { 12, 11 })
    {
        const auto c = HalfbandDesign::coefs(coefs, 0.0232);
        bassdi::HalfbandLowpass leftAlone, rightAlone, left, right;
        for (auto* f : { &leftAlone, &rightAlone, &left, &right })
            f->design(c);
        int n = 0, inLanes = 0;
        for (const int length : { 1, 5, 6, 7, 32, 2, 64, 65, 13, 6, 100, 3 })
        {
            std::vector<double> l(static_cast<size_t>(length)), r(l.size());
            for (size_t i = 0; i < l.size(); ++i, ++n)
            {
                l[i] = std::sin(0.37 * n) + 0.25 * std::sin(2.9 * (n * n % 101));
                r[i] = 0.8 * std::cos(0.21 * n) - 0.3 * std::sin(1.7 * (n * n % 89));
            }
            std::vector<double> expectedL, expectedR;
            for (size_t i = 0; i < l.size(); ++i)
            {
                expectedL.push_back(leftAlone.process(l[i]));
                expectedR.push_back(rightAlone.process(r[i]));
            }
            if (bassdi::HalfbandLowpass::processRuns<6>(left, right, l.data(), r.data(), length))
                ++inLanes;
            else
                for (size_t i = 0; i < l.size(); ++i)
                {
                    l[i] = left.process(l[i]);
                    r[i] = right.process(r[i]);
                }
            for (size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_EQ(l[i], expectedL[i]) << coefs << " coefficients, run of " << length << ", sample " << i;
                ASSERT_EQ(r[i], expectedR[i]) << coefs << " coefficients, run of " << length << ", sample " << i;
            }
        }
        // the runs of 6 to 64 samples go in lanes with the tube paths' design, none with the other
        EXPECT_EQ(inLanes, coefs == 12 ? 6 : 0) << coefs;
    }
}

TEST(HalfbandSampler, SamplersHeldForARunStepExactlyAsTheSamplers)
{
    // The tube paths' first sampler (five coefficients: three sections in path A, two in B) held
    // for runs, up and down, against the samplers themselves; a design it does not hold is refused.
    const auto c = HalfbandDesign::coefs(5, 0.05);
    using Up = bassdi::SamplerHeld<bassdi::HalfbandUpsampler, 3, 2>;
    using Down = bassdi::SamplerHeld<bassdi::HalfbandDownsampler, 3, 2>;
    bassdi::HalfbandUpsampler up, heldUp;
    bassdi::HalfbandDownsampler down, heldDown;
    up.design(c), heldUp.design(c), down.design(c), heldDown.design(c);
    ASSERT_TRUE(Up::fits(heldUp));
    ASSERT_TRUE(Down::fits(heldDown));
    int n = 0;
    for (const int length : { 1, 7, 32 })
    {
        Up u(heldUp);
        Down d(heldDown);
        for (int i = 0; i < length; ++i, ++n)
        {
            const double x = std::sin(0.21 * n) + 0.5 * std::sin(1.7 * n);
            double a = 0.0, b = 0.0, heldA = 0.0, heldB = 0.0;
            up.process(x, a, b);
            u.process(x, heldA, heldB);
            ASSERT_EQ(heldA, a) << n;
            ASSERT_EQ(heldB, b) << n;
            ASSERT_EQ(d.process(a, x), down.process(a, x)) << n;
        }
        u.store(heldUp);
        d.store(heldDown);
    }
    bassdi::HalfbandUpsampler other;
    other.design(HalfbandDesign::coefs(4, 0.05));
    EXPECT_FALSE(Up::fits(other));
}
