// The built LV2 bundle, loaded and run by our lilv host as a separate process, the way a host
// that knows nothing of JUCE sees it.

#include <map>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProcessAndFiles.h"
#include "processor/FactoryPresets.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace orva::test;

const juce::File kBundle { ORVA_LV2_BUNDLE };
const juce::File kHost { ORVA_LV2HOST };
const juce::String kUri { "https://wendrel-dsp.example/plugins/orva-di" };

Run host(const juce::StringArray& args)
{
    juce::StringArray command { kHost.getFullPathName(), "--bundle", kBundle.getFullPathName() };
    command.addArray(args);
    return runProcess(command, 60000);
}

juce::File tempDir()
{
    static const auto dir = []
    {
        auto d = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("orva-lv2-tests");
        d.createDirectory();
        return d;
    }();
    return dir;
}

TEST(Lv2Host, ListsNineParametersWithNamesRangesAndDefaults)
{
    const auto run = host({ "--info" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto& t = run.output;
    EXPECT_TRUE(t.contains("plugin: Orva DI")) << t;
    EXPECT_TRUE(t.contains("maker: Wendrel DSP <mailto:support@wendrel-dsp.example>")) << t;
    EXPECT_TRUE(t.contains("audio: 2 in, 2 out")) << t;
    EXPECT_TRUE(t.contains("latency: 3")) << t;
    EXPECT_TRUE(t.contains("parameters: 9")) << t;
    // a switch's scale points sit at its positions, so a host's menu sends the value it names
    for (const char* line : {
             "drive \"Drive\" min 0 max 10 default 5\n",
             "source \"Source\" min 0 max 1 default 0 [0 \"Passive\"] [1 \"Line\"]\n",
             "load \"Load\" min 0 max 2 default 1 [0 \"150\"] [1 \"600\"] [2 \"1.5k\"]\n",
             "output \"Output\" min -12 max 12 default 0\n",
             "bypass \"Bypass\" min 0 max 1 default 0 [0 \"Off\"] [1 \"On\"]\n",
             "pickup \"Recorded Bass\" min 0 max 2 default 0 [0 \"Precision\"] [1 \"Jazz\"] [2 \"Passive Humbucker\"]\n",
             "cable \"Recorded Cable\" min 0 max 2 default 1 [0 \"Modern Short\"] [1 \"Modern Long\"] [2 \"Vintage Coiled\"]\n",
             "mod \"Mod\" min 0 max 1 default 1 [0 \"Stock\"] [1 \"Mod\"]\n",
             "quality \"Quality\" min 0 max 1 default 0 [0 \"Eco\"] [1 \"Ultra\"]\n" })
        EXPECT_TRUE(t.contains(line)) << line << "\n" << t;
    EXPECT_TRUE(t.contains(juce::String::fromUTF8("presets: 9\n  \"STUDIO A \xc2\xb7 BASS\""))) << t;
}

TEST(Lv2Host, BypassedRenderIsTheInputDelayedByTheReportedLatency)
{
    const auto signal = orva::test::testSignal(2, 24000, 48000.0, 31);
    const auto in = tempDir().getChildFile("in.wav"), out = tempDir().getChildFile("bypassed.wav");
    ASSERT_TRUE(writeWav(in, signal, 48000.0));

    const auto run = host({ "--bypass", "--block", "256", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(run.output.contains("latency 3")) << run.output;
    const auto rendered = readAudio(out);
    ASSERT_EQ(rendered.getNumSamples(), 24000);
    // the host's bypass arrives with the first block, so the 5 ms crossfade runs first
    for (int c = 0; c < 2; ++c)
        for (int i = 3 + 241; i < 24000; ++i)
            ASSERT_EQ(rendered.getSample(c, i), signal[static_cast<size_t>(c)][static_cast<size_t>(i - 3)])
                << "channel " << c << " sample " << i;
}

TEST(Lv2Host, AParameterChangeReachesTheProcessor)
{
    const auto signal = orva::test::testSignal(2, 24000, 48000.0, 32);
    const auto in = tempDir().getChildFile("in2.wav");
    ASSERT_TRUE(writeWav(in, signal, 48000.0));

    auto rms = [&](const char* setting)
    {
        const auto out = tempDir().getChildFile(juce::String("out-") + juce::String(setting).removeCharacters("=-.") + ".wav");
        const auto run = host({ "--set", setting, in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const auto b = readAudio(out);
        return b.getNumSamples() > 0 ? b.getRMSLevel(0, 4800, b.getNumSamples() - 4800) : 0.0f;
    };
    const float flat = rms("output=0"), down = rms("output=-12");
    ASSERT_GT(flat, 0.0f);
    EXPECT_NEAR(20.0 * std::log10(down / flat), -12.0, 0.05);
}
TEST(Lv2Host, AProgramLoadedAsAPresetSoundsLikeItsFiveSettings)
{
    const auto signal = orva::test::testSignal(2, 12000, 48000.0, 33);
    const auto in = tempDir().getChildFile("in3.wav");
    ASSERT_TRUE(writeWav(in, signal, 48000.0));
    const auto viaPreset = tempDir().getChildFile("preset.wav"), viaSettings = tempDir().getChildFile("settings.wav");

    // "PUSH THE IRON": drive 8, Passive, 600, -0.5 dB, Stock
    auto run = host({ "--preset", "PUSH THE IRON", in.getFullPathName(), viaPreset.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = host({ "--set", "drive=8", "--set", "source=0", "--set", "load=1", "--set", "output=-0.5", "--set", "mod=0",
                 in.getFullPathName(), viaSettings.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto a = readAudio(viaPreset), b = readAudio(viaSettings);
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << "channel " << c << " sample " << i;

    // and it is not simply the default sound
    const auto defaults = tempDir().getChildFile("defaults.wav");
    ASSERT_EQ(host({ in.getFullPathName(), defaults.getFullPathName() }).exitCode, 0);
    EXPECT_GT(std::abs(readAudio(defaults).getRMSLevel(0, 0, 12000) - a.getRMSLevel(0, 0, 12000)), 1e-4f);
}

TEST(Lv2Bundle, ValidatesAgainstTheInstalledLv2Specifications)
{
    // the validator's script splits its arguments on spaces, and the bundle's folder name has one
    const auto copy = tempDir().getChildFile("bundle-ttl");
    copy.deleteRecursively();
    ASSERT_TRUE(copy.createDirectory());
    ASSERT_FALSE(copy.getFullPathName().containsChar(' ')) << copy.getFullPathName();
    juce::StringArray command { "lv2_validate" };
    for (const auto& ttl : kBundle.findChildFiles(juce::File::findFiles, false, "*.ttl"))
    {
        const auto target = copy.getChildFile(ttl.getFileName());
        ASSERT_TRUE(ttl.copyFileTo(target));
        command.add(target.getFullPathName());
    }
    ASSERT_EQ(command.size(), 4) << command.joinIntoString(" "); // manifest, dsp and ui

    const auto run = runProcess(command, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Found 0 errors")) << run.output;
}

TEST(Lv2Bundle, HostsListItAsASimulator)
{
    // a host sees the LV2 specifications beside the bundle, which is where the class names live
    const auto path = "LV2_PATH=" + kBundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    const auto run = runProcess({ "env", path, "lv2info", kUri }, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Class:             Simulator Plugin\n")) << run.output;
}

TEST(Lv2Bundle, EachPresetKeepsItsUriLabelAndProgram)
{
    // the manifest as plain triples: subject, predicate and object on each line
    const auto run = runProcess({ "serdi", "-o", "ntriples", kBundle.getChildFile("manifest.ttl").getFullPathName() }, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::multimap<juce::String, std::pair<juce::String, juce::String>> triples;
    for (const auto& line : juce::StringArray::fromLines(run.output))
    {
        const int first = line.indexOfChar(' '), second = line.indexOfChar(first + 1, ' ');
        if (first > 0 && second > first && line.endsWith(" ."))
            triples.emplace(line.substring(0, first),
                            std::pair { line.substring(first + 1, second), line.substring(second + 1, line.length() - 2) });
    }
    auto objectOf = [&](const juce::String& subject, const juce::String& predicate)
    {
        for (auto [it, end] = triples.equal_range(subject); it != end; ++it)
            if (it->second.first == predicate)
                return it->second.second;
        return juce::String();
    };
    auto nTriplesText = [](const char* utf8)
    {
        juce::String text("\"");
        for (auto c : juce::String::fromUTF8(utf8))
            text << (c < 128 ? juce::String::charToString(c) : "\\u" + juce::String::toHexString(static_cast<int>(c)).toUpperCase().paddedLeft('0', 4));
        return text + "\"";
    };

    for (int i = 0; i < tolvane::kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE(i);
        const auto preset = "<" + kUri + ":preset" + juce::String(i + 1) + ">";
        EXPECT_EQ(objectOf(preset, "<http://www.w3.org/2000/01/rdf-schema#label>"),
                  nTriplesText(tolvane::kFactoryPresets[static_cast<size_t>(i)].name));
        const auto state = objectOf(preset, "<http://lv2plug.in/ns/ext/state#state>");
        EXPECT_EQ(objectOf(state, "<" + kUri + ":Program>"),
                  "\"" + juce::String(i) + "\"^^<http://www.w3.org/2001/XMLSchema#int>");
    }
}
} // namespace
