// The LV2 client in-process: control ports into the parameters, the host's bypass and export flag,
// the saved state (this client's and the earlier one's) and which side wins after a restore.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "lv2/Lv2Host.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"

namespace
{
namespace ids = tolvane::ids;
using orva::test::Lv2TestHost;
using orva::test::SavedState;

TEST(Lv2Client, PortValuesReachTheParametersBeforeTheFirstBlockAndWheneverTheyMove)
{
    Lv2TestHost host;
    host.port(ids::drive) = 8.0f;
    host.port(ids::load) = 2.0f;
    host.port(ids::output) = -3.5f;
    host.port(ids::quality) = 1.0f;
    host.activate(); // the processor is prepared at these values, without a fade from the defaults
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 8.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::load), 2.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::output), -3.5f);
    EXPECT_FLOAT_EQ(host.raw(ids::quality), 1.0f);

    host.port(ids::drive) = 2.25f;
    host.port(ids::cable) = 2.0f;
    host.port("enabled") = 0.0f; // the host's bypass button is the power switch
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 2.25f);
    EXPECT_FLOAT_EQ(host.raw(ids::cable), 2.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::bypass), 1.0f);

    // out of range and non-finite values: clamped, or ignored
    host.port(ids::drive) = 40.0f;
    host.port(ids::output) = std::numeric_limits<float>::quiet_NaN();
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 10.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::output), -3.5f);

    EXPECT_EQ(host.controls[*tolvane::lv2::portIndex("latency")],
              static_cast<float>(host.processor().getLatencySamples()));
    EXPECT_GT(host.processor().getLatencySamples(), 0);
}

TEST(Lv2Client, TheHostsFreeWheelingIsAnOfflineRender)
{
    Lv2TestHost host;
    host.activate();
    host.run();
    EXPECT_FALSE(host.processor().isNonRealtime());
    host.port("freeWheeling") = 1.0f;
    host.run();
    EXPECT_TRUE(host.processor().isNonRealtime());
}

TEST(Lv2Client, APlugInSideChangeStaysUntilTheHostMovesThatPort)
{
    Lv2TestHost host;
    host.activate();
    host.run();
    // the editor (or its program menu) changes a parameter; the host's ports have not moved
    host.processor().setCurrentProgram(3);
    host.run(3);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 8.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::mod), 0.0f);
    // then the host moves DRIVE: that port wins, the rest of the program stays
    host.port(ids::drive) = 1.0f;
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::mod), 0.0f);
}

TEST(Lv2Client, SavedStateRestoresEveryParameterAndTheThreeSettings)
{
    SavedState saved;
    std::array<float, tolvane::lv2::kNumPorts> ports {};
    {
        Lv2TestHost host;
        host.port(ids::drive) = 6.3f;
        host.port(ids::source) = 1.0f;
        host.port(ids::pickup) = 2.0f;
        host.port(ids::quality) = 1.0f;
        host.port("enabled") = 0.0f;
        host.activate();
        host.run();
        host.processor().editorWidth = 1100;
        host.processor().currentProgram = 6;
        host.processor().ultraOnExport = false;
        saved = host.save();
        ports = host.controls;
    }
    ASSERT_EQ(saved.size(), 2u); // the blob, and the port values it accounts for

    Lv2TestHost host;
    host.controls = ports; // a host restores its port values with the state
    host.activate();
    ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
    host.run(2);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 6.3f);
    EXPECT_FLOAT_EQ(host.raw(ids::source), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::pickup), 2.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::quality), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::bypass), 1.0f);
    EXPECT_EQ(host.processor().editorWidth.load(), 1100);
    EXPECT_EQ(host.processor().getCurrentProgram(), 6);
    EXPECT_FALSE(host.processor().ultraOnExport.load());
}

