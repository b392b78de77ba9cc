#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "circuits/LinearBox.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
constexpr double kRate = 48000.0;

// Complex 100 Hz response of the whole plug-in to a low-level sine, the oversampler's latency taken out.
orva::test::Complex response100(int source, int load, int pickup, int cable)
{
    ProcessorHarness h(1);
    h.set(ids::drive, 0.0f);
    h.set(ids::mod, 0.0f);
    h.set(ids::source, static_cast<float>(source));
    h.set(ids::load, static_cast<float>(load));
    h.set(ids::pickup, static_cast<float>(pickup));
    h.set(ids::cable, static_cast<float>(cable));
    h.prepare(kRate, 512);

    constexpr double level = 0.01, settle = 1.2, measure = 0.3;
    const int length = static_cast<int>((settle + measure + 0.1) * kRate);
    std::vector<std::vector<float>> input(1, std::vector<float>(static_cast<size_t>(length)));
    for (int n = 0; n < length; ++n)
        input[0][static_cast<size_t>(n)] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * 100.0 * n / kRate));
    const auto output = h.render(input, 512);

    size_t next = 0;
    const auto measured = orva::test::measureResponse([&](double) { return static_cast<double>(output[0][next++]); },
                                                      100.0, kRate, settle, measure);
    const double latency = h.processor->getLatencySamples();
    return measured / level * std::polar(1.0, 2.0 * std::numbers::pi * 100.0 * latency / kRate);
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
} // namespace
