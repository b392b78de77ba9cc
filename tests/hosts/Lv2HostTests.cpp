// The built LV2 bundle, loaded and run by our lilv host as a separate process, the way a host
// that knows nothing of JUCE sees it.

#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProcessAndFiles.h"
#include "processor/FactoryPresets.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace orva::test;

// ORVA_LV2_BUNDLE and ORVA_LV2HOST are macros that must expand to path strings when this file is
// compiled. juce::File expects absolute paths.
const juce::File kBundle { ORVA_LV2_BUNDLE };
const juce::File kHost { ORVA_LV2HOST };
// This URI is also the stem of other names in the bundle: the tests append ":preset1", ":Program"
// or ":StateString" to it. The mono URI is this one plus "-mono", so a substring search for the
// bare URI would also hit the mono plug-in. That is why the manifest test compares whole terms
// with their angle brackets.
const juce::String kUri { "https://wendrel-dsp.example/plugins/orva-di" };
const juce::String kMonoUri { "https://wendrel-dsp.example/plugins/orva-di-mono" };

// the bundle's two plug-ins, each on files of its own channel count
struct Plugin
{
    juce::String uri;
    int channels;
};
// Keep this below the two URIs: objects at namespace scope in one file are initialised in the
// order they are defined, and this array copies both strings.
const Plugin kPlugins[] = { { kUri, 2 }, { kMonoUri, 1 } };

// Runs the LV2 host on the bundle, with the stereo plug-in unless another URI is given. The test's
// own arguments come last. If the program cannot be started, the exit code is -1 and the output
// says so, which is why the tests print the output when the exit code is wrong.
Run host(const juce::StringArray& args, const juce::String& uri = kUri)
{
    juce::StringArray command { kHost.getFullPathName(), "--bundle", kBundle.getFullPathName(), "--uri", uri };
    command.addArray(args);
    return runProcess(command, 60000);
}