TEST(Lv2Client, AfterARestoreAPortThatDisagreesWins)
{
    SavedState saved;
    {
        Lv2TestHost host;
        host.port(ids::drive) = 9.0f;
        host.port(ids::load) = 0.0f;
        host.activate();
        host.run();
        saved = host.save();
    }
    Lv2TestHost host;
    host.activate();
    host.run();
    host.port(ids::drive) = 2.0f; // the host shows 2 for DRIVE; LOAD it leaves at its default
    ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 9.0f); // the state as saved, until the next cycle
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 2.0f); // what the host shows is what plays
    EXPECT_FLOAT_EQ(host.raw(ids::load), 1.0f);
}

// The control values a host holds, by symbol, for the ports of either plug-in.
std::map<std::string, float> portValues(Lv2TestHost& host)
{
    std::map<std::string, float> values;
    for (uint32_t i = 0; i < host.layout.numPorts(); ++i)
        if (host.plugin().parameterAt(i) != nullptr)
            values[host.layout.ports[i].symbol] = host.controls[i];
    return values;
}

void setPorts(Lv2TestHost& host, const std::map<std::string, float>& values)
{
    for (const auto& [symbol, value] : values)
        host.port(symbol.c_str()) = value;
}

// A factory preset as a host hands it over: the state with the program number, and the five port
// values of the program's settings (a host may set them before the state's restore or after it).
SavedState programState(Lv2TestHost& host, int number)
{
    SavedState preset;
    const auto program = static_cast<int32_t>(number);
    const auto* bytes = reinterpret_cast<const char*>(&program);
    preset[host.urids.map(tolvane::lv2::kProgramKey)] = { host.urids.map(LV2_ATOM__Int),
                                                          std::vector<char>(bytes, bytes + sizeof(program)) };
    return preset;
}

void setProgramPorts(Lv2TestHost& host, int number)
{
    const auto& settings = tolvane::kFactoryPresets[static_cast<size_t>(number)];
    host.port(ids::drive) = settings.drive;
    host.port(ids::source) = static_cast<float>(settings.source);
    host.port(ids::load) = static_cast<float>(settings.load);
    host.port(ids::output) = settings.output;
    host.port(ids::mod) = static_cast<float>(settings.mod);
}

// The first save of a project of the earlier client with this one (PUSH THE IRON, then DRIVE 7.25,
// LOAD 1.5k and the Jazz pickup): the state, and the port values the host holds beside it, which
// are its defaults.
struct HostProject
{
    SavedState state;
    std::map<std::string, float> ports;
};

HostProject firstSaveOfAnEarlierProject(int cycles)
{
    Lv2TestHost host;
    host.activate();
    EXPECT_EQ(host.restore(earlierClientsState(host, { { ids::drive, 7.25f }, { ids::load, 2.0f }, { ids::pickup, 1.0f } }, 3)),
              LV2_STATE_SUCCESS);
    host.run(cycles);
    return { host.save(), portValues(host) };
}

TEST(Lv2Client, AStateTheEarlierClientSavedRestoresItsSoundOverDefaultPorts)
{
    Lv2TestHost host; // a project of the earlier client has no values for these ports: defaults
    host.activate();
    const auto saved = earlierClientsState(host,
                                           { { ids::drive, 7.5f },
                                             { ids::load, 0.0f },
                                             { ids::mod, 0.0f },
                                             { ids::pickup, 1.0f },
                                             { ids::quality, 1.0f },
                                             { ids::bypass, 1.0f } },
                                           4);
    ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
    host.run(3);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 7.5f);
    EXPECT_FLOAT_EQ(host.raw(ids::load), 0.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::mod), 0.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::pickup), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::quality), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::bypass), 1.0f);
    EXPECT_EQ(host.processor().getCurrentProgram(), 4);

    // a control the user then moves takes over
    host.port(ids::drive) = 3.0f;
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 3.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::load), 0.0f);
}

