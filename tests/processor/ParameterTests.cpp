/*
 * Pins down the parameters a host sees, then checks how the quality and load settings show up in
 * the channels. The first two tests compare a bare TolvaneProcessor with kTable and with expected
 * value texts, without audio. The other two go through ProcessorHarness: they set parameters,
 * prepare, run silent blocks and read the channel's state, directly or through ChannelProbe.
 */
#include <gtest/gtest.h>

#include "circuits/ChannelProbe.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
struct ParamRow
{
    const char* id;
    const char* name;
    // In plain units, not normalised; for a choice they are indices, so max is the number of
    // choices less one.
    float min, max, defaultValue;
    bool automatable;
    const char* label;
    // Empty for parameters that are not a choice, which skips the choice checks.
    std::vector<const char*> choices;
};

// Rows are compared by index, so their order is the order the host must see. The ids are spelled
// out rather than taken from the ids namespace, so a changed id fails here; saved states are keyed
// by it.
const std::vector<ParamRow> kTable = {
    { "drive", "Drive", 0.0f, 10.0f, 5.0f, true, "", {} },
    { "source", "Source", 0.0f, 1.0f, 0.0f, true, "", { "Passive", "Line" } },
    { "load", "Load", 0.0f, 2.0f, 1.0f, true, "", { "150", "600", "1.5k" } },
    { "output", "Output", -12.0f, 12.0f, 0.0f, true, "dB", {} },
    { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, true, "", {} },
    { "pickup", "Recorded Bass", 0.0f, 2.0f, 0.0f, false, "", { "Precision", "Jazz", "Passive Humbucker" } },
    { "cable", "Recorded Cable", 0.0f, 2.0f, 1.0f, false, "", { "Modern Short", "Modern Long", "Vintage Coiled" } },
    { "mod", "Mod", 0.0f, 1.0f, 1.0f, true, "", { "Stock", "Mod" } },
    { "quality", "Quality", 0.0f, 1.0f, 0.0f, false, "", { "Eco", "Ultra" } },
};

TEST(Parameters, NineInHostOrderWithTheirNamesRangesDefaultsAndFlags)
{
    TolvaneProcessor p;
    const auto& params = p.getParameters();
    // Checking the size first also catches an added parameter, which the loop over the table would
    // pass by.
    ASSERT_EQ(params.size(), static_cast<int>(kTable.size()));

    for (size_t i = 0; i < kTable.size(); ++i)
    {
        const auto& row = kTable[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[static_cast<int>(i)]);
        ASSERT_NE(param, nullptr);
        SCOPED_TRACE(row.id);
        EXPECT_EQ(param->getParameterID(), row.id);
        EXPECT_EQ(param->getVersionHint(), 1);
        EXPECT_EQ(param->getName(100), row.name);
        EXPECT_EQ(param->getLabel(), row.label);
        EXPECT_EQ(param->isAutomatable(), row.automatable);
        EXPECT_FALSE(param->isMetaParameter());
        EXPECT_FALSE(param->isOrientationInverted());
        EXPECT_EQ(param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().start, row.min);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().end, row.max);
        EXPECT_FLOAT_EQ(param->getNormalisableRange().skew, 1.0f);
        // getDefaultValue is normalised, so it is converted back first: output's 0.5 becomes 0 dB,
        // drive's 0.5 becomes 5. The raw value on the next line is already in plain units.
        EXPECT_FLOAT_EQ(param->convertFrom0to1(param->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue(row.id)->load(), row.defaultValue);

        if (! row.choices.empty())
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param);
            ASSERT_NE(choice, nullptr);
            ASSERT_EQ(choice->choices.size(), static_cast<int>(row.choices.size()));
            // The raw value is an index into this list, so swapping two entries would change the
            // meaning of stored settings.
            for (size_t k = 0; k < row.choices.size(); ++k)
                EXPECT_EQ(choice->choices[static_cast<int>(k)], row.choices[k]);
        }
    }
    // The table cannot tell a bool from a float running from 0 to 1, so the type of bypass is
    // checked by itself, as are the step sizes.
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p.apvts.getParameter(ids::bypass)), nullptr);
    EXPECT_FLOAT_EQ(p.apvts.getParameter(ids::drive)->getNormalisableRange().interval, 0.01f);
    EXPECT_FLOAT_EQ(p.apvts.getParameter(ids::output)->getNormalisableRange().interval, 0.01f);
}

