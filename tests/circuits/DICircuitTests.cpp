#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "LinearBox.h"
#include "circuits/DICircuit.h"
#include "circuits/Model.h"
#include "circuits/PBassSource.h"

using namespace tolvane;
using orva::test::Complex;
using orva::test::LinearBox;

namespace
{
using LineSource = bassdi::wdft::ResistiveVoltageSourceT<double>;

// the box on its line driver
struct LineBox
{
    LineBox(double rate, double load)
    {
        circuit.prepare(rate);
        circuit.setLoad(load);
    }
    double step(double volts)
    {
        source.setVoltage(volts);
        return circuit.step();
    }
    LineSource source { Model::lineSourceResistance };
    DICircuit<LineSource> circuit { source };
};

// the box on a replayed bass
struct PassiveBox
{
    PassiveBox(double rate, double load, const Pickup& pickup, double cable)
    {
        circuit.prepare(rate);
        circuit.setLoad(load);
        source.setPickup(pickup);
        source.setCable(cable);
    }
    double step(double volts)
    {
        source.setVoltage(volts);
        return circuit.step();
    }
    PBassSource source;
    DICircuit<PBassSource> circuit { source };
};

struct Setup
{
    bool passive;
    int pickup, cable, load;
};

const Setup kSetups[] = {
    { false, 0, 0, 0 }, { false, 0, 0, 1 }, { false, 0, 0, 2 }, // LINE at every load
    { true, 0, 1, 0 },  { true, 0, 1, 1 },  { true, 0, 1, 2 },  // Precision, modern long, every load
    { true, 1, 1, 1 },  { true, 2, 1, 1 },                      // the other pickups
    { true, 0, 0, 1 },  { true, 0, 2, 1 },                      // the other cables
};

constexpr double kFrequencies[] = { 20.0, 50.0, 100.0, 300.0, 1000.0, 3000.0, 6000.0, 10000.0, 15000.0, 20000.0 };

// Measured response of the circuit (output volts per source volt) against the schematic's linear
// response at the same (warped) frequency, as a complex ratio.
std::vector<Complex> ratioToLinearModel(const Setup& c, double rate, double hysteresis)
{
    const double load = Model::consoleLoad[static_cast<size_t>(c.load)];
    const Pickup& pickup = kPickups[static_cast<size_t>(c.pickup)];
    const double cable = kCables[static_cast<size_t>(c.cable)];
    constexpr double level = 1.0e-3; // V: the flux stays below 1e-5 of the saturation scale

    std::vector<Complex> ratios;
    for (const double f : kFrequencies)
    {
        LineBox line(rate, load);
        PassiveBox passive(rate, load, pickup, cable);
        line.circuit.core.hysteresis = hysteresis;
        passive.circuit.core.hysteresis = hysteresis;
        auto system = [&](double x) { return c.passive ? passive.step(level * x) : line.step(level * x); };
        // the magnetizing inductance settles with up to 0.22 s: 1.5 s leaves 0.1 % of the start
        const Complex measured = orva::test::measureResponse(system, f, rate, 1.5, 0.05) / level;
        const Complex s = orva::test::warpedS(f, rate);
        const Complex model = c.passive ? LinearBox::passive(s, pickup, cable, load) : LinearBox::line(s, load);
        ratios.push_back(measured / model);
    }
    return ratios;
}

TEST(DICircuit, WithoutHysteresisASmallSignalFollowsTheLinearSchematicExactly)
{
    // The series loop turns the line driver's voltage round (the channel feeds it inverted); the
    // replayed bass goes through a second series junction in its coil and comes out upright.
    for (const auto& c : kSetups)
    {
        const auto ratios = ratioToLinearModel(c, 96000.0, 0.0);
        for (size_t k = 0; k < ratios.size(); ++k)
            EXPECT_NEAR(std::abs(ratios[k] - (c.passive ? 1.0 : -1.0)), 0.0, 1e-5)
                << (c.passive ? "PASSIVE" : "LINE") << " pickup " << c.pickup << " cable " << c.cable << " load "
                << c.load << " at " << kFrequencies[k] << " Hz";
    }
}

TEST(DICircuit, AtLowLevelTheHystereticCoreStaysWithinATenthOfADbOfTheLinearModel)
{
    // the hysteresis band is a small loss in parallel with the core; it shows only where the core's
    // reactance comes near the source impedance, at the lowest frequencies
    for (const auto& c : kSetups)
    {
        const auto ratios = ratioToLinearModel(c, 96000.0, Model::coreHysteresis);
        for (size_t k = 0; k < ratios.size(); ++k)
        {
            const double sign = c.passive ? 1.0 : -1.0;
            const std::string where = std::string(c.passive ? "PASSIVE" : "LINE") + " pickup "
                                      + std::to_string(c.pickup) + " cable " + std::to_string(c.cable) + " load "
                                      + std::to_string(c.load) + " at " + std::to_string(kFrequencies[k]) + " Hz";
            EXPECT_NEAR(orva::test::toDb(std::abs(ratios[k])), 0.0, kFrequencies[k] < 90.0 ? 0.1 : 0.01) << where;
            EXPECT_NEAR(std::arg(ratios[k] * sign), 0.0, 0.01) << where; // radians
        }
    }
}

TEST(DICircuit, ReflectsTheConsoleLoadThroughTheTurnsRatio)
{
    LineBox box(96000.0, 600.0);
    const double expected[] = { 20000.0, 65000.0, 155000.0 };
    for (size_t k = 0; k < 3; ++k)
    {
        box.circuit.setLoad(Model::consoleLoad[k]);
        EXPECT_EQ(box.circuit.reflectedLoad.getResistanceValue(), expected[k]);
        EXPECT_EQ(box.circuit.loadOhms, Model::consoleLoad[k]);
    }
}

TEST(DICircuit, ALoudLowNoteSaturatesTheCore)
{
    // 40 Hz at 100 V swings the flux well past the 0.12 V s saturation scale: the fundamental sags
    // against the linear model and the third harmonic rises far above the small, level-independent
    // one the hysteresis band leaves at low level
    constexpr double rate = 96000.0, f = 40.0;
    for (const bool passive : { false, true })
    {
        LineBox line(rate, 600.0);
        PassiveBox bass(rate, 600.0, kPickups[0], kCables[1]);
        const Complex s = orva::test::warpedS(f, rate);
        const Complex model = passive ? LinearBox::passive(s, kPickups[0], kCables[1], 600.0) : LinearBox::line(s, 600.0);

        struct Result
        {
            double peakFlux, fundamentalDb, thirdDb;
        };
        auto run = [&](double amplitude)
        {
            Result r { 0.0, 0.0, 0.0 };
            auto system = [&](double x)
            {
                const double y = passive ? bass.step(amplitude * x) : line.step(amplitude * x);
                r.peakFlux = std::max(r.peakFlux, std::abs(passive ? bass.circuit.coreFlux() : line.circuit.coreFlux()));
                return y;
            };
            line.circuit.prepare(rate);
            bass.circuit.prepare(rate);
            r.fundamentalDb = orva::test::toDb(std::abs(orva::test::measureResponse(system, f, rate, 1.0, 0.1) / amplitude / model));
            line.circuit.prepare(rate);
            bass.circuit.prepare(rate);
            r.thirdDb = orva::test::toDb(std::abs(orva::test::measureResponse(system, f, rate, 1.0, 0.1, 3) / amplitude / model));
            return r;
        };

        const Result quiet = run(0.01), loud = run(100.0);
        EXPECT_LT(quiet.peakFlux, 1e-3 * Model::coreFluxScale);
        EXPECT_NEAR(quiet.fundamentalDb, 0.0, 0.05) << "passive " << passive;
        EXPECT_LT(quiet.thirdDb, -60.0) << "passive " << passive;

        EXPECT_GT(loud.peakFlux, 2.0 * Model::coreFluxScale) << "passive " << passive;
        EXPECT_LT(loud.fundamentalDb, quiet.fundamentalDb - 0.05) << "passive " << passive;
        EXPECT_GT(loud.thirdDb, quiet.thirdDb + 30.0) << "passive " << passive;
    }
}

TEST(DICircuit, ScalingTheStateScalesEveryStoredEnergy)
{
    // A linear circuit fed x, then from sample N fed k x with its state scaled by k, continues
    // exactly as one fed k x from the start: every reactive element must be scaled, or its stale
    // energy rings out. The test signal has bass, mid and treble so every element holds charge.
    constexpr double rate = 96000.0, k = 37.0;
    constexpr int switchAt = 5000, length = 8000;
    auto signal = [](int n)
    {
        const double t = n / rate;
        return 1e-3 * (std::sin(2.0 * std::numbers::pi * 45.0 * t) + 0.5 * std::sin(2.0 * std::numbers::pi * 2100.0 * t)
                       + 0.3 * std::sin(2.0 * std::numbers::pi * 17000.0 * t));
    };
    for (const bool passive : { false, true })
    {
        for (const bool scale : { true, false })
        {
            LineBox lineA(rate, 150.0), lineB(rate, 150.0);
            PassiveBox bassA(rate, 150.0, kPickups[1], kCables[2]), bassB(rate, 150.0, kPickups[1], kCables[2]);
            double worst = 0.0, peak = 0.0;
            for (int n = 0; n < length; ++n)
            {
                if (n == switchAt && scale)
                    passive ? bassB.circuit.scaleState(k) : lineB.circuit.scaleState(k);
                const double gainB = n < switchAt ? 1.0 : k;
                const double a = passive ? bassA.step(k * signal(n)) : lineA.step(k * signal(n));
                const double b = passive ? bassB.step(gainB * signal(n)) : lineB.step(gainB * signal(n));
                if (n >= switchAt)
                    worst = std::max(worst, std::abs(a - b));
                peak = std::max(peak, std::abs(a));
            }
            if (scale)
                EXPECT_LT(worst, 1e-5 * peak) << "passive " << passive; // what is left is the core's curvature
            else
                EXPECT_GT(worst, 0.1 * peak) << "passive " << passive; // the fault the scaling prevents
        }
    }
}

TEST(DICircuit, PrepareBringsEverythingToRestAndSilenceStaysSilent)
{
    PassiveBox bass(96000.0, 600.0, kPickups[0], kCables[1]);
    for (int n = 0; n < 5000; ++n)
        bass.step(std::sin(0.01 * n));
    ASSERT_NE(bass.circuit.coreFlux(), 0.0);
    bass.circuit.prepare(48000.0);
    bass.source.setVoltage(0.0);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(bass.circuit.step(), 0.0) << n;
    EXPECT_EQ(bass.circuit.coreFlux(), 0.0);
    EXPECT_EQ(bass.circuit.core.voltage, 0.0);
    EXPECT_EQ(bass.circuit.core.reversalFlux, 0.0);
}
} // namespace