// A folder of this process's own, removed when the tests end: two test runs on one machine must
// not share files.
juce::File tempDir()
{
    struct Folder
    {
        Folder()
        {
            // The random 64-bit number keeps two runs on one machine apart.
            dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getChildFile("orva-lv2-tests-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
            dir.createDirectory();
        }
        ~Folder() { dir.deleteRecursively(); }
        juce::File dir;
    };
    // Built on the first call and shared by the tests of this file; its destructor deletes the
    // folder when the process exits. Since the tests share it, a file name used twice refers to
    // the same file, so a test must write or render a file before it reads it.
    static const Folder folder;
    return folder.dir;
}

TEST(Lv2Host, ListsEveryParameterAsAControlPortWithItsRangeAndNames)
{
    for (const auto& plugin : kPlugins)
    {
        // Adds the URI to the failure messages in this scope, because the checks below are the
        // same for both plug-ins.
        SCOPED_TRACE(plugin.uri);
        const auto run = host({ "--info" }, plugin.uri);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const auto& t = run.output;
        const auto audio = juce::String(plugin.channels);
        // The " <" after the name matters: without it the stereo name would also be found in the
        // mono plug-in's line, where " (Mono)" follows it.
        EXPECT_TRUE(t.contains(plugin.channels == 1 ? "plugin: Orva DI (Mono) <" : "plugin: Orva DI <")) << t;
        EXPECT_TRUE(t.contains("maker: Wendrel DSP <mailto:support@wendrel-dsp.example>")) << t;
        EXPECT_TRUE(t.contains("audio: " + audio + " in, " + audio + " out")) << t;
        EXPECT_TRUE(t.contains("latency: 3")) << t;
        // The line break ends the number, so 110 would not pass for 11. The eleven are the lines
        // listed below: ten inputs, which include the power switch and free-wheeling, and the
        // latency output. A new parameter changes this count and the list.
        EXPECT_TRUE(t.contains("controls: 11\n")) << t;
        // a switch's scale points sit at its positions, so a host's menu sends the value it names; the
        // host's bypass is the power switch, and what is set once for a recording is not for automation
        for (
            const char* line :
            { "in drive \"Drive\" min 0 max 10 default 5\n",
              "in source \"Source\" min 0 max 1 default 0 enumeration [0 \"Passive\"] [1 \"Line\"]\n",
              "in load \"Load\" min 0 max 2 default 1 enumeration [0 \"150\"] [1 \"600\"] [2 \"1.5k\"]\n",
              "in output \"Output\" min -12 max 12 default 0\n",
              "in pickup \"Recorded Bass\" min 0 max 2 default 0 enumeration not-automatic [0 \"Precision\"] [1 \"Jazz\"] [2 \"Passive Humbucker\"]\n",
              "in cable \"Recorded Cable\" min 0 max 2 default 1 enumeration not-automatic [0 \"Modern Short\"] [1 \"Modern Long\"] [2 \"Vintage Coiled\"]\n",
              "in mod \"Mod\" min 0 max 1 default 1 enumeration [0 \"Stock\"] [1 \"Mod\"]\n",
              "in quality \"Quality\" min 0 max 1 default 0 enumeration not-automatic [0 \"Eco\"] [1 \"Ultra\"]\n",
              "in enabled \"Power\" min 0 max 1 default 1 designation <http://lv2plug.in/ns/lv2core#enabled>\n",
              "in freeWheeling \"Free Wheeling\" min 0 max 1 default 0 designation <http://lv2plug.in/ns/lv2core#freeWheeling> not-automatic\n",
              "out latency \"Latency\" designation <http://lv2plug.in/ns/lv2core#latency>\n" })
            EXPECT_TRUE(t.contains(line)) << line << "\n" << t;
        // the same nine programs, at the stereo plug-in's preset addresses
        EXPECT_TRUE(
            t.contains(juce::String::fromUTF8("presets: 9\n  \"STUDIO A \xc2\xb7 BASS\" <") + kUri + ":preset1>"))
            << t;
    }
}

// Shows that bypass passes the samples through untouched and only late: output sample i must equal
// input sample i - 3, with no tolerance.
TEST(Lv2Host, BypassedRenderIsTheInputDelayedByTheReportedLatency)
{
    const auto signal = orva::test::testSignal(2, 24000, 48000.0, 31);
    const auto in = tempDir().getChildFile("in.wav"), out = tempDir().getChildFile("bypassed.wav");
    ASSERT_TRUE(writeWav(in, signal, 48000.0));

    // 24000 is not a multiple of 256: it makes 93 full blocks and 192 samples more. The length
    // check below thus also covers the short end of the file.
    const auto run = host({ "--bypass", "--block", "256", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The loop below has the 3 written into it, so a changed latency should fail here, with a
    // clear message, before thousands of samples are compared.
    ASSERT_TRUE(run.output.contains("latency 3")) << run.output;
    const auto rendered = readAudio(out);
    // The output is as long as the input, so the delay pushes the last three input samples off its
    // end: output 23999 is input 23996. The check must come before the loop, which reads up to
    // index 23999.
    ASSERT_EQ(rendered.getNumSamples(), 24000);
    // the host's bypass is in before the plug-in is activated, so it starts bypassed, without a fade
    for (int c = 0; c < 2; ++c)
        for (int i = 3; i < 24000; ++i)
            ASSERT_EQ(rendered.getSample(c, i), signal[static_cast<size_t>(c)][static_cast<size_t>(i - 3)])
                << "channel " << c << " sample " << i;
}

// The largest difference between two renders of the same length, or -1 when the lengths differ.
float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A file that could not be read arrives here as an empty buffer. Returning -1 for it keeps two
    // unreadable files from counting as equal, since the callers expect exactly 0.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels() || a.getNumSamples() == 0)
        return -1.0f;
    float largest = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max(largest, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return largest;
}

// The stereo plug-in on a stereo file, the mono one on a mono file: each renders what the renderer
// renders on that file.
TEST(Lv2Host, ControlPortsRenderWhatTheRendererRendersWithTheSameValues)
{
    // Both programs get the same file, the same values and the same block size, and their outputs
    // must agree to the last bit. A parameter that one of them scales or defaults differently
    // shows up as a difference.
    for (const auto& plugin : kPlugins)
    {
        SCOPED_TRACE(plugin.uri);
        const auto signal = orva::test::testSignal(plugin.channels, 24000, 48000.0, 34);
        // The channel count is in the name, so the mono and the stereo input do not replace each
        // other in the shared folder.
        const auto in = tempDir().getChildFile("in4-" + juce::String(plugin.channels) + ".wav");
        ASSERT_TRUE(writeWav(in, signal, 48000.0));

        struct Setting
        {
            // The same settings in the two programs' own words. In ports, an entry that begins
            // with "--" is an option of the host, and the others are symbol=value pairs for its
            // control ports.
            juce::StringArray ports, renderer;
        } settings[] = {
            { { "drive=7", "load=0" }, { "--drive", "7", "--load", "0" } },
            { { "source=1", "mod=0", "output=-6.5" }, { "--source", "1", "--mod", "0", "--output", "-6.5" } },
            { { "pickup=2", "cable=2", "quality=1", "drive=9.5" },
              { "--pickup", "2", "--cable", "2", "--quality", "1", "--drive", "9.5" } },
            // a host's export (free-wheeling) is the renderer's offline render: ULTRA on export
            { { "--offline", "drive=3" }, { "--offline", "--drive", "3" } },
        };
        // Numbers the output pairs. It goes up in the second file name, so both files of a pair
        // carry the same number. It starts again at 0 for the mono plug-in, whose outputs take
        // over the stereo one's names; each pair is compared before that happens.
        int n = 0;
        for (const auto& s : settings)
        {
            SCOPED_TRACE(s.ports.joinIntoString(" "));
            const auto viaLv2 = tempDir().getChildFile("ports" + juce::String(n) + ".wav");
            const auto viaRenderer = tempDir().getChildFile("renderer" + juce::String(n++) + ".wav");
            juce::StringArray args { "--block", "512" };
            // "drive=7" becomes the two arguments "--set" and "drive=7", while "--offline" is
            // passed on alone.
            for (const auto& p : s.ports)
                args.addArray(p.startsWith("--") ? juce::StringArray { p } : juce::StringArray { "--set", p });
            args.addArray({ in.getFullPathName(), viaLv2.getFullPathName() });
            const auto lv2 = host(args, plugin.uri);
            ASSERT_EQ(lv2.exitCode, 0) << lv2.output;

            // 32 bits makes the renderer write floating point, so no rounding or dither comes
            // between the two results. With 16 or 24 bits the exact comparison below could not
            // hold.
            juce::StringArray command {
                in.getFullPathName(), viaRenderer.getFullPathName(), "--bits", "32", "--block", "512", "--quiet"
            };
            command.addArray(s.renderer);
            const auto rendered = runTool(juce::File(ORVA_RENDER), command);
            ASSERT_EQ(rendered.exitCode, 0) << rendered.output;

            const auto a = readAudio(viaLv2), b = readAudio(viaRenderer);
            // largestDifference compares the two files with each other only. Two files that agree
            // on a wrong channel count would pass it, so the count is checked against the plug-in.
            EXPECT_EQ(a.getNumChannels(), plugin.channels);
            EXPECT_EQ(largestDifference(a, b), 0.0f);
            // Two silent files would also differ by 0, so the first channel must carry a real
            // signal.
            EXPECT_GT(a.getRMSLevel(0, 0, a.getNumSamples()), 0.01f);
        }
    }
}

// Renders each preset twice, once by choosing it and once by setting its five values by hand. A
// difference of 0 means that the preset brings no further change that can be heard.
TEST(Lv2Host, EachPresetSetsItsPortsAndSoundsLikeItsFiveSettings)
{
    for (const auto& plugin : kPlugins)
    {
        const auto signal = orva::test::testSignal(plugin.channels, 12000, 48000.0, 33);
        const auto in = tempDir().getChildFile("in3-" + juce::String(plugin.channels) + ".wav");
        ASSERT_TRUE(writeWav(in, signal, 48000.0));

        for (int i = 0; i < tolvane::kNumFactoryPresets; ++i)
        {
            SCOPED_TRACE(plugin.uri);
            const auto& preset = tolvane::kFactoryPresets[static_cast<size_t>(i)];
            SCOPED_TRACE(preset.name);
            // These names are reused for every preset, which works because both files are rendered
            // and compared within one pass.
            const auto viaPreset = tempDir().getChildFile("preset.wav"),
                       viaSettings = tempDir().getChildFile("settings.wav");
            // the host moves its controls to the preset's values; pickup, cable and quality stay
            auto run = host(
                { "--set", "pickup=2", "--preset", juce::String(i), in.getFullPathName(), viaPreset.getFullPathName() },
                plugin.uri);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            // The complete line of port values is expected, in the host's order. pickup=2 was set
            // before the preset was chosen, so finding it here shows that a preset leaves it
            // alone; cable=1 and quality=0 are the defaults that the --info test lists. The
            // numbers are turned into text by juce::String, and the host's text has to match it.
            const auto ports = "ports: drive=" + juce::String(preset.drive) + " source=" + juce::String(preset.source)
                               + " load=" + juce::String(preset.load) + " output=" + juce::String(preset.output)
                               + " pickup=2 cable=1 mod=" + juce::String(preset.mod) + " quality=0\n";
            EXPECT_TRUE(run.output.contains(ports)) << ports << run.output;

            // pickup=2 is repeated here because the preset does not carry it. Without it the
            // second render would use the default pickup, 0, and the two files could differ for a
            // reason unrelated to the preset.
            run = host({ "--set", "pickup=2", "--set", "drive=" + juce::String(preset.drive), "--set",
                         "source=" + juce::String(preset.source), "--set", "load=" + juce::String(preset.load), "--set",
                         "output=" + juce::String(preset.output), "--set", "mod=" + juce::String(preset.mod),
                         in.getFullPathName(), viaSettings.getFullPathName() },
                       plugin.uri);
            ASSERT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(largestDifference(readAudio(viaPreset), readAudio(viaSettings)), 0.0f);
        }
    }
}

// A state saved by either plug-in reopens in the same one and in the other with the same sound and
// the same ports.
TEST(Lv2Host, ASavedStateReopensWithTheSameSoundAndTheSamePorts)
{
    const auto mono = tempDir().getChildFile("in5-1.wav"), stereo = tempDir().getChildFile("in5-2.wav");
    ASSERT_TRUE(writeWav(mono, orva::test::testSignal(1, 12000, 48000.0, 35), 48000.0));
    ASSERT_TRUE(writeWav(stereo, orva::test::testSignal(2, 12000, 48000.0, 35), 48000.0));
    // Picks the input that fits the plug-in which will reopen the state.
    auto fileFor = [&](const juce::String& uri) { return uri == kMonoUri ? mono : stereo; };

    // Both plug-ins to themselves, then each to the other.
    for (const auto& [from, to] : { std::pair { kUri, kUri }, std::pair { kMonoUri, kMonoUri },
                                    std::pair { kUri, kMonoUri }, std::pair { kMonoUri, kUri } })
    {
        SCOPED_TRACE(from + " -> " + to);
        const auto state = tempDir().getChildFile("saved-state");
        // All four passes use the same folder name. A state left from the pass before would hide a
        // save that did not happen.
        state.deleteRecursively();
        const auto first = tempDir().getChildFile("first.wav"), again = tempDir().getChildFile("again.wav");
        const auto same = tempDir().getChildFile("same.wav");
        // Saves the state from the first plug-in. Its audio, first.wav, is not compared with
        // anything; what counts from this run is the saved state and the printed port values.
        auto run =
            host({ "--set", "drive=8.5", "--set", "source=1", "--set", "quality=1", "--set", "output=-2",
                   "--save-state", state.getFullPathName(), fileFor(to).getFullPathName(), first.getFullPathName() },
                 from);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Keeps the text from "ports:" to the end of the output. It would be empty if the word
        // were absent, and two empty texts would compare equal further down, so the next check
        // makes sure that the changed values are in it.
        const auto ports = run.output.fromFirstOccurrenceOf("ports:", true, false);
        ASSERT_TRUE(ports.contains("drive=8.5 source=1")) << run.output;

        // No --set here: values that differ from the defaults can only come from the saved state.
        run = host({ "--state", state.getFullPathName(), fileFor(to).getFullPathName(), again.getFullPathName() }, to);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.fromFirstOccurrenceOf("ports:", true, false), ports);
        // the same settings in the plug-in the state went to
        run = host({ "--set", "drive=8.5", "--set", "source=1", "--set", "quality=1", "--set", "output=-2",
                     fileFor(to).getFullPathName(), same.getFullPathName() },
                   to);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The reference is rendered by the plug-in that reopened the state, not by the one that
        // saved it, so in the mixed pairs a mono render is compared with a mono one and a stereo
        // render with a stereo one.
        EXPECT_EQ(largestDifference(readAudio(same), readAudio(again)), 0.0f);
    }
}

TEST(Lv2Host, AStateTheEarlierLv2SavedKeepsItsSoundThroughSavesAndReopens)
{
    // the state file a host kept for the earlier LV2: its blob in base64 text under the key
    // "<URI>:StateString", and no values for the parameters' ports (it had none)
    juce::MemoryBlock blob;
    {
        // The four values all differ from the defaults (drive 5, load 1, mod 1, cable 1), so a
        // state that is dropped on the way changes the render. The block ends the harness once its
        // state is in the blob.
        orva::test::ProcessorHarness earlier;
        earlier.set("drive", 6.5f);
        earlier.set("load", 2.0f);
        earlier.set("mod", 0.0f);
        earlier.set("cable", 0.0f);
        earlier.processor->getStateInformation(blob);
    }
    const auto folder = tempDir().getChildFile("earlier-state");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    // A hand-written state: the only port value is "enabled", and the settings are in the blob
    // alone. The key is the stereo plug-in's URI with ":StateString" after it, and the blob is a
    // plain text literal in JUCE's own base64 form.
    ASSERT_TRUE(folder.getChildFile("state.ttl")
                    .replaceWithText("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                                     "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <"
                                     + kUri
                                     + "> ;\n"
                                       "\tlv2:port [ lv2:symbol \"enabled\" ; pset:value 1.0 ] ;\n"
                                       "\tstate:state [ <"
                                     + kUri + ":StateString> \"" + blob.toBase64Encoding() + "\" ] .\n"));

    const auto signal = orva::test::testSignal(2, 12000, 48000.0, 36);
    const auto in = tempDir().getChildFile("in6.wav"), viaState = tempDir().getChildFile("earlier.wav");
    ASSERT_TRUE(writeWav(in, signal, 48000.0));
    // Renders the reference with load 2, mod 0 and cable 0, as in the saved blob, and leaves drive
    // to the caller. It checks the exit code with EXPECT, since gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    auto rendered = [&](const juce::String& name, const juce::StringArray& settings)
    {
        const auto out = tempDir().getChildFile(name);
        juce::StringArray args { in.getFullPathName(),
                                 out.getFullPathName(),
                                 "--bits",
                                 "32",
                                 "--block",
                                 "512",
                                 "--quiet",
                                 "--load",
                                 "2",
                                 "--mod",
                                 "0",
                                 "--cable",
                                 "0" };
        args.addArray(settings);
        const auto run = runTool(juce::File(ORVA_RENDER), args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return readAudio(out);
    };
    const auto expected = rendered("earlier-renderer.wav", { "--drive", "6.5" });

    // reopened, saved with the host's port values (its defaults), reopened and saved again: the sound
    // of the earlier project each time, as lilv restores a state (the state, then the port values)
    auto state = folder.getChildFile("state.ttl").getFullPathName();
    // The first pass reads the hand-written file, the second the state saved by the first, and the
    // third the state saved by the second. A setting lost in saving therefore shows up one pass
    // later.
    for (int reopening = 1; reopening <= 3; ++reopening)
    {
        SCOPED_TRACE(reopening);
        const auto saved = tempDir().getChildFile("earlier-saved-" + juce::String(reopening));
        saved.deleteRecursively();
        const auto run = host({ "--block", "512", "--state", state, "--save-state", saved.getFullPathName(),
                                in.getFullPathName(), viaState.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // The space after the 5 keeps a value such as 5.5 from matching. The port shows 5 while
        // the sound below has to be that of drive 6.5, so the port's default must not override the
        // restored value.
        EXPECT_TRUE(run.output.contains("ports: drive=5 ")) << run.output; // the host still shows its defaults
        EXPECT_EQ(largestDifference(readAudio(viaState), expected), 0.0f);
        state = saved.getFullPathName();
    }

    // a control the host then moves plays
    const auto run = host(
        { "--block", "512", "--state", state, "--set", "drive=9", in.getFullPathName(), viaState.getFullPathName() });
    // Only drive moves. The reference still has load 2, mod 0 and cable 0, so touching one control
    // must not pull the others from the restored values to the defaults their ports show.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(largestDifference(readAudio(viaState), rendered("earlier-moved.wav", { "--drive", "9" })), 0.0f);
}

TEST(Lv2Bundle, ValidatesAgainstTheInstalledLv2Specifications)
{
    // the validator's script splits its arguments on spaces, and the bundle's folder name has one
    const auto copy = tempDir().getChildFile("bundle-ttl");
    copy.deleteRecursively();
    ASSERT_TRUE(copy.createDirectory());
    // The temporary directory itself may have a space in its path, and the copy would then not
    // help. The test stops here with the path in the message.
    ASSERT_FALSE(copy.getFullPathName().containsChar(' ')) << copy.getFullPathName();
    juce::StringArray command { "lv2_validate" };
    for (const auto& ttl : kBundle.findChildFiles(juce::File::findFiles, false, "*.ttl"))
    {
        const auto target = copy.getChildFile(ttl.getFileName());
        ASSERT_TRUE(ttl.copyFileTo(target));
        command.add(target.getFullPathName());
    }
    // The program's name and three Turtle files. This also catches an empty search, where the
    // validator would have no file to check. A further Turtle file in the bundle needs a new
    // number here.
    ASSERT_EQ(command.size(), 4) << command.joinIntoString(" "); // manifest, dsp and ui

    const auto run = runProcess(command, 120000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("Found 0 errors")) << run.output;
}

TEST(Lv2Bundle, HostsListItAsASimulator)
{
    // a host sees the LV2 specifications beside the bundle, which is where the class names live
    const auto path = "LV2_PATH=" + kBundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    for (const auto& plugin : kPlugins)
    {
        // env sets LV2_PATH for this one child process and leaves the environment of the test
        // program as it is.
        const auto run = runProcess({ "env", path, "lv2info", plugin.uri }, 60000);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains("Class:             Simulator Plugin\n")) << run.output;
    }
    const auto listed = runProcess({ "env", path, "lv2ls", "--names" }, 60000);
    // The line break after the stereo name is needed: the mono name starts with the same words, so
    // without it the mono line alone would satisfy both checks.
    EXPECT_TRUE(listed.output.contains("Orva DI\n") && listed.output.contains("Orva DI (Mono)\n")) << listed.output;
}

TEST(Lv2Bundle, TurtleFilesEndTheirLinesWithLineFeedsOnly)
{
    for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
    {
        SCOPED_TRACE(name);
        juce::MemoryBlock bytes;
        // Read as raw bytes, because reading as text could hide which line ends the file has.
        ASSERT_TRUE(kBundle.getChildFile(name).loadFileAsData(bytes));
        const auto* begin = static_cast<const char*>(bytes.getData());
        // Shows that there are lines to look at; an empty file would pass the next check as well.
        EXPECT_GT(std::count(begin, begin + bytes.getSize(), '\n'), 10);
        EXPECT_EQ(std::count(begin, begin + bytes.getSize(), '\r'), 0);
    }
}

TEST(Lv2Bundle, EachPresetKeepsItsUriLabelAndProgram)
{
    // the manifest as plain triples: subject, predicate and object on each line
    const auto run =
        runProcess({ "serdi", "-o", "ntriples", kBundle.getChildFile("manifest.ttl").getFullPathName() }, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A multimap, since one subject has many triples: a preset has its label, its state and one
    // appliesTo for each plug-in.
    std::multimap<juce::String, std::pair<juce::String, juce::String>> triples;
    for (const auto& line : juce::StringArray::fromLines(run.output))
    {
        // Only the first two spaces separate parts. Subject and predicate contain none, but the
        // object may be a label with spaces in it, so it runs from the second space to the closing
        // " .". Lines without that shape, such as an empty last line, are skipped.
        const int first = line.indexOfChar(' '), second = line.indexOfChar(first + 1, ' ');
        if (first > 0 && second > first && line.endsWith(" ."))
            triples.emplace(line.substring(0, first), std::pair { line.substring(first + 1, second),
                                                                  line.substring(second + 1, line.length() - 2) });
    }
    // Gives the object of the first triple that has this subject and predicate, or an empty string
    // if there is none. The empty string matches none of the expected values, as these have at
    // least their quotes.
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
            text << (c < 128 ? juce::String::charToString(c)
                             : "\\u" + juce::String::toHexString(static_cast<int>(c)).toUpperCase().paddedLeft('0', 4));
        return text + "\"";
    };

    for (int i = 0; i < tolvane::kNumFactoryPresets; ++i)
    {
        SCOPED_TRACE(i);
        // The URIs count from 1 and the stored program from 0: the first preset is ":preset1" with
        // Program 0.
        const auto preset = "<" + kUri + ":preset" + juce::String(i + 1) + ">";
        EXPECT_EQ(objectOf(preset, "<http://www.w3.org/2000/01/rdf-schema#label>"),
                  nTriplesText(tolvane::kFactoryPresets[static_cast<size_t>(i)].name));
        // The state is a node of its own. Its label, which is the object here, is the subject
        // under which the Program triple is found.
        const auto state = objectOf(preset, "<http://lv2plug.in/ns/ext/state#state>");
        EXPECT_EQ(objectOf(state, "<" + kUri + ":Program>"),
                  "\"" + juce::String(i) + "\"^^<http://www.w3.org/2001/XMLSchema#int>");
        // for both plug-ins
        int appliesTo = 0;
        // Each of our two plug-ins adds 1 and any other URI adds 100, so a preset that also
        // applies to something else cannot reach the expected 2.
        for (auto [it, end] = triples.equal_range(preset); it != end; ++it)
            if (it->second.first == "<http://lv2plug.in/ns/lv2core#appliesTo>")
                appliesTo +=
                    it->second.second == "<" + kUri + ">" || it->second.second == "<" + kMonoUri + ">" ? 1 : 100;
        EXPECT_EQ(appliesTo, 2);
    }
}
} // namespace
