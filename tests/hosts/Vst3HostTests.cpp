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

namespace
{
// the binary sits in <bundle>/Contents/<architecture>/
juce::String ORVA_VST3_BUNDLE =
    juce::File(ORVA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ORVA_VST3_BUNDLE);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    return instance;
}

TEST(Vst3Host, DescribesTheEffectAndItsNineParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, ORVA_VST3_BUNDLE);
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
