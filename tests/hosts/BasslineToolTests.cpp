// orva-bassline as the demo runs it: a separate process writing the sources, measuring a rendered bass
// line and naming each program's source; one line and a non-zero exit on any error.

#include <gtest/gtest.h>

#include "ProcessAndFiles.h"
#include "processor/FactoryPresets.h"

namespace
{
using namespace orva::test;

const juce::File kTool { ORVA_BASSLINE };

// Each call starts the tool afresh, so one run can affect the next only through files it leaves in
// dir.
Run tool(const juce::StringArray& args) { return runTool(kTool, args); }

using BasslineTool = InTempFolder;

// The peak is checked twice: as the tool prints it, to one decimal, and in the samples read back.
// The second check is the tighter one: a peak of 0.5 is -6.02 dB, which still prints as -6.0 but
// falls outside the 0.01 dB allowed.
TEST_F(BasslineTool, WritesEverySourceAsA48kHzMonoFilePeakingAtMinus6dBFS)
{
    for (const char* name : { "bassline", "synth-bass", "808", "kick", "drum-bus" })
    {
        SCOPED_TRACE(name);
        const auto file = dir.getChildFile(juce::String("dry-") + name + ".wav");
        const auto run = tool({ "--source", name, file.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("peak -6.0 dBFS")) << run.output;

        const auto audio = readAudio(file);
        ASSERT_EQ(audio.getNumChannels(), 1);
        // More than 192000 samples, which is over four seconds at 48 kHz.
        EXPECT_GT(audio.getNumSamples(), 4 * 48000);
        EXPECT_NEAR(juce::Decibels::gainToDecibels(audio.getMagnitude(0, audio.getNumSamples())), -6.0f, 0.01f);
    }
}

TEST_F(BasslineTool, MeasuresTheBassLineWithinItsBoundsAndNoiseOutsideThem)
{
    const auto bass = dir.getChildFile("bassline.wav");
    // No --source is given here, so this also relies on the bass line being what the tool writes
    // by default.
    ASSERT_EQ(tool({ bass.getFullPathName() }).exitCode, 0);

    const auto measured = tool({ "--measure", bass.getFullPathName() });
    EXPECT_EQ(measured.exitCode, 0) << measured.output;
    for (const char* line : { "whole line", "opening low E, first 100 ms", "opening low E, 0.4 s to its end" })
        EXPECT_TRUE(measured.output.contains(line)) << measured.output;
    int holds = 0;
    // The search resumes one character past the last hit and ends when indexOf returns -1.
    for (int at = measured.output.indexOf(": holds"); at >= 0; at = measured.output.indexOf(at + 1, ": holds"))
        ++holds;
    EXPECT_EQ(holds, 4) << measured.output; // every bound, none missed

    // white noise has most of its energy far above 1 kHz: every bound is missed
    std::vector<std::vector<float>> noise(1, std::vector<float>(12 * 48000));
    // The fixed seed gives the same noise on every run; the loop below maps nextFloat's 0..1 to
    // -0.5..0.5.
    juce::Random random(1);
    for (auto& x : noise[0])
        x = 0.5f * (2.0f * random.nextFloat() - 1.0f);
    const auto hiss = dir.getChildFile("hiss.wav");
    ASSERT_TRUE(writeWav(hiss, noise, 48000.0));
    const auto missed = tool({ "--measure", hiss.getFullPathName() });
    // A missed bound exits with 1, the code for a failure in the work itself; wrong arguments exit
    // with 2.
    EXPECT_EQ(missed.exitCode, 1) << missed.output;
    EXPECT_TRUE(missed.output.contains("misses 4 of the bass line's bounds")) << missed.output;
}

TEST_F(BasslineTool, ListsEveryProgramWithItsSource)
{
    const auto run = tool({ "--programs" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines(run.output.trimEnd());
    // This must stop the test, because the loop uses the line number as an index into the preset
    // table.
    ASSERT_EQ(lines.size(), static_cast<int>(tolvane::kFactoryPresets.size()));
    for (int i = 0; i < lines.size(); ++i)
    {
        // Only tabs separate the fields and no character counts as a quote, so a name may hold
        // spaces.
        const auto fields = juce::StringArray::fromTokens(lines[i], "\t", "");
        ASSERT_EQ(fields.size(), 3) << lines[i];
        EXPECT_EQ(fields[0].getIntValue(), i);
        EXPECT_EQ(fields[1], juce::String::fromUTF8(tolvane::kFactoryPresets[static_cast<size_t>(i)].name));
        // Comparing two truths checks both directions: source 0 must name the bass line, and any
        // other source must not.
        EXPECT_EQ(fields[2] == "bassline", tolvane::kFactoryPresets[static_cast<size_t>(i)].source == 0) << lines[i];
    }
}

TEST_F(BasslineTool, FailsWithOneLineAndLeavesNoFile)
{
    const auto out = dir.getChildFile("out.wav");
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* says;
    };
    // Exit code 2 stands for arguments the tool cannot accept, 1 for files it cannot use.
    const Case cases[] = {
        { { "--source", "tuba", out.getFullPathName() }, 2, "no source called tuba" },
        { { "--source" }, 2, "needs a name" },
        { { out.getFullPathName(), "extra.wav" }, 2, "one output file" },
        { { dir.getChildFile("missing/out.wav").getFullPathName() }, 1, "folder does not exist" },
        { { "--measure", dir.getChildFile("none.wav").getFullPathName() }, 1, "cannot read" },
    };
    for (const auto& c : cases)
    {
        const auto run = tool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.joinIntoString(" ");
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        // trimEnd drops the final line break, so one found after that means a second line.
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << run.output;
        EXPECT_FALSE(out.exists());
    }
    // The tool must report the missing folder, not create it.
    EXPECT_FALSE(dir.getChildFile("missing").exists());
}
} // namespace
