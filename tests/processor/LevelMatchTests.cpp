#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "circuits/LinearBox.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
constexpr double kRate = 48000.0;

struct Setting
{
    int source = 0; // 0 PASSIVE, 1 LINE
    int load = 1;
    int pickup = 0;
    int cable = 1;
    float drive = 0.0f;
    int mod = 0;
};

// Complex response of the whole plug-in at f to a steady sine of the given peak level, after the
// smoothers and fades have settled, the oversampler's latency taken out.
orva::test::Complex response(const Setting& setting, double f, double level)
{
    ProcessorHarness h(1);
    h.set(ids::drive, setting.drive);
    h.set(ids::mod, static_cast<float>(setting.mod));
    h.set(ids::source, static_cast<float>(setting.source));
    h.set(ids::load, static_cast<float>(setting.load));
    h.set(ids::pickup, static_cast<float>(setting.pickup));
    h.set(ids::cable, static_cast<float>(setting.cable));
    h.prepare(kRate, 512);

    constexpr double settle = 1.2, measure = 0.3;
    const int length = static_cast<int>((settle + measure + 0.1) * kRate);
    std::vector<std::vector<float>> input(1, std::vector<float>(static_cast<size_t>(length)));
    for (int n = 0; n < length; ++n)
        input[0][static_cast<size_t>(n)] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * f * n / kRate));
    const auto output = h.render(input, 512);

    size_t next = 0;
    const auto measured = orva::test::measureResponse([&](double) { return static_cast<double>(output[0][next++]); }, f,
                                                      kRate, settle, measure);
    const double latency = h.processor->getLatencySamples();
    return measured / level * std::polar(1.0, 2.0 * std::numbers::pi * f * latency / kRate);
}

orva::test::Complex response100(int source, int load, int pickup, int cable)
{
    return response({ source, load, pickup, cable }, 100.0, 0.01);
}

TEST(LevelMatch, AtDriveZeroALowLevel100HzSineLeavesAtItsInputLevelInEverySetup)
{
    std::vector<orva::test::Complex> line, passive;
    for (int load = 0; load < 3; ++load)
    {
        line.push_back(response100(1, load, 0, 1));
        for (int pickup = 0; pickup < 3; ++pickup)
            for (int cable = 0; cable < 3; ++cable)
                passive.push_back(response100(0, load, pickup, cable));
    }
    for (size_t k = 0; k < line.size(); ++k)
        EXPECT_NEAR(orva::test::toDb(std::abs(line[k])), 0.0, 0.02) << "LINE, load " << k;
    for (size_t k = 0; k < passive.size(); ++k)
        EXPECT_NEAR(orva::test::toDb(std::abs(passive[k])), 0.0, 0.02)
            << "PASSIVE, load " << k / 9 << " pickup " << (k / 3) % 3 << " cable " << k % 3;

    // both come out upright: in phase with the input, not turned over
    for (const auto& h : line)
        EXPECT_LT(std::abs(std::arg(h)), 0.2) << "LINE phase " << std::arg(h);
    for (const auto& h : passive)
        EXPECT_LT(std::abs(std::arg(h)), 0.2) << "PASSIVE phase " << std::arg(h);
}

// What the level matching promises and what it does not. The circuits' drive gains are taken out
// exactly (the core's drive by the same factor it went in with and the box's analytic 100 Hz gain, the
// tube's by its measured gain), so a signal small enough to leave the core and the tube linear comes
// out of every drive at the level of drive 0, raised only by the drive law's make-up gains. Those are
// fixed per drive position and restore what saturation takes at playing level; at small signal
// they remain as a rise: up to +2.3 dB (PASSIVE) and +1.1 dB (LINE) from the core, and a further
// +7.5 dB with MOD from the tube. This table holds every small-signal level to exactly that.
//
// -60 dBFS is small signal for the core and the tube alike: going up to -40 dBFS moves no cell by more
// than 0.08 dB, so at -60 dBFS what saturation leaves is well under 0.01 dB. The 0.02 dB bound
// covers that and the make-up figures' rounding to a thousandth of a dB; the cells measure within
// 0.003 dB of the law.
TEST(LevelMatch, AsDriveRisesASmallSignalAtLowFrequenciesMovesOnlyByTheMakeUp)
{
    // the drive law's make-up in dB at DRIVE 0, 5 and 10: the core's for PASSIVE and LINE, the tube's
    struct MakeUp
    {
        float drive;
        double passive, line, tube;
    };
    constexpr MakeUp kMakeUps[] = { { 0.0f, 0.0, 0.0, 0.08 }, { 5.0f, 0.339, 0.113, 0.73 }, { 10.0f, 2.3, 1.1, 7.58 } };
    const double level = std::pow(10.0, -60.0 / 20.0);

    for (const int mod : { 0, 1 })
        for (const int source : { 0, 1 })
            for (const double f : { 40.0, 100.0 })
            {
                const char* row =
                    mod ? (source ? "MOD LINE" : "MOD PASSIVE") : (source ? "STOCK LINE" : "STOCK PASSIVE");
                double levels[3] = {}, makeUps[3] = {};
                for (size_t k = 0; k < 3; ++k)
                {
                    const auto& m = kMakeUps[k];
                    Setting setting;
                    setting.source = source;
                    setting.mod = mod;
                    setting.drive = m.drive;
                    levels[k] = orva::test::toDb(std::abs(response(setting, f, level)));
                    makeUps[k] = (source ? m.line : m.passive) + (mod ? m.tube : 0.0);
                }
                std::printf("%-14s %3.0f Hz  drive 0 %+7.3f dB  5 %+7.3f dB  10 %+7.3f dB\n", row, f, levels[0],
                            levels[1], levels[2]);
                for (size_t k = 1; k < 3; ++k)
                    EXPECT_NEAR(levels[k] - levels[0], makeUps[k] - makeUps[0], 0.02)
                        << row << ", " << f << " Hz, drive " << kMakeUps[k].drive;

                // at drive 0 the analytic matching leaves the input level (with MOD, the tube's small
                // drive-0 make-up on top). The tube path is matched at 100 Hz; its own low end leaves
                // 40 Hz a quarter of a dB lower (-0.26 dB measured).
                const double bound = mod && f < 100.0 ? 0.3 : 0.02;
                EXPECT_NEAR(levels[0], makeUps[0], bound) << row << ", " << f << " Hz, drive 0";
            }
}
} // namespace