TEST(DICircuit, TheFoldedTreePlaysWhatTheTreePlays)
{
    // The tree around the core folded into matrices, stepped with the states in registers, against
    // the tree itself: a loud low note with a bright part on top drives the core deep into its
    // nonlinear region, so any wrong coefficient would show
    constexpr double rate = 48000.0;
    for (const auto& c : kSetups)
    {
        const double load = Model::consoleLoad[static_cast<size_t>(c.load)];
        const Pickup& pickup = kPickups[static_cast<size_t>(c.pickup)];
        const double cable = kCables[static_cast<size_t>(c.cable)];
        auto compare = [&](auto& tree, auto& folded)
        {
            tree.circuit.fold();
            folded.circuit.fold();
            using Circuit = std::remove_reference_t<decltype(folded.circuit)>;
            std::array<double, Circuit::kStates> z {};
            double peak = 0.0, worst = 0.0, peakFlux = 0.0;
            for (int n = 0; n < 9600; ++n)
            {
                const double t = n / rate;
                const double volts = 100.0 * std::sin(2.0 * std::numbers::pi * 40.0 * t)
                                     + 2.0 * std::sin(2.0 * std::numbers::pi * 3100.0 * t);
                const double expected = tree.step(volts);
                const std::array<double, 1> s { volts };
                folded.circuit.core.incident(folded.circuit.folded.rootWave(z, s));
                const double y = folded.circuit.folded.step(z, s, folded.circuit.core.reflected());
                peak = std::max(peak, std::abs(expected));
                worst = std::max(worst, std::abs(y - expected));
                peakFlux = std::max(peakFlux, std::abs(tree.circuit.coreFlux()));
            }
            EXPECT_GT(peakFlux, Model::coreFluxScale);
            EXPECT_LT(worst, 1e-9 * peak) << (c.passive ? "PASSIVE" : "LINE") << " pickup " << c.pickup << " cable "
                                          << c.cable << " load " << c.load;
        };
        if (c.passive)
        {
            PassiveBox tree(rate, load, pickup, cable), folded(rate, load, pickup, cable);
            compare(tree, folded);
        }
        else
        {
            LineBox tree(rate, load), folded(rate, load);
            compare(tree, folded);
        }
    }
}
