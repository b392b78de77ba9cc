// The built VST3 bundle, loaded through JUCE's own VST3 hosting, as a DAW would load it.
//
//   vst3_host_tests [gtest options] [--bundle DIR]
//
// loads the bundle in the build folder, or the one at DIR (the release check points it into an
// unpacked package).

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace
{
// the binary sits in <bundle>/Contents/<architecture>/
juce::String ORVA_VST3_BUNDLE =
    juce::File(ORVA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

// What JUCE's host is given: the bundle folder, or on Windows the binary inside it (there JUCE 7's
// host finds no types in the folder).
juce::String pluginFileToLoad(const juce::String& bundle)
{
#if JUCE_WINDOWS
    const juce::File folder(bundle);
    return folder.getChildFile("Contents")
        .getChildFile("x86_64-win")
        .getChildFile(folder.getFileName())
        .getFullPathName();
#else
    return bundle;
#endif
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, pluginFileToLoad(ORVA_VST3_BUNDLE));
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    return instance;
}

juce::AudioProcessorParameter* hostParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

// What the plug-in itself holds, read from the state the host saves: the raw value of every
// parameter by id, and the program number.
struct HeldValues
{
    std::map<juce::String, double> values;
    int program = -1;
};

HeldValues heldValues(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    HeldValues held;
    const auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = head != nullptr ? head->getChildByName("IComponent") : nullptr;
    if (component == nullptr)
        return held;
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(component->getAllSubText());
    const auto state = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (state == nullptr)
        return held;
    held.program = state->getIntAttribute("program", -1);
    for (auto* param : state->getChildWithTagNameIterator("PARAM"))
        held.values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return held;
}

// A few blocks of noise, as the host's audio thread would run them between the user's actions;
// the host hands what the plug-in reports back to the plug-in's controller.
void runBlocks(juce::AudioPluginInstance& plugin, int blocks = 4)
{
    constexpr int block = 256;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    juce::Random random(9);
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample(c, i, 0.2f * (random.nextFloat() - 0.5f));
        plugin.processBlock(buffer, midi);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

std::unique_ptr<juce::AudioPluginInstance> preparedPlugin()
{
    auto plugin = loadPlugin(48000.0, 256);
    if (plugin != nullptr)
        plugin->prepareToPlay(48000.0, 256);
    return plugin;
}

// PUSH THE IRON (drive 8, Passive, 600, -0.5 dB, Stock), then the user's edits: DRIVE to 2.0 and
// LOAD to 1.5k together, and the recorded cable, which no program touches, to Vintage Coiled.
constexpr int kIron = 3;
const std::map<juce::String, double> kEdited = { { "drive", 2.0 },  { "source", 0.0 }, { "load", 2.0 },
                                                 { "output", -0.5 }, { "bypass", 0.0 }, { "pickup", 0.0 },
                                                 { "cable", 2.0 },   { "mod", 0.0 },    { "quality", 0.0 } };

void expectHeld(juce::AudioPluginInstance& plugin, const std::map<juce::String, double>& expected, int program)
{
    const auto held = heldValues(plugin);
    EXPECT_EQ(held.program, program);
    for (const auto& [id, value] : expected)
    {
        const auto it = held.values.find(id);
        ASSERT_NE(it, held.values.end()) << id;
        EXPECT_NEAR(it->second, value, 1.0e-4) << id;
    }
}

// The host's program list, its program parameter, then the user's edits: a DAW's preset menu
// followed by a hand on two knobs, at once (before the host's next block) or a moment later.
enum class Edit
{
    atOnce,
    later
};

std::unique_ptr<juce::AudioPluginInstance> pluginWithIronEdited(Edit when)
{
    auto plugin = preparedPlugin();
    if (plugin == nullptr)
        return nullptr;
    runBlocks(*plugin);
    plugin->setCurrentProgram(kIron);
    if (when == Edit::later)
        runBlocks(*plugin);
    hostParameter(*plugin, "Drive")->setValueNotifyingHost(0.2f);          // 2.0 of 10
    hostParameter(*plugin, "Load")->setValueNotifyingHost(1.0f);           // 1.5k
    hostParameter(*plugin, "Recorded Cable")->setValueNotifyingHost(1.0f); // Vintage Coiled
    runBlocks(*plugin);
    return plugin;
}

TEST(Vst3HostPrograms, EditsMadeAfterAHostProgramChangeStay)
{
    auto plugin = pluginWithIronEdited(Edit::atOnce);
    ASSERT_NE(plugin, nullptr);
    expectHeld(*plugin, kEdited, kIron);
    runBlocks(*plugin, 20); // a host reads its controls again later: nothing comes back
    expectHeld(*plugin, kEdited, kIron);
    EXPECT_EQ(plugin->getCurrentProgram(), kIron);
}

TEST(Vst3HostPrograms, AReopenedProjectGetsTheSavedEditsWhereverTheHostAnnouncesTheProgram)
{
    juce::MemoryBlock saved;
    {
        auto plugin = pluginWithIronEdited(Edit::later);
        ASSERT_NE(plugin, nullptr);
        expectHeld(*plugin, kEdited, kIron);
        plugin->getStateInformation(saved);
    }

    // A host reopening a project may set the program it remembers before it restores the state
    // (on a fresh instance at program 0), after it, or both.
    constexpr int before = 1, after = 2;
    for (const int order : { before, after, before | after })
    {
        SCOPED_TRACE(order);
        auto plugin = preparedPlugin();
        ASSERT_NE(plugin, nullptr);
        if (order & before)
            plugin->setCurrentProgram(kIron);
        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (order & after)
            plugin->setCurrentProgram(kIron);
        runBlocks(*plugin);
        expectHeld(*plugin, kEdited, kIron);
        runBlocks(*plugin, 20);
        expectHeld(*plugin, kEdited, kIron);
    }
}

TEST(Vst3HostPrograms, AnotherProgramChosenAfterARestoreStillApplies)
{
    juce::MemoryBlock saved;
    {
        auto plugin = pluginWithIronEdited(Edit::later);
        ASSERT_NE(plugin, nullptr);
        expectHeld(*plugin, kEdited, kIron);
        plugin->getStateInformation(saved);
    }
    auto plugin = preparedPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setCurrentProgram(kIron);
    plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    runBlocks(*plugin);
    plugin->setCurrentProgram(5); // SYNTH WEIGHT: 6.5, Line, 600, -0.5 dB, Mod
    runBlocks(*plugin);

    auto expected = kEdited;
    expected["drive"] = 6.5;
    expected["source"] = 1.0;
    expected["load"] = 1.0;
    expected["output"] = -0.5;
    expected["mod"] = 1.0;
    expectHeld(*plugin, expected, 5); // the recorded cable stays as the user set it
}

TEST(Vst3Host, DescribesTheEffectAndItsNineParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, pluginFileToLoad(ORVA_VST3_BUNDLE));
    ASSERT_EQ(types.size(), 1) << ORVA_VST3_BUNDLE;
    EXPECT_EQ(types[0]->name, "Orva DI");
    EXPECT_EQ(types[0]->manufacturerName, "Wendrel DSP");
    EXPECT_EQ(types[0]->version, "1.0.1");
    EXPECT_FALSE(types[0]->isInstrument);

    auto plugin = loadPlugin(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    struct Row
    {
        const char* name;
        const char* defaultText;
    };
    const Row rows[] = { { "Drive", "5.0" },          { "Source", "Passive" },      { "Load", "600" },
                         { "Output", "0.0 dB" },       { "Bypass", "Off" },          { "Recorded Bass", "Precision" },
                         { "Recorded Cable", "Modern Long" }, { "Mod", "Mod" }, { "Quality", "Eco" } };
    const auto& params = plugin->getParameters();
    // VST3 adds no parameters of its own beyond ours (programs go through the unit's program list)
    int found = 0;
    for (const auto& row : rows)
        for (auto* p : params)
            if (p->getName(100) == row.name)
            {
                ++found;
                EXPECT_EQ(p->getCurrentValueAsText(), row.defaultText) << row.name;
            }
    EXPECT_EQ(found, 9);
}

TEST(Vst3Host, RendersWithTheReportedLatencyAndFollowsParameters)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, length = 48 * block;
    auto plugin = loadPlugin(rate, block);
    ASSERT_NE(plugin, nullptr);

    juce::AudioProcessorParameter* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValueNotifyingHost(1.0f);
    plugin->prepareToPlay(rate, block);
    // the plug-in learns its latency when it is activated and tells the host asynchronously
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    EXPECT_EQ(plugin->getLatencySamples(), 3);

    juce::Random random(5);
    std::vector<float> in(length);
    for (auto& x : in)
        x = random.nextFloat() - 0.5f;

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::vector<float> out(length);
    for (int start = 0; start < length; start += block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, in.data() + start, block);
        plugin->processBlock(buffer, midi);
        std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + block, out.begin() + start);
    }
    for (int i = 3; i < length; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], in[static_cast<size_t>(i - 3)]) << i;

    // a parameter change through the host: output -12 dB, bypass off
    for (auto* p : plugin->getParameters())
        if (p->getName(100) == "Output")
            p->setValueNotifyingHost(0.0f);
    bypass->setValueNotifyingHost(0.0f);
    double sumSquares = 0.0, sumIn = 0.0;
    for (int start = 0; start < length; start += block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, in.data() + start, block);
        plugin->processBlock(buffer, midi);
        if (start >= length / 2)
            for (int i = 0; i < block; ++i)
                sumSquares += buffer.getSample(0, i) * buffer.getSample(0, i), sumIn += in[static_cast<size_t>(start + i)] * in[static_cast<size_t>(start + i)];
    }
    EXPECT_LT(sumSquares, sumIn * 0.25); // processed and turned down
    EXPECT_GT(sumSquares, 0.0);
    plugin->releaseResources();
}
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--bundle") == 0 && i + 1 < argc)
            ORVA_VST3_BUNDLE = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]).getFullPathName();
        else
        {
            std::fprintf(stderr, "vst3_host_tests: unknown argument %s (usage: vst3_host_tests [--bundle DIR])\n", argv[i]);
            return 2;
        }
    }
    if (!juce::File(ORVA_VST3_BUNDLE).isDirectory())
    {
        std::fprintf(stderr, "vst3_host_tests: no bundle at %s\n", ORVA_VST3_BUNDLE.toRawUTF8());
        return 2;
    }
    std::printf("vst3_host_tests: %s\n", ORVA_VST3_BUNDLE.toRawUTF8());
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
