#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ChannelProbe.h"
#include "LinearBox.h"
#include "circuits/AnalyticGain.h"
#include "circuits/Channel.h"
#include "circuits/InputUndoFilter.h"
#include "circuits/Model.h"

using namespace tolvane;

namespace
{
constexpr double kRate = 96000.0; // the channel rate at a 48 kHz host

struct Settings
{
    bool eco = false;
    bool line = false;
    double drive = 0.0; // 0..1
    ChannelSetup setup {};
    bool mod = false;
};

// A channel prepared as the processor prepares it: the settings in force, fades and smoothers snapped.
std::unique_ptr<Channel> preparedChannel(const Settings& s)
{
    auto ch = std::make_unique<Channel>();
    ch->prepare({ kRate, true, false, { s.setup, s.line, s.eco, s.mod, s.drive } });
    return ch;
}

// a bass-like test tone: a low note with some upper partials
double bassTone(int n, double level = 0.2)
{
    const double t = n / kRate;
    return level
           * (std::sin(2.0 * std::numbers::pi * 55.0 * t) + 0.4 * std::sin(2.0 * std::numbers::pi * 330.0 * t)
              + 0.1 * std::sin(2.0 * std::numbers::pi * 2500.0 * t));
}

double smoothstep(double t) { return (3.0 - 2.0 * t) * t * t; }

// Renders a channel; `before(n)` runs before sample n, as a block hand-over would.
template <typename Before>
std::vector<double> render(Channel& ch, int length, Before&& before, double level = 0.2)
{
    std::vector<double> out(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        before(n);
        out[static_cast<size_t>(n)] = ch.processSample(bassTone(n, level));
    }
    return out;
}

std::vector<double> render(Channel& ch, int length, double level = 0.2)
{
    return render(
        ch, length, [](int) {}, level);
}

TEST(DriveLaw, TargetsAtFiveKnobPositions)
{
    // The drive into the core and into the tube: the box takes both out again, so no level shows
    // them; only the law does.
    struct Drives
    {
        double knob, core, tube;
    };
    const Drives drives[] = {
        { 0.0, 0.0, -2.0 }, { 2.5, 40.63, 3.0 }, { 5.0, 51.78, 8.0 }, { 7.5, 59.68, 13.0 }, { 10.0, 66.0, 18.0 },
    };
    for (const auto& row : drives)
    {
        DriveLaw law;
        law.update(row.knob / 10.0);
        EXPECT_NEAR(law.coreDrive.targetDb, row.core, 0.005) << row.knob;
        EXPECT_NEAR(law.tubeDrive.targetDb, row.tube, 1e-12) << row.knob;
        for (const auto* g : { &law.coreDrive, &law.tubeDrive, &law.tubeLoss, &law.passiveLoss, &law.lineLoss })
            EXPECT_NEAR(g->targetGain, std::pow(10.0, g->targetDb / 20.0), 1e-12 * g->targetGain) << row.knob;
    }

    // The make-ups at DRIVE 0, 5 and 10 are measured in the level they leave (LevelMatch); between
    // those, each is interpolated between its breakpoints.
    struct MakeUps
    {
        double knob, tubeLoss, passiveLoss, lineLoss;
    };
    const MakeUps between[] = { { 2.5, 0.2, 0.0, 0.0 }, { 7.5, 3.48, 1.160, 0.481 } };
    for (const auto& row : between)
    {
        DriveLaw law;
        law.update(row.knob / 10.0);
        EXPECT_NEAR(law.tubeLoss.targetDb, row.tubeLoss, 1e-12) << row.knob;
        EXPECT_NEAR(law.passiveLoss.targetDb, row.passiveLoss, 0.0005) << row.knob;
        EXPECT_NEAR(law.lineLoss.targetDb, row.lineLoss, 0.0005) << row.knob;
    }

    // below about 2.75 the core drive stays under 42 dB and needs no make-up
    DriveLaw below, above;
    below.update(0.27);
    above.update(0.28);
    EXPECT_EQ(below.passiveLoss.targetDb, 0.0);
    EXPECT_EQ(below.lineLoss.targetDb, 0.0);
    EXPECT_GT(above.passiveLoss.targetDb, 0.0);
    EXPECT_GT(above.lineLoss.targetDb, 0.0);
}

TEST(DriveLaw, TheSameDriveTwiceWritesNothing)
{
    DriveLaw law;
    law.update(0.63);
    for (auto* g : { &law.coreDrive, &law.tubeDrive, &law.tubeLoss, &law.passiveLoss, &law.lineLoss })
        g->targetGain = -1.0; // poison: any rewrite shows
    law.update(0.63);
    for (const auto* g : { &law.coreDrive, &law.tubeDrive, &law.tubeLoss, &law.passiveLoss, &law.lineLoss })
        EXPECT_EQ(g->targetGain, -1.0);
    EXPECT_EQ(law.lastDrive, 0.63);
}

TEST(Channel, AtDriveZeroALowLevel100HzSineComesOutAtItsInputLevel)
{
    // every source, load, pickup and cable: the analytic 100 Hz gain matches the circuit's own
    struct Case
    {
        bool line;
        ChannelSetup setup;
    };
    std::vector<Case> cases;
    for (int load = 0; load < 3; ++load)
    {
        cases.push_back({ true, { load, 0, 1 } });
        for (int pickup = 0; pickup < 3; ++pickup)
            for (int cable = 0; cable < 3; ++cable)
                cases.push_back({ false, { load, pickup, cable } });
    }
    for (const auto& c : cases)
    {
        auto ch = preparedChannel({ true, c.line, 0.0, c.setup, false });
        const auto h =
            orva::test::measureResponse([&](double x) { return ch->processSample(0.01 * x); }, 100.0, kRate, 1.5, 0.1)
            / 0.01;
        EXPECT_NEAR(orva::test::toDb(std::abs(h)), 0.0, 0.01)
            << (c.line ? "LINE" : "PASSIVE") << " load " << c.setup.load << " pickup " << c.setup.pickup << " cable "
            << c.setup.cable;
        EXPECT_GT(h.real(), 0.0) << "polarity, " << (c.line ? "LINE" : "PASSIVE"); // upright in both modes
    }
}

TEST(Channel, InUltraPassiveToLineIsATenMillisecondCrossfadeOfTwoRunningCircuits)
{
    constexpr int switchAt = 20000, length = 24000;
    auto passive = preparedChannel({ false, false, 0.5 });
    auto line = preparedChannel({ false, true, 0.5 });
    auto mixed = preparedChannel({ false, false, 0.5 });
    const auto p = render(*passive, length);
    const auto l = render(*line, length);
    const auto m = render(*mixed, length,
                          [&](int n)
                          {
                              if (n == switchAt)
                                  mixed->setLineMode(true);
                          });

    for (int n = 0; n < switchAt; ++n)
        ASSERT_EQ(m[static_cast<size_t>(n)], p[static_cast<size_t>(n)]) << n;

    const double step = 1.0 / (0.01 * kRate);
    int arrived = -1;
    for (int n = switchAt; n < length; ++n)
    {
        const auto k = static_cast<size_t>(n);
        const double position = std::min(1.0, (n - switchAt + 1) * step);
        const double expected = position >= 1.0 ? l[k] : p[k] + (l[k] - p[k]) * smoothstep(position);
        ASSERT_NEAR(m[k], expected, 1e-12 * (std::abs(p[k]) + std::abs(l[k])) + 1e-15) << n;
        if (arrived < 0 && m[k] == l[k])
            arrived = n - switchAt + 1;
    }
    EXPECT_NEAR(arrived, 0.01 * kRate, 1.0);            // 960 samples
    EXPECT_EQ(ChannelProbe { *mixed }.warmFade(), 1.0); // no bring-up outside ECO
}

TEST(Channel, InEcoASourceSwitchBringsTheNewCircuitUpFirstThenStopsTheOldOne)
{
    constexpr int switchAt = 10000, length = 20000;
    auto passive = preparedChannel({ true, false, 0.5 });
    auto ch = preparedChannel({ true, false, 0.5 });
    const ChannelProbe probe { *ch };
    ASSERT_EQ(probe.warmFade(), 0.0);
    const auto p = render(*passive, length);

    std::vector<std::uint64_t> passiveSolves, lineSolves;
    const auto out = render(*ch, length,
                            [&](int n)
                            {
                                if (n == switchAt)
                                    ch->setLineMode(true);
                                passiveSolves.push_back(ch->passive().core.solveCount);
                                lineSolves.push_back(ch->line().core.solveCount);
                            });

    // before the switch only PASSIVE runs
    EXPECT_EQ(lineSolves[switchAt], 0u);
    // the output does not move during the 30 ms bring-up of the LINE circuit
    const int bringUp = static_cast<int>(0.03 * kRate);
    for (int n = 0; n < switchAt + bringUp - 1; ++n)
        ASSERT_EQ(out[static_cast<size_t>(n)], p[static_cast<size_t>(n)]) << n;
    // then it crossfades in 10 ms and leaves PASSIVE behind
    const int crossfadeEnd = switchAt + bringUp + static_cast<int>(0.01 * kRate);
    EXPECT_NE(out[static_cast<size_t>(switchAt + bringUp + 100)], p[static_cast<size_t>(switchAt + bringUp + 100)]);
    EXPECT_EQ(probe.sourcePosition(), 1.0);
    EXPECT_EQ(probe.warmFade(), 0.0);
    const auto n0 = static_cast<size_t>(crossfadeEnd + 5);
    EXPECT_EQ(passiveSolves.back(), passiveSolves[n0]) << "the idle PASSIVE circuit is still computed";
    EXPECT_EQ(lineSolves.back() - lineSolves[n0], length - 1 - n0);
    // and the LINE circuit was brought up from rest
    EXPECT_EQ(lineSolves[switchAt + bringUp] - lineSolves[switchAt], static_cast<std::uint64_t>(bringUp));
}

TEST(Channel, InEcoTogglingBackDuringTheBringUpAbandonsIt)
{
    constexpr int switchAt = 10000, backAt = 10500, length = 16000;
    auto passive = preparedChannel({ true, false, 0.5 });
    auto ch = preparedChannel({ true, false, 0.5 });
    const ChannelProbe probe { *ch };
    const auto p = render(*passive, length);
    std::uint64_t lineSolvesAfterBack = 0;
    const auto out = render(*ch, length,
                            [&](int n)
                            {
                                if (n == switchAt)
                                    ch->setLineMode(true);
                                if (n == backAt)
                                    ch->setLineMode(false);
                                if (n == backAt + 1)
                                {
                                    EXPECT_EQ(probe.warmFade(), 0.0);
                                    lineSolvesAfterBack = ch->line().core.solveCount;
                                }
                            });
    for (int n = 0; n < length; ++n)
        ASSERT_EQ(out[static_cast<size_t>(n)], p[static_cast<size_t>(n)]) << n; // nothing was crossfaded
    EXPECT_EQ(ch->line().core.solveCount, lineSolvesAfterBack);
    EXPECT_EQ(lineSolvesAfterBack, static_cast<std::uint64_t>(backAt - switchAt));
    EXPECT_EQ(probe.sourcePosition(), 0.0);
}

TEST(Channel, LeavingEcoBringsTheIdleCircuitUpOnceAndThenRunsBoth)
{
    // out of ECO the idle LINE circuit starts from rest and fades its input in over 30 ms; the heard
    // PASSIVE output does not change, and from then on both circuits run every sample
    constexpr int switchAt = 4000, length = 9000;
    auto eco = preparedChannel({ true, false, 0.5 });
    auto ch = preparedChannel({ true, false, 0.5 });
    const ChannelProbe probe { *ch };
    const auto reference = render(*eco, length);
    std::vector<double> warm;
    std::vector<std::uint64_t> lineSolves;
    const auto out = render(*ch, length,
                            [&](int n)
                            {
                                if (n == switchAt)
                                    ch->setEco(false);
                                warm.push_back(probe.warmFade());
                                lineSolves.push_back(ch->line().core.solveCount);
                            });
    for (int n = 0; n < length; ++n)
        ASSERT_EQ(out[static_cast<size_t>(n)], reference[static_cast<size_t>(n)]) << n;
    EXPECT_EQ(lineSolves[switchAt], 0u);
    const double step = 1.0 / (0.03 * kRate);
    for (int n = switchAt + 1; n < length; ++n)
        ASSERT_NEAR(warm[static_cast<size_t>(n)], std::min(1.0, (n - switchAt) * step), 1e-9) << n;
    EXPECT_EQ(probe.warmFade(), 1.0);
    EXPECT_EQ(ch->line().core.solveCount, static_cast<std::uint64_t>(length - switchAt));
    EXPECT_NE(ch->line().coreFlux(), 0.0);
}

TEST(Channel, ALoadChangeFadesOutInFiveMillisecondsSwitchesAtSilenceAndFadesBackInThirty)
{
    constexpr int switchAt = 5000, length = 12000;
    auto reference = preparedChannel({ false, false, 0.5 });
    auto ch = preparedChannel({ false, false, 0.5 });
    const ChannelProbe probe { *ch };
    const auto ref = render(*reference, length);
    const auto undoB = probe.undoB();

    std::vector<double> gate;
    int switchedAt = -1;
    const auto out = render(*ch, length,
                            [&](int n)
                            {
                                if (n == switchAt)
                                    ch->requestSetup(2, 0, 1);
                                gate.push_back(probe.setupGate());
                                if (switchedAt < 0 && probe.setup().load == 2)
                                    switchedAt = n - 1; // the sample that switched
                            });

    const double down = 1.0 / (0.005 * kRate), up = 1.0 / (0.03 * kRate);
    ASSERT_GT(switchedAt, 0);
    EXPECT_NEAR(switchedAt - switchAt + 1, 0.005 * kRate, 1.0); // 480 samples down
    // until the switch the circuits are the same; only the gate moves, heard through the smoothstep
    for (int n = switchAt; n < switchedAt; ++n)
    {
        const auto k = static_cast<size_t>(n);
        const double g = 1.0 - (n - switchAt + 1) * down;
        ASSERT_NEAR(out[k], ref[k] * smoothstep(g), 1e-12) << n;
    }
    EXPECT_EQ(out[static_cast<size_t>(switchedAt)], 0.0);
    // then up again in 30 ms with the new load in place
    const int upEnd = switchedAt + static_cast<int>(0.03 * kRate);
    for (int n = switchedAt + 2; n < upEnd; ++n)
        ASSERT_NEAR(gate[static_cast<size_t>(n)], std::min(1.0, (n - switchedAt - 1) * up), 1e-9) << n;
    EXPECT_EQ(probe.setupGate(), 1.0);
    EXPECT_EQ(ch->passive().loadOhms, 1500.0);
    EXPECT_EQ(ch->line().loadOhms, 1500.0);
    EXPECT_DOUBLE_EQ(probe.passiveGain100(), analyticGain100(0, kPickups[0], kCables[1], 1500.0));
    EXPECT_EQ(probe.undoB(), undoB); // a load change leaves the undo filter alone
}

TEST(Channel, ChangingTheLoadBackBeforeTheGateClosesCancelsTheChange)
{
    constexpr int switchAt = 5000, backAt = 5200, length = 9000;
    auto reference = preparedChannel({ false, false, 0.5 });
    auto ch = preparedChannel({ false, false, 0.5 });
    const ChannelProbe probe { *ch };
    const auto ref = render(*reference, length);
    std::vector<double> gate;
    const auto out = render(*ch, length,
                            [&](int n)
                            {
                                if (n >= switchAt)
                                    ch->requestSetup(n < backAt ? 0 : 1, 0, 1); // every block hands it over
                                gate.push_back(probe.setupGate());
                            });
    EXPECT_EQ(probe.setup().load, 1);
    EXPECT_FALSE(probe.setupPending());
    EXPECT_EQ(probe.setupGate(), 1.0);
    const double lowest = *std::min_element(gate.begin(), gate.end());
    EXPECT_NEAR(lowest, 1.0 - (backAt - switchAt) / (0.005 * kRate), 1e-9);
    for (int n = 0; n < length - 1; ++n)
    {
        const auto k = static_cast<size_t>(n);
        ASSERT_NEAR(out[k], ref[k] * smoothstep(gate[k + 1]), 1e-12) << n; // same circuits, gated
    }
}

TEST(Channel, APickupOrCableChangeRecomputesTheUndoFilterAndKeepsItsState)
{
    struct Change
    {
        int pickup, cable;
    };
    for (const Change c : { Change { 1, 1 }, Change { 0, 2 } })
    {
        constexpr int switchAt = 3000;
        auto reference = preparedChannel({ false, false, 0.3 });
        auto ch = preparedChannel({ false, false, 0.3 });
        const ChannelProbe probe { *ch };
        int switchedAt = -1;
        for (int n = 0; n < 4000 && switchedAt < 0; ++n)
        {
            if (n == switchAt)
                ch->requestSetup(1, c.pickup, c.cable);
            ch->processSample(bassTone(n));
            reference->processSample(bassTone(n));
            if (probe.setup().pickup == c.pickup && probe.setup().cable == c.cable)
                switchedAt = n;
        }
        ASSERT_GT(switchedAt, 0);
        // the state is what the old filter left (both ran the old coefficients on this sample)...
        EXPECT_EQ(probe.undoState(), ChannelProbe { *reference }.undoState());
        EXPECT_NE(probe.undoState()[0], 0.0);
        // ...and the coefficients are those of the new recording
        const auto design =
            designInputUndo(kPickups[static_cast<size_t>(c.pickup)], kCables[static_cast<size_t>(c.cable)], kRate);
        EXPECT_EQ(probe.undoB(), design.b);
        EXPECT_EQ(probe.undoA(), design.a);
        EXPECT_NE(probe.undoB(), ChannelProbe { *reference }.undoB());
        // the replayed bass carries the same values
        EXPECT_EQ(probe.bassSource().cableCapacitance.getCapacitanceValue(), kCables[static_cast<size_t>(c.cable)]);
        EXPECT_EQ(probe.bassSource().coilInductance.getInductanceValue(),
                  kPickups[static_cast<size_t>(c.pickup)].coilInductance);
    }
}

// The PASSIVE chain without the drive rescaling of stored energy, built from the same parts: the
// fault the channel's rescaling prevents. With `rescale` it must equal the channel exactly.
struct BarePassiveChain
{
    BarePassiveChain(const Channel& ch, bool rescale) : rescaleState(rescale)
    {
        circuit.prepare(kRate);
        circuit.setLoad(Model::consoleLoad[1]);
        source.setPickup(kPickups[0]);
        source.setCable(kCables[1]);
        const ChannelProbe probe { ch };
        b = probe.undoB();
        a = probe.undoA();
        gain100 = probe.passiveGain100();
        drive = ch.driveLaw().coreDrive;
        loss = ch.driveLaw().passiveLoss;
    }