TEST(Lv2Client, AFactoryPresetsProgramNumberSetsTheProgram)
{
    Lv2TestHost host;
    host.activate();
    host.run();
    const auto preset = programState(host, 7);
    setProgramPorts(host, 7); // the preset's port values, as a host sets them
    const auto& kick = tolvane::kFactoryPresets[7];
    ASSERT_EQ(host.restore(preset), LV2_STATE_SUCCESS);
    host.run();
    EXPECT_EQ(host.processor().getCurrentProgram(), 7);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), kick.drive);
    EXPECT_FLOAT_EQ(host.raw(ids::source), 1.0f);
    EXPECT_FLOAT_EQ(host.raw(ids::load), 0.0f);
}

TEST(Lv2Client, AStateThatIsNotOursChangesNothing)
{
    Lv2TestHost host;
    host.port(ids::drive) = 4.0f;
    host.activate();
    host.run();
    const auto chunk = host.urids.map(LV2_ATOM__Chunk), key = host.urids.map(tolvane::lv2::kStateKey);
    const std::vector<char> garbage { 'V', 'C', '2', '!', 9, 0, 0, 0, '<', 'x', '/', '>' };
    struct Case
    {
        SavedState state;
        LV2_State_Status status;
    } cases[] = {
        { { { key, { chunk, garbage } } }, LV2_STATE_ERR_UNKNOWN }, // refused by the state parser
        { { { key, { host.urids.map(LV2_ATOM__Int), garbage } } }, LV2_STATE_ERR_BAD_TYPE },
        { {}, LV2_STATE_ERR_NO_PROPERTY },
        { { { host.urids.map(tolvane::lv2::kLegacyStateKey), { host.urids.map(LV2_ATOM__String), { 'x', 0 } } } },
          LV2_STATE_ERR_UNKNOWN },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(host.restore(c.state), c.status);
        host.run();
        EXPECT_FLOAT_EQ(host.raw(ids::drive), 4.0f);
        EXPECT_FLOAT_EQ(host.raw(ids::load), 1.0f);
    }
}
// A host's project of the earlier client, as a host reopens and saves it again and again: the state
// restored with the host's default port values, a save (the state and the ports as the host holds
// them), and each reopening restores that state with those ports, in either order (a host that sets
// its ports first, or lilv's restore followed by the port values).
TEST(Lv2Client, AnEarlierClientsProjectKeepsItsSettingsThroughSavesAndReopens)
{
    for (const bool portsFirst : { true, false })
    {
        SCOPED_TRACE(portsFirst ? "ports, then the state" : "the state, then the ports");
        auto [saved, hostPorts] = firstSaveOfAnEarlierProject(2);
        EXPECT_FLOAT_EQ(hostPorts[ids::drive], 5.0f); // the host never heard of the restored values
        EXPECT_FLOAT_EQ(hostPorts[ids::load], 1.0f);

        for (int reopening = 1; reopening <= 3; ++reopening)
        {
            SCOPED_TRACE(reopening);
            Lv2TestHost host;
            if (portsFirst)
                setPorts(host, hostPorts);
            host.activate();
            ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
            if (! portsFirst)
                setPorts(host, hostPorts);
            host.run(2);
            EXPECT_FLOAT_EQ(host.raw(ids::drive), 7.25f);
            EXPECT_FLOAT_EQ(host.raw(ids::load), 2.0f);
            EXPECT_FLOAT_EQ(host.raw(ids::pickup), 1.0f);
            EXPECT_FLOAT_EQ(host.raw(ids::output), -0.5f); // PUSH THE IRON's, from the state
            EXPECT_EQ(host.processor().getCurrentProgram(), 3);
            saved = host.save();
            hostPorts = portValues(host);
        }
    }
}

