#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "processor/FactoryPresets.h"
#include "processor/StateBlob.h"
#include "processor/TolvaneProcessor.h"

// The saved state: the parameter tree ("ORVADI" with one "PARAM" per parameter) plus three settings
// that are not parameters, as root attributes.
namespace
{
const juce::Identifier kStateVersion { "stateVersion" };
const juce::Identifier kEditorWidth { "editorWidth" };
const juce::Identifier kProgram { "program" };
const juce::Identifier kUltraOnExport { "ultraOnExport" };
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kId { "id" };
const juce::Identifier kValue { "value" };

constexpr int kStateVersionWritten = 3;

// the switches and choices hold whole indices
bool isDiscrete(const juce::RangedAudioParameter& param)
{
    return dynamic_cast<const juce::AudioParameterChoice*>(&param) != nullptr
           || dynamic_cast<const juce::AudioParameterBool*>(&param) != nullptr;
}

float rawDefault(const juce::RangedAudioParameter& param) { return param.convertFrom0to1(param.getDefaultValue()); }

// The value a parameter will hold after reading `stored`: a number clamped into the range, rounded for
// the discrete ones and snapped to the parameter's step, so the tree and the parameter agree. Text that
// is not a number (NaN included) gives the default: a damaged value must not reach the circuits.
double restoredValue(const juce::RangedAudioParameter& param, const juce::var& stored)
{
    const auto number = tolvane::StateBlob::numberFrom(stored);
    if (! number || std::isnan(*number))
        return rawDefault(param);

    const auto& range = param.getNormalisableRange();
    double value = juce::jlimit(static_cast<double>(range.start), static_cast<double>(range.end), *number);
    if (isDiscrete(param))
        value = std::floor(value + 0.5);
    return param.convertFrom0to1(param.convertTo0to1(static_cast<float>(value)));
}

// A whole number from a root attribute, clamped; `fallback` when absent or not a number.
int wholeNumber(const juce::ValueTree& tree, const juce::Identifier& name, int low, int high, int fallback)
{
    const auto number = tolvane::StateBlob::numberFrom(tree.getProperty(name));
    if (! number || std::isnan(*number))
        return fallback;
    return static_cast<int>(std::trunc(juce::jlimit(static_cast<double>(low), static_cast<double>(high), *number)));
}

bool hasId(const juce::ValueTree& child, const juce::String& id) { return child.getProperty(kId).toString() == id; }

} // namespace

void TolvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(stateLock);

    auto state = apvts.copyState(); // flushes the parameters into the tree under the tree's lock
    for (const auto& name : { kStateVersion, kEditorWidth, kProgram, kUltraOnExport })
        state.removeProperty(name, nullptr); // written afresh below, always in this order
    state.setProperty(kStateVersion, kStateVersionWritten, nullptr);
    state.setProperty(kEditorWidth, editorWidth.load(), nullptr);
    state.setProperty(kProgram, currentProgram.load(), nullptr);
    state.setProperty(kUltraOnExport, ultraOnExport.load(), nullptr);

    if (auto xml = state.createXml())
        tolvane::StateBlob::write(*xml, destData);
}

void TolvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // Everything is read and checked first; only a state that passes every check changes anything.
    const auto xml = tolvane::StateBlob::parse(data, sizeInBytes);
    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid() || tree.getType() != apvts.state.getType())
        return;

    const auto& params = getParameters();

    // The framework connects a parameter to the last child carrying its id; the first one is the one
    // meant, so later copies go (in one pass, however many there are).
    std::set<juce::String> seen;
    std::vector<juce::ValueTree> kept;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty(kId).toString();
        if (apvts.getParameter(id) == nullptr || seen.insert(id).second)
            kept.push_back(child);
    }
    if (kept.size() != static_cast<size_t>(tree.getNumChildren()))
    {
        tree.removeAllChildren(nullptr);
        for (auto& child : kept)
            tree.appendChild(child, nullptr);
    }

    for (auto* p : params)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (param == nullptr)
            continue;

        auto child = std::find_if(tree.begin(), tree.end(),
                                  [&](const juce::ValueTree& c) { return hasId(c, param->paramID); });
        if (child == tree.end())
        {
            // an older or partial state: the missing parameter returns to its default
            juce::ValueTree added(kParamType);
            added.setProperty(kId, param->paramID, nullptr);
            added.setProperty(kValue, rawDefault(*param), nullptr);
            tree.appendChild(added, nullptr);
        }
        else
        {
            auto existing = *child;
            existing.setProperty(kValue, restoredValue(*param, existing.getProperty(kValue)), nullptr);
        }
    }

    const int width = wholeNumber(tree, kEditorWidth, 0, std::numeric_limits<int>::max(), 0);
    const int program = wholeNumber(tree, kProgram, 0, tolvane::kNumFactoryPresets - 1, 0);
    const bool ultra = tolvane::StateBlob::switchFrom(tree[kUltraOnExport]).value_or(true); // on when absent

    const juce::ScopedLock lock(stateLock);
    editorWidth.store(width);
    currentProgram.store(program); // the program is recorded, not applied: the parameters come from the tree
    ultraOnExport.store(ultra);
    apvts.replaceState(tree);
}
