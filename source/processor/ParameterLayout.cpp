/*
 * Defines the processor's parameters and turns their current values into settings for the audio
 * channels. createLayout fixes the ranges, choice orders and defaults; channelSettings reads the
 * raw values back under the same assumptions, and applyParameters passes one result to every
 * channel. A change to a range or choice list therefore has to be matched in channelSettings and
 * in the factory presets, which store the same plain values and indices.
 */
#include "processor/ParameterIDs.h"
#include "processor/TolvaneProcessor.h"

namespace
{
juce::ParameterID pid(const char* id) { return { id, tolvane::ids::versionHint }; }

// One decimal is shown although the step is 0.01, so 5.04 reads as 5.0.
juce::String driveText(float value, int) { return juce::String(value, 1); }

juce::String outputText(float value, int)
{
    // +0.0 dB for anything audibly above zero, so a knob just off centre does not read as flat
    return (value > 0.004f ? "+" : "") + juce::String(value, 1) + " dB";
}

juce::AudioParameterChoiceAttributes notAutomatable()
{
    return juce::AudioParameterChoiceAttributes().withAutomatable(false);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TolvaneProcessor::createLayout()
{
    using namespace tolvane;
    // The order of the add calls sets each parameter's index, so new parameters belong at the end.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The defaults of drive, source, load, output and mod (5, 0, 1, 0, 1) equal the first factory
    // preset, which is also the program a saved state without one falls back to.
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        pid(ids::drive), "Drive", juce::NormalisableRange<float>(0.0f, 10.0f, 0.01f), 5.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(driveText)));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::source), "Source", juce::StringArray { "Passive", "Line" }, 0));
    // Presets hold the position in this list, not the text: index 1 is "600". Reordering the
    // entries would change what they select.
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::load), "Load", juce::StringArray { "150", "600", "1.5k" }, 1));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        pid(ids::output), "Output", juce::NormalisableRange<float>(-12.0f, 12.0f, 0.01f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(outputText)));
    layout.add(std::make_unique<juce::AudioParameterBool>(pid(ids::bypass), "Bypass", false));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::pickup), "Recorded Bass", juce::StringArray { "Precision", "Jazz", "Passive Humbucker" }, 0,
        notAutomatable()));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::cable), "Recorded Cable", juce::StringArray { "Modern Short", "Modern Long", "Vintage Coiled" }, 1,
        notAutomatable()));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::mod), "Mod", juce::StringArray { "Stock", "Mod" }, 1));
    layout.add(std::make_unique<juce::AudioParameterChoice>(
        pid(ids::quality), "Quality", juce::StringArray { "Eco", "Ultra" }, 0, notAutomatable()));

    return layout;
}

tolvane::Channel::Settings TolvaneProcessor::channelSettings() const
{
    // Choices arrive as floats, so they are rounded to an index and held to 0..2; load, pickup and
    // cable have three entries each.
    const auto choice = [](const std::atomic<float>* value)
    { return juce::jlimit(0, 2, juce::roundToInt(value->load())); };
    tolvane::Channel::Settings settings;
    settings.setup = { choice(loadValue), choice(pickupValue), choice(cableValue) };
    settings.line = juce::roundToInt(sourceValue->load()) == 1;
    // offline renders run the tube at its full rate when the user asked for it
    settings.eco = qualityValue->load() < 0.5f && ! (ultraOnExport.load() && isNonRealtime());
    settings.mod = modValue->load() > 0.5f;
    // The raw value is on the 0..10 scale, while the channel takes 0..1: a Drive of 5 becomes 0.5.
    settings.drive = juce::jlimit(0.0, 1.0, static_cast<double>(driveValue->load()) / 10.0);
    return settings;
}

void TolvaneProcessor::applyParameters()
{
    // Read once before the loop, so all channels get identical settings even if a parameter
    // changes meanwhile.
    const auto settings = channelSettings();
    for (auto& channel : channels)
    {
        channel.setEco(settings.eco);
        channel.setLineMode(settings.line);
        channel.requestSetup(settings.setup.load, settings.setup.pickup, settings.setup.cable);
        channel.setMod(settings.mod);
        channel.updateDrive(settings.drive);
    }
}
