#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "PreparedChannel.h"
#include "circuits/Channel.h"

using namespace tolvane;

namespace
{
// The processor runs the post filter below 150 kHz.
std::unique_ptr<Channel> preparedChannel(double rate, bool eco, bool mod, double drive)
{
    return orva::test::preparedChannel(rate, eco, mod, drive, rate < 150000.0);
}

// What the processor hands a channel once per block.
struct HandOver
{
    bool eco, line, mod;
    int load, pickup, cable;
    double drive;

    void apply(Channel& ch) const
    {
        ch.setEco(eco);
        ch.setLineMode(line);
        ch.requestSetup(load, pickup, cable);
        ch.setMod(mod);
        ch.updateDrive(drive);
    }
};

// A session of switching, block by block: MOD on and off, ECO and ULTRA, PASSIVE and LINE, a load
// and a pickup change, a drive sweep. From block 200 to 260 the right channel is handed MOD off
// and ULTRA while the left keeps its settings, so the two chains hear different tube paths and
// their fades run apart.
HandOver handOver(int block, bool right)
{
    HandOver h { false, false, false, 1, 0, 1, 0.5 };
    h.mod = block >= 20 && block < 330;
    h.eco = (block / 70) % 2 == 1;
    h.line = block >= 120 && block < 170;
    if (block >= 150 && block < 190)
        h.load = 2;
    if (block >= 240 && block < 280)
        h.pickup = 1;
    h.drive = block < 280 ? 0.5 : std::min(1.0, 0.5 + 0.01 * (block - 280));
    if (right && block >= 200 && block < 260)
    {
        h.mod = false;
        h.eco = false;
    }
    return h;
}

// Two different bass-like signals, one per channel, loud enough to drive the core and the grids.
double signal(int channel, int n, double rate)
{
    const double t = n / rate;
    const double f = channel == 0 ? 41.2 : 55.0;
    const double pluck = std::exp(-4.0 * std::fmod(t, channel == 0 ? 0.3 : 0.45));
    return 0.6 * pluck * std::sin(2.0 * std::numbers::pi * f * t) + 0.05 * std::sin(2.0 * std::numbers::pi * 997.0 * t);
}
} // namespace

TEST(ChannelPair, StereoLockstepGivesEachChannelExactlyWhatItGivesAlone)
{
    // Both tube plans: four times the channel rate (48 kHz host) and twice (96 kHz host).
    for (const double rate : { 96000.0, 192000.0 })
    {
        auto aloneL = preparedChannel(rate, false, false, 0.5), aloneR = preparedChannel(rate, false, false, 0.5);
        auto pairL = preparedChannel(rate, false, false, 0.5), pairR = preparedChannel(rate, false, false, 0.5);
        constexpr int kBlock = 128;
        for (int block = 0; block < 360; ++block)
        {
            handOver(block, false).apply(*aloneL);
            handOver(block, true).apply(*aloneR);
            handOver(block, false).apply(*pairL);
            handOver(block, true).apply(*pairR);
            for (int i = 0; i < kBlock; ++i)
            {
                const int n = block * kBlock + i;
                const double xl = signal(0, n, rate), xr = signal(1, n, rate);
                const double yl = aloneL->processSample(xl);
                const double yr = aloneR->processSample(xr);
                double l = xl, r = xr;
                Channel::processPair(*pairL, l, *pairR, r);
                ASSERT_EQ(l, yl) << "left, rate " << rate << ", sample " << n;
                ASSERT_EQ(r, yr) << "right, rate " << rate << ", sample " << n;
            }
            ASSERT_EQ(pairL->getCoreLevel(), aloneL->getCoreLevel()) << block;
            ASSERT_EQ(pairR->getCoreLevel(), aloneR->getCoreLevel()) << block;
        }

        // the same work, update for update
        for (const auto& [pair, alone] : { std::pair { pairL.get(), aloneL.get() }, std::pair { pairR.get(), aloneR.get() } })
        {
            EXPECT_EQ(pair->passive().core.updateCount, alone->passive().core.updateCount);
            EXPECT_EQ(pair->line().core.updateCount, alone->line().core.updateCount);
            for (const auto& [p, a] : { std::pair { &pair->ultraStages(), &alone->ultraStages() },
                                        std::pair { &pair->ecoStages(), &alone->ecoStages() } })
            {
                EXPECT_EQ(p->stage1.root.stats.updates, a->stage1.root.stats.updates);
                EXPECT_EQ(p->stage2.root.stats.gridEvaluations, a->stage2.root.stats.gridEvaluations);
            }
        }
        // the session really did use the tubes and the grids
        EXPECT_GT(aloneL->ultraStages().stage1.root.stats.gridEvaluations, 0u);
        EXPECT_GT(aloneR->ecoStages().stage1.root.stats.gridEvaluations, 0u);
    }
}
