#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "ChannelProbe.h"
#include "PreparedChannel.h"
#include "circuits/Channel.h"
#include "circuits/TubeCalibration.h"

using namespace tolvane;

namespace
{
using orva::test::preparedChannel;

double sine(double f, int n, double rate) { return std::sin(2.0 * std::numbers::pi * f * n / rate); }

// Complex amplitude of the f component of y[from..], Hann-windowed.
std::complex<double> componentAt(const std::vector<double>& y, size_t from, double f, double rate)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(y.size() - from);
    for (size_t n = from; n < y.size(); ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / length);
        sum += w * y[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
        weights += w;
    }
    return 2.0 * sum / weights;
}

double db(double x) { return 20.0 * std::log10(x); }

// 100 Hz at -40 dBFS through a channel: level of the output relative to the input, in dB.
double lowLevelGainDb(Channel& ch, double rate)
{
    const int length = static_cast<int>(1.0 * rate);
    std::vector<double> y(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
        y[static_cast<size_t>(n)] = ch.processSample(0.01 * sine(100.0, n, rate));
    return db(std::abs(componentAt(y, static_cast<size_t>(length / 2), 100.0, rate)) / 0.01);
}

bool sameStages(const TubePair& a, const TubePair::State& b)
{
    const auto s = a.getState();
    return std::memcmp(&s, &b, sizeof s) == 0;
}
} // namespace

TEST(ChannelTube, RatePlanOfTheTubePaths)
{
    struct Row
    {
        double channelRate;
        bool postFilter;
        int tubeFactor;
        double ultra1, ultra2, eco1, eco2;
        int firstCoefs;
    };
    const Row rows[] = {
        { 88200, true, 4, 352800, 176400, 176400, 88200, 5 },    // 44.1 kHz host
        { 96000, true, 4, 384000, 192000, 192000, 96000, 5 },    // 48 kHz
        { 176400, true, 2, 352800, 176400, 352800, 176400, 4 },  // 88.2 kHz
        { 192000, true, 2, 384000, 192000, 384000, 192000, 4 },  // 96 kHz
        { 176400, false, 2, 352800, 176400, 352800, 176400, 4 }, // 176.4 kHz: no block oversampler
        { 192000, false, 2, 384000, 192000, 384000, 192000, 4 }, // 192 kHz
    };
    for (const auto& r : rows)
    {
        Channel ch;
        ch.prepare({ r.channelRate, r.postFilter });
        const ChannelProbe probe { ch };
        EXPECT_EQ(probe.tubeFactor(), r.tubeFactor) << r.channelRate;
        EXPECT_EQ(ch.hasPostFilter(), r.postFilter) << r.channelRate;
        EXPECT_EQ(ch.ultraStages().stage1.getRate(), r.ultra1) << r.channelRate;
        EXPECT_EQ(ch.ultraStages().stage2.getRate(), r.ultra2) << r.channelRate;
        EXPECT_EQ(ch.ecoStages().stage1.getRate(), r.eco1) << r.channelRate;
        EXPECT_EQ(ch.ecoStages().stage2.getRate(), r.eco2) << r.channelRate;
        EXPECT_EQ(probe.ultraPath().up[0].a.count + probe.ultraPath().up[0].b.count, r.firstCoefs) << r.channelRate;
        EXPECT_EQ(probe.ecoPath().up[0].a.count + probe.ecoPath().up[0].b.count, r.firstCoefs) << r.channelRate;
        EXPECT_EQ(probe.ultraGain(), TubeCalibration::get(r.channelRate).ultraGain);
        EXPECT_EQ(probe.ecoGain(), TubeCalibration::get(r.channelRate).ecoGain);
    }
}

