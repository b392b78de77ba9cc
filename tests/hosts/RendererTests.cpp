// orva-render as a user runs it: a separate process, files in and out, one line on failure.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProcessAndFiles.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace orva::test;

const juce::File kRenderer { ORVA_RENDER };

Run render(const juce::StringArray& args)
{
    juce::StringArray command { kRenderer.getFullPathName() };
    command.addArray(args);
    return runProcess(command, 120000);
}

struct RendererFiles : testing::Test
{
    void SetUp() override
    {
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("orva-render-tests-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File write(const juce::String& name, const std::vector<std::vector<float>>& signal, double rate, int bits = 32)
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(writeWav(file, signal, rate, bits)) << name;
        return file;
    }

    static juce::AudioBuffer<float> read(const juce::File& file) { return readAudio(file); }

    juce::File dir;
};

TEST_F(RendererFiles, BypassedRenderIsTheInputDelayedByTheLatency)
{
    const auto signal = orva::test::testSignal(1, 30000, 48000.0, 41);
    const auto in = write("mono.wav", signal, 48000.0);
    const auto out = dir.getChildFile("out.wav");
    const auto run = render({ in.getFullPathName(), out.getFullPathName(), "--bypass", "1", "--block", "300" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("latency 3 samples")) << run.output;
    EXPECT_TRUE(run.output.contains("CPU s")) << run.output;

    const auto rendered = read(out);
    ASSERT_EQ(rendered.getNumChannels(), 1);
    ASSERT_EQ(rendered.getNumSamples(), 30000);
    for (int i = 3; i < 30000; ++i)
        ASSERT_EQ(rendered.getSample(0, i), signal[0][static_cast<size_t>(i - 3)]) << i;

    // trimmed: aligned with the input and just as long
    const auto trimmed = dir.getChildFile("trimmed.wav");
    ASSERT_EQ(render({ in.getFullPathName(), trimmed.getFullPathName(), "--bypass", "1", "--trim-latency" }).exitCode, 0);
    const auto aligned = read(trimmed);
    ASSERT_EQ(aligned.getNumSamples(), 30000);
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ(aligned.getSample(0, i), signal[0][static_cast<size_t>(i)]) << i;
}

TEST_F(RendererFiles, BadInputFailsWithOneLineAndLeavesNoFile)
{
    const auto good = write("good.wav", orva::test::testSignal(2, 4800, 48000.0, 1), 48000.0);
    const auto threeChannels = write("three.wav", orva::test::testSignal(3, 4800, 48000.0, 1), 48000.0);
    const auto text = dir.getChildFile("text.wav");
    text.replaceWithText("not audio");
    const auto out = dir.getChildFile("out.wav");
    const auto nowhere = dir.getChildFile("missing-folder/out.wav");

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { dir.getChildFile("absent.wav").getFullPathName(), out.getFullPathName() }, "cannot find" },
        { { text.getFullPathName(), out.getFullPathName() }, "not a readable" },
        { { threeChannels.getFullPathName(), out.getFullPathName() }, "3 channels" },
        { { good.getFullPathName(), out.getFullPathName(), "--drive", "11" }, "--drive must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--load", "1.5" }, "--load must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--output", "loud" }, "--output must be" },
        { { good.getFullPathName(), out.getFullPathName(), "--preset", "9" }, "--preset 9" },
        { { good.getFullPathName(), out.getFullPathName(), "--frobnicate" }, "unknown option" },
        { { good.getFullPathName() }, "expected IN and OUT" },
        { { good.getFullPathName(), nowhere.getFullPathName() }, "does not exist" },
    };
    for (const auto& c : cases)
    {
        const auto run = render(c.args);
        SCOPED_TRACE(c.args.joinIntoString(" "));
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.startsWith("orva-render: ")) << run.output;
        EXPECT_TRUE(run.output.contains(c.says)) << run.output;
        EXPECT_EQ(run.output.trimEnd().indexOfChar('\n'), -1) << run.output;
        EXPECT_FALSE(out.exists());
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 3); // nothing half-written beside it
    }
}

TEST_F(RendererFiles, ParametersAndOfflineFlagTakeEffect)
{
    const auto in = write("in.wav", orva::test::testSignal(2, 24000, 44100.0, 2), 44100.0, 24);
    auto level = [&](const juce::StringArray& options)
    {
        const auto out = dir.getChildFile("level.wav");
        juce::StringArray args { in.getFullPathName(), out.getFullPathName() };
        args.addArray(options);
        const auto run = render(args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto b = read(out);
        out.deleteFile();
        return b.getNumSamples() > 0 ? b.getRMSLevel(1, 4410, b.getNumSamples() - 4410) : 0.0f;
    };
    const float flat = level({}), down = level({ "--output", "-6", "--block", "64" });
    ASSERT_GT(flat, 0.0f);
    EXPECT_NEAR(20.0 * std::log10(down / flat), -6.0, 0.05);
    EXPECT_GT(level({ "--offline", "--quality", "0" }), 0.0f);
}
} // namespace