// After such a reopening, what the host really changes still plays: a factory preset (its program
// number and its five port values; the other settings stay as restored), and an automated DRIVE.
TEST(Lv2Client, AfterAnEarlierClientsProjectReopensAPresetAndAutomationStillApply)
{
    const auto [saved, hostPorts] = firstSaveOfAnEarlierProject(1);
    auto reopened = [&](Lv2TestHost& host)
    {
        setPorts(host, hostPorts);
        host.activate();
        ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
        host.run();
        ASSERT_FLOAT_EQ(host.raw(ids::drive), 7.25f);
    };

    {
        Lv2TestHost host;
        reopened(host);
        ASSERT_EQ(host.restore(programState(host, 7)), LV2_STATE_SUCCESS);
        setProgramPorts(host, 7);
        const auto& kick = tolvane::kFactoryPresets[7];
        host.run(2);
        EXPECT_EQ(host.processor().getCurrentProgram(), 7);
        EXPECT_FLOAT_EQ(host.raw(ids::drive), kick.drive);
        EXPECT_FLOAT_EQ(host.raw(ids::load), static_cast<float>(kick.load));
        EXPECT_FLOAT_EQ(host.raw(ids::output), kick.output);
        EXPECT_FLOAT_EQ(host.raw(ids::pickup), 1.0f); // not a program's setting: as restored, over the stale port
    }
    {
        Lv2TestHost host;
        reopened(host);
        for (const float drive : { 5.5f, 8.0f, 2.0f }) // an automation lane moving the host's DRIVE port
        {
            host.port(ids::drive) = drive;
            host.run();
            EXPECT_FLOAT_EQ(host.raw(ids::drive), drive);
        }
        EXPECT_FLOAT_EQ(host.raw(ids::load), 2.0f);
    }
}

// A port the host moved after the last cycle and before saving is a change the state does not account
// for yet: on reopening it wins.
TEST(Lv2Client, APortMovedJustBeforeASaveWinsOnReopening)
{
    SavedState saved;
    std::map<std::string, float> hostPorts;
    {
        Lv2TestHost host;
        host.port(ids::drive) = 3.0f;
        host.activate();
        host.run();
        host.port(ids::drive) = 9.0f; // moved; no cycle has run since
        saved = host.save();
        hostPorts = portValues(host);
    }
    Lv2TestHost host;
    setPorts(host, hostPorts);
    host.activate();
    ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
    host.run();
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 9.0f);
}

// The mono plug-in: the same controls and state; a state saved by either restores into the other.
TEST(Lv2Client, TheMonoAndTheStereoPlugInsTakeEachOthersState)
{
    struct Case
    {
        const tolvane::lv2::Layout* from;
        const tolvane::lv2::Layout* to;
    } cases[] = { { &tolvane::lv2::kStereo, &tolvane::lv2::kMono }, { &tolvane::lv2::kMono, &tolvane::lv2::kStereo } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.from->name);
        SavedState saved;
        std::map<std::string, float> hostPorts;
        {
            Lv2TestHost host(*c.from);
            host.port(ids::drive) = 6.5f;
            host.port(ids::cable) = 2.0f;
            host.port(ids::quality) = 1.0f;
            host.activate();
            host.run();
            host.processor().setCurrentProgram(5); // from the editor's tape label: the ports stay
            host.run();
            saved = host.save();
            hostPorts = portValues(host);
        }
        Lv2TestHost host(*c.to);
        setPorts(host, hostPorts);
        host.activate();
        ASSERT_EQ(host.restore(saved), LV2_STATE_SUCCESS);
        host.run();
        const auto& program = tolvane::kFactoryPresets[5];
        EXPECT_EQ(host.processor().getCurrentProgram(), 5);
        EXPECT_FLOAT_EQ(host.raw(ids::drive), program.drive);
        EXPECT_FLOAT_EQ(host.raw(ids::output), program.output);
        EXPECT_FLOAT_EQ(host.raw(ids::cable), 2.0f);
        EXPECT_FLOAT_EQ(host.raw(ids::quality), 1.0f);
        EXPECT_EQ(host.processor().getTotalNumOutputChannels(), c.to->channels);
    }
}
} // namespace