TEST(ChannelTube, AtTwiceTheHostRateAbove88kUltraAndEcoAreOneFunction)
{
    for (const double rate : { 176400.0, 192000.0 })
    {
        auto ch = preparedChannel(rate, false, true, 0.5);
        for (int n = 0; n < 20000; ++n)
        {
            const double x = 0.8 * sine(55.0, n, rate) + 0.1 * sine(1700.0, n, rate);
            ASSERT_EQ(ch->tubeAt(x), ch->tubeEcoAt(x)) << rate << " sample " << n;
        }
    }
}

TEST(ChannelTube, DriveZeroLowLevelComesOutAtItsInputLevelInBothQualities)
{
    for (const double rate : { 88200.0, 96000.0, 192000.0 })
    {
        auto ultra = preparedChannel(rate, false, true, 0.0);
        auto eco = preparedChannel(rate, true, true, 0.0);
        auto stock = preparedChannel(rate, false, false, 0.0);
        const double u = lowLevelGainDb(*ultra, rate), e = lowLevelGainDb(*eco, rate), s = lowLevelGainDb(*stock, rate);
        EXPECT_NEAR(u, 0.0, 0.1) << rate;
        EXPECT_NEAR(e, 0.0, 0.1) << rate;
        // the tube is normalised to unity at low level: MOD on differs from STOCK by its 0.08 dB make-up
        EXPECT_NEAR(u - s, 0.08, 0.01) << rate;
        // and switching quality does not move the level
        EXPECT_NEAR(u, e, 0.005) << rate;
    }
}

TEST(ChannelTube, ModOnAfterALongTimeOffStartsAtTheOperatingPoint)
{
    const double rate = 96000.0;
    for (const bool eco : { false, true })
    {
        auto ch = preparedChannel(rate, eco, true, 0.5);
        const ChannelProbe probe { *ch };
        const auto& calibration = probe.calibration();
        const auto& settled = eco ? calibration.eco.stages : calibration.ultra.stages;
        const auto& tubes = eco ? ch->ecoStages() : ch->ultraStages();

        // Half a second of loud MOD stops the stages mid-swing; then MOD off and a second of
        // silence; then MOD on: the path is back at its settled state before its first sample.
        for (int n = 0; n < static_cast<int>(0.5 * rate); ++n)
            ch->processSample(0.5 * sine(55.0, n, rate));
        ch->setMod(false);
        for (int n = 0; n < static_cast<int>(rate); ++n)
            ch->processSample(0.0);
        ASSERT_FALSE(sameStages(tubes, settled));
        ch->setMod(true);
        EXPECT_TRUE(sameStages(tubes, settled)) << (eco ? "ECO" : "ULTRA");

        // Silence in: no thump out, not in the fade and not after it.
        double worst = 0.0;
        for (int n = 0; n < static_cast<int>(0.05 * rate); ++n)
            worst = std::max(worst, std::abs(ch->processSample(0.0)));
        EXPECT_LT(worst, 1e-4) << (eco ? "ECO" : "ULTRA");
    }

    // With a signal, the first 10 ms stay within the signal's own level.
    auto ch = preparedChannel(rate, false, false, 0.5);
    for (int n = 0; n < static_cast<int>(rate); ++n)
        ch->processSample(0.0);
    ch->setMod(true);
    double peak = 0.0;
    for (int n = 0; n < static_cast<int>(0.01 * rate); ++n)
        peak = std::max(peak, std::abs(ch->processSample(0.2 * sine(80.0, n, rate))));
    EXPECT_LT(peak, 0.2 * 1.2);

    // A stage left where it stopped (not settled) would have thumped: the test can see one.
    auto unsettled = preparedChannel(rate, false, false, 0.5);
    unsettled->setMod(true);
    // and then the stages put back where a long idle time might have left them: capacitors
    // discharged, far from bias
    ChannelProbe::ultraTubes(*unsettled).configure(tolvane::TubePlan::ultraStageRate(rate));
    double thump = 0.0;
    for (int n = 0; n < static_cast<int>(0.05 * rate); ++n)
        thump = std::max(thump, std::abs(unsettled->processSample(0.0)));
    EXPECT_GT(thump, 0.01);
}

