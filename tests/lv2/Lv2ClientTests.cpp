// The LV2 client in-process: control ports into the parameters, the host's bypass and export flag,
// the saved state (this client's and the earlier one's) and which side wins after a restore.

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

    EXPECT_EQ(host.controls[*tolvane::lv2::portIndex("latency")], static_cast<float>(host.processor().getLatencySamples()));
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
    ASSERT_EQ(saved.size(), 1u);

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

TEST(Lv2Client, AStateTheEarlierClientSavedRestoresItsSoundOverDefaultPorts)
{
    // what the earlier client stored: the processor's blob in the framework's base64 text
    juce::MemoryBlock blob;
    {
        TolvaneProcessor earlier;
        const std::pair<const char*, float> settings[] = { { ids::drive, 7.5f }, { ids::load, 0.0f }, { ids::mod, 0.0f },
                                                           { ids::pickup, 1.0f }, { ids::quality, 1.0f }, { ids::bypass, 1.0f } };
        for (const auto& [id, value] : settings)
        {
            auto* p = earlier.apvts.getParameter(id);
            p->setValueNotifyingHost(p->convertTo0to1(value));
        }
        earlier.currentProgram = 4;
        earlier.getStateInformation(blob);
    }
    const auto text = blob.toBase64Encoding();

    Lv2TestHost host; // a project of the earlier client has no values for these ports: defaults
    host.activate();
    SavedState saved;
    saved[host.urids.map(tolvane::lv2::kLegacyStateKey)] = { host.urids.map(LV2_ATOM__String),
                                                             std::vector<char>(text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1) };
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
    SavedState preset;
    const int32_t number = 7;
    const auto* bytes = reinterpret_cast<const char*>(&number);
    preset[host.urids.map(tolvane::lv2::kProgramKey)] = { host.urids.map(LV2_ATOM__Int), std::vector<char>(bytes, bytes + 4) };
    // the preset's port values, as a host sets them
    const auto& kick = tolvane::kFactoryPresets[7];
    host.port(ids::drive) = kick.drive;
    host.port(ids::source) = static_cast<float>(kick.source);
    host.port(ids::load) = static_cast<float>(kick.load);
    host.port(ids::output) = kick.output;
    host.port(ids::mod) = static_cast<float>(kick.mod);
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
} // namespace