    double step(double x, const Channel& ch)
    {
        drive.targetDb = ch.driveLaw().coreDrive.targetDb;
        drive.targetGain = ch.driveLaw().coreDrive.targetGain;
        loss.targetDb = ch.driveLaw().passiveLoss.targetDb;
        loss.targetGain = ch.driveLaw().passiveLoss.targetGain;
        const double before = drive.gain;
        drive.advance();
        if (rescaleState && drive.gain != before)
            circuit.scaleState(drive.gain / before);
        loss.advance();
        const double u = 2.0 * x;
        const double y = b[0] * u + s[0];
        s[0] = b[1] * u - a[1] * y + s[1];
        s[1] = b[2] * u - a[2] * y + s[2];
        s[2] = b[3] * u - a[3] * y;
        source.setVoltage(y * drive.gain);
        return circuit.step() * loss.gain / (gain100 * drive.gain) * 0.5;
    }

    bool rescaleState;
    PBassSource source;
    DICircuit<PBassSource> circuit { source };
    std::array<double, 4> b {}, a {};
    std::array<double, 3> s {};
    double gain100 = 1.0;
    GainSmoother drive, loss;
};

TEST(Channel, ADriveSweepLeavesNoTransientBecauseStoredEnergyFollowsTheDrive)
{
    // At a level where the core stays linear even at full drive, the output is the same whatever
    // the drive (less the make-up gain), also while it sweeps from 0 to 10 and back.
    constexpr double level = 2.0e-5;
    constexpr int length = static_cast<int>(0.6 * kRate);
    auto still = preparedChannel({ false, false, 0.0 });
    auto swept = preparedChannel({ false, false, 0.0 });
    BarePassiveChain bareScaled(*swept, true), bareUnscaled(*swept, false);

    auto driveAt = [](int n)
    {
        const double t = n / kRate;
        return t < 0.1 ? 0.0 : (t < 0.2 ? (t - 0.1) / 0.1 : (t < 0.35 ? 1.0 : std::max(0.0, 1.0 - (t - 0.35) / 0.1)));
    };
    double worstSwept = 0.0, worstUnscaled = 0.0, peak = 0.0;
    for (int n = 0; n < length; ++n)
    {
        if (n % 96 == 0) // a host block of 48 samples, oversampled
            swept->updateDrive(driveAt(n));
        const double x = bassTone(n, level);
        const double ref = still->processSample(x);
        // the make-up gain is part of the law, not a transient: take it out
        const double y = swept->processSample(x) / swept->driveLaw().passiveLoss.gain;
        const double scaled = bareScaled.step(x, *swept);
        const double unscaled = bareUnscaled.step(x, *swept) / swept->driveLaw().passiveLoss.gain;
        ASSERT_NEAR(scaled / swept->driveLaw().passiveLoss.gain, y, 1e-12 * level)
            << "the bare chain is not the channel, " << n;
        worstSwept = std::max(worstSwept, std::abs(y - ref));
        worstUnscaled = std::max(worstUnscaled, std::abs(unscaled - ref));
        peak = std::max(peak, std::abs(ref));
    }
    EXPECT_GT(swept->driveLaw().coreDrive.stage2, 0.0); // it did sweep
    const double bound = 1e-4 * peak;                   // 80 dB below the signal
    EXPECT_LT(worstSwept, bound);
    EXPECT_GT(worstUnscaled, bound) << "without the rescaling the sweep would be inaudible too: the test sees nothing";
}

TEST(Channel, CoreLevelFollowsTheActiveCoresFluxWithInstantAttackAndQuarterSecondRelease)
{
    auto ch = preparedChannel({ false, false, 0.5 });
    const double release = std::exp(-1.0 / (0.25 * kRate));
    double expected = 0.0, peak = 0.0;
    for (int n = 0; n < static_cast<int>(1.0 * kRate); ++n)
    {
        const double x = n < 0.4 * kRate ? 0.5 * std::sin(2.0 * std::numbers::pi * 40.0 * n / kRate) : 0.0;
        ch->processSample(x);
        const double level = std::abs(ch->passive().coreFlux()) / Model::coreFluxScale;
        expected = level > expected ? level : expected * release;
        ASSERT_NEAR(ch->getCoreLevel(), expected, 1e-12 * expected) << n;
        peak = std::max(peak, expected);
    }
    EXPECT_GT(peak, 1.0); // a loud low note at drive 5 saturates the core
    EXPECT_LT(ch->getCoreLevel(), 0.2 * peak);
    ch->resetState();
    EXPECT_EQ(ch->getCoreLevel(), 0.0);
}
} // namespace