TEST(ChannelTube, EcoToUltraSettlesUltraThenCrossfadesAndSwitchingBackResetsNothing)
{
    const double rate = 96000.0;
    auto ch = preparedChannel(rate, true, true, 0.5);
    const ChannelProbe probe { *ch };
    for (int n = 0; n < 20000; ++n)
        ch->processSample(0.3 * sine(55.0, n, rate));
    ASSERT_EQ(probe.ecoFade(), 1.0);

    // ECO fully on: ULTRA has been idle; switching settles it before it is heard
    ch->setEco(false);
    EXPECT_TRUE(sameStages(ch->ultraStages(), probe.calibration().ultra.stages));

    // then a 15 ms crossfade, linear in its position
    const int fade = static_cast<int>(std::ceil(0.015 * rate));
    for (int n = 0; n < fade / 2; ++n)
        ch->processSample(0.3 * sine(55.0, n, rate));
    EXPECT_NEAR(probe.ecoFade(), 1.0 - (fade / 2) / (0.015 * rate), 1e-9);

    // back to ECO halfway: neither path is reset, both keep playing from where they are
    const auto ecoBefore = ch->ecoStages().getState();
    const auto ultraBefore = ch->ultraStages().getState();
    const auto ecoPathBefore = probe.ecoPath();
    ch->setEco(true);
    EXPECT_TRUE(sameStages(ch->ecoStages(), ecoBefore));
    EXPECT_TRUE(sameStages(ch->ultraStages(), ultraBefore));
    EXPECT_EQ(std::memcmp(&probe.ecoPath(), &ecoPathBefore, sizeof ecoPathBefore), 0);
    EXPECT_FALSE(sameStages(ch->ecoStages(), probe.calibration().eco.stages));

    for (int n = 0; n < fade; ++n)
        ch->processSample(0.3 * sine(55.0, n, rate));
    EXPECT_EQ(probe.ecoFade(), 1.0);
}

TEST(ChannelTube, ResetStateReturnsTheTubeToItsSettledPoint)
{
    // After playing, a reset channel plays exactly what a freshly prepared one plays.
    const double rate = 88200.0;
    auto played = preparedChannel(rate, false, true, 0.7);
    auto fresh = preparedChannel(rate, false, true, 0.7);
    for (int n = 0; n < 30000; ++n)
        played->processSample(0.5 * sine(41.2, n, rate));
    played->resetState();
    for (int n = 0; n < 20000; ++n)
    {
        const double x = 0.4 * sine(61.7, n, rate);
        ASSERT_EQ(played->processSample(x), fresh->processSample(x)) << "sample " << n;
    }
}

TEST(ChannelTube, WithoutThePostFilterTheTubeOutputIsNotFiltered)
{
    // At 176.4 and 192 kHz host rates there is no block oversampler to clean up after the tube, and
    // the post filter is off: the channel's output then carries what the tube path makes above
    // 0.2732 of the rate, which the post filter would remove by 100 dB.
    const double rate = 192000.0;
    auto on = preparedChannel(rate, false, true, 1.0, true);
    auto off = preparedChannel(rate, false, true, 1.0, false);
    const int length = static_cast<int>(0.5 * rate);
    std::vector<double> a(static_cast<size_t>(length)), b(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        const double x = 0.5 * sine(6000.0, n, rate) + 0.5 * sine(7100.0, n, rate);
        a[static_cast<size_t>(n)] = on->processSample(x);
        b[static_cast<size_t>(n)] = off->processSample(x);
    }
    // 8 x 7100 Hz = 56.8 kHz, above the post filter's stop band edge of 52.5 kHz at this rate
    const double withFilter = std::abs(componentAt(a, static_cast<size_t>(length / 2), 56800.0, rate));
    const double without = std::abs(componentAt(b, static_cast<size_t>(length / 2), 56800.0, rate));
    EXPECT_GT(without, 1e-4);
    EXPECT_LT(withFilter, without * 1e-4);
}
