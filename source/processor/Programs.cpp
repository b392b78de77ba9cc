#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"
#include "processor/TolvaneProcessor.h"

namespace
{
int clampedProgram(int index) { return juce::jlimit(0, tolvane::kNumFactoryPresets - 1, index); }
} // namespace

int TolvaneProcessor::getNumPrograms() { return tolvane::kNumFactoryPresets; }

int TolvaneProcessor::getCurrentProgram() { return currentProgram.load(); }

void TolvaneProcessor::setCurrentProgram(int index)
{
    const int program = clampedProgram(index);
    // the number goes first, so whatever reacts to the parameter changes below already sees it
    currentProgram.exchange(program);

    const auto& preset = tolvane::kFactoryPresets[static_cast<size_t>(program)];
    const std::pair<const char*, float> settings[] = {
        { tolvane::ids::drive, preset.drive },
        { tolvane::ids::source, static_cast<float>(preset.source) },
        { tolvane::ids::load, static_cast<float>(preset.load) },
        { tolvane::ids::output, preset.output },
        { tolvane::ids::mod, static_cast<float>(preset.mod) },
    };

    // one gesture per control, as if the user had set each by hand
    for (const auto& [id, value] : settings)
    {
        auto* param = apvts.getParameter(id);
        param->beginChangeGesture();
        param->setValueNotifyingHost(param->convertTo0to1(value));
        param->endChangeGesture();
    }
}

const juce::String TolvaneProcessor::getProgramName(int index)
{
    return juce::String::fromUTF8(tolvane::kFactoryPresets[static_cast<size_t>(clampedProgram(index))].name);
}

// The factory names are fixed: a host cannot rename them.
void TolvaneProcessor::changeProgramName(int, const juce::String&) {}
