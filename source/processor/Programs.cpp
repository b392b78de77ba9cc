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

    // A host that picks the program from a thread of its own does not hear these five changes now:
    // the plug-in client keeps them and reports them with the next processed block, as changes the
    // plug-in made. By then the user may have turned a knob, or the host may have restored a saved
    // state over the program, and the program's values would land on top of that later work. So the
    // next block reports the five values again as they stand at its end (announceProgramParameters).
    if (! juce::MessageManager::existsAndIsCurrentThread())
        programAnnouncePending.store(true);
}

// At the end of a block, on the audio thread, once after a program chosen off the message thread:
// the host hears the current values of the program's five parameters, so that what it receives
// as the plug-in's own changes is what the box holds now. This goes through the same notification
// the plug-in client uses for every value the host automates; nothing is allocated.
void TolvaneProcessor::announceProgramParameters()
{
    if (! programAnnouncePending.exchange(false))
        return;
    for (auto* param : programParams)
        param->sendValueChangedMessageToListeners(param->getValue());
}

const juce::String TolvaneProcessor::getProgramName(int index)
{
    return juce::String::fromUTF8(tolvane::kFactoryPresets[static_cast<size_t>(clampedProgram(index))].name);
}

// The factory names are fixed: a host cannot rename them.
void TolvaneProcessor::changeProgramName(int, const juce::String&) {}