TEST(Parameters, ValueTexts)
{
    TolvaneProcessor p;
    auto text = [&](const char* id, float raw)
    {
        // getText expects a normalised value; convertTo0to1 also snaps to the parameter's step.
        auto* param = p.apvts.getParameter(id);
        return param->getText(param->convertTo0to1(raw), 100);
    };
    // The plus sign follows the snapped value, not the printed digits: 0.004 snaps to 0 and prints
    // without a sign, while 0.01 stays positive and prints as +0.0 dB.
    const std::pair<float, const char*> output[] = {
        { 0.004f, "0.0 dB" }, { 0.01f, "+0.0 dB" }, { 12.0f, "+12.0 dB" }, { 3.5f, "+3.5 dB" },
        { 0.0f, "0.0 dB" },   { -6.0f, "-6.0 dB" }, { -12.0f, "-12.0 dB" },
    };
    for (const auto& [value, expected] : output)
        EXPECT_EQ(text(ids::output, value), expected) << value;

    const std::pair<float, const char*> drive[] = { { 10.0f, "10.0" }, { 0.0f, "0.0" }, { 5.0f, "5.0" }, { 3.33f, "3.3" } };
    for (const auto& [value, expected] : drive)
        EXPECT_EQ(text(ids::drive, value), expected) << value;

    EXPECT_EQ(text(ids::load, 2.0f), "1.5k");
    EXPECT_EQ(text(ids::pickup, 2.0f), "Passive Humbucker");
    EXPECT_EQ(text(ids::quality, 1.0f), "Ultra");
}

TEST(Parameters, EcoDecisionFollowsQualityAndUltraOnExport)
{
    struct Case
    {
        float quality;
        bool ultraOnExport, offline, eco;
    };
    // ECO runs when quality is 0, unless the render is offline with ultraOnExport set. Quality 1
    // gives ULTRA whatever the other two say, as the last two rows show.
    const Case cases[] = {
        { 0.0f, true, false, true },  { 0.0f, true, true, false }, { 0.0f, false, true, true },
        { 0.0f, false, false, true }, { 1.0f, true, false, false }, { 1.0f, false, true, false },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set(ids::quality, c.quality);
        h.processor->ultraOnExport = c.ultraOnExport;
        h.prepare(48000.0, 64, c.offline);
        // Checked before any block and again after one: prepare must already choose the right
        // quality, and processing must not change it. The pointer difference is the row's index.
        EXPECT_EQ(h.processor->getChannel(0).isEco(), c.eco) << "after prepare, case " << &c - cases;

        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        h.process(buffer);
        EXPECT_EQ(h.processor->getChannel(0).isEco(), c.eco) << "case " << &c - cases;
        EXPECT_EQ(h.processor->getChannel(1).isEco(), c.eco) << "case " << &c - cases;
    }

    // an offline bounce in ULTRA goes back to ECO as soon as real-time playback resumes
    ProcessorHarness h;
    // Nothing is set here, so this part rests on the defaults: quality is Eco, and ultraOnExport
    // must start out true for the first block to be in ULTRA.
    h.prepare(48000.0, 64, true);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    h.process(buffer);
    EXPECT_FALSE(h.processor->getChannel(0).isEco());
    // There is no prepare after this, so the next block itself has to notice the change.
    h.processor->setNonRealtime(false);
    h.process(buffer);
    EXPECT_TRUE(h.processor->getChannel(0).isEco());
}

TEST(Parameters, ChangingLoadAndBackWithinABlockLeavesNoPendingSetup)
{
    ProcessorHarness h;
    h.prepare(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    h.set(ids::load, 0.0f);
    // Both changes come before process, so the block finds load 1, the default that prepare
    // started with, and has nothing to switch to.
    h.set(ids::load, 1.0f);
    h.process(buffer);
    const tolvane::ChannelProbe probe { h.processor->getChannel(0) };
    EXPECT_FALSE(probe.setupPending());
    // With no setup pending, the channel could still have moved to load 0 and stayed there; this
    // rules that out.
    EXPECT_EQ(probe.setup().load, 1);
}
} // namespace
