/*
 * Builds, saves, restores and compares processor states for tests of saved data. wrapXml makes
 * well-formed or deliberately broken blobs, while save and restore use the processor's own state
 * calls. A test can put the processor in the marker state, take a WholeState before and after a
 * restore, and compare the two to see whether anything moved. parameterFault instead checks that
 * whatever a restore left behind is within limits.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "processor/TolvaneProcessor.h"

namespace orva::test
{
// The order matters: WholeState::raw and the marker values are matched to these ids by index.
inline constexpr std::array<const char*, 9> kParamIds = { "drive", "source", "load",   "output", "bypass",
                                                         "pickup", "cable", "mod", "quality" };

// A blob built byte by byte, so a test controls every field: magic, stored length, text, closing zero.
inline juce::MemoryBlock wrapXml(std::string_view text, std::optional<std::uint32_t> storedLength = {},
                                 bool closingZero = true, const char* magic = "VC2!")
{
    // The default length counts the text without the closing zero. Passing another number makes
    // the header disagree with the text that follows.
    const auto length = storedLength.value_or(static_cast<std::uint32_t>(text.size()));
    juce::MemoryBlock blob;
    blob.append(magic, 4);
    for (int i = 0; i < 4; ++i)
    {
        // Lowest byte first, whatever the machine's byte order: 300 is stored as 2C 01 00 00.
        const auto byte = static_cast<char>((length >> (8 * i)) & 0xFF);
        blob.append(&byte, 1);
    }
    blob.append(text.data(), text.size());
    if (closingZero)
    {
        const char zero = 0;
        blob.append(&zero, 1);
    }
    return blob;
}

inline std::string xmlOf(const juce::MemoryBlock& blob)
{
    // Skips the 4 magic and 4 length bytes and drops the closing zero, so the blob must hold at
    // least 9 bytes; the unsigned subtraction would wrap on a shorter one.
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

inline juce::MemoryBlock save(TolvaneProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    return blob;
}

inline void restore(TolvaneProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

inline void setRaw(TolvaneProcessor& p, const char* id, float raw)
{
    // The id must name an existing parameter, and raw is in the parameter's own units, not 0 to 1.
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(raw));
}

// Everything a restore can change: the nine parameters, the three settings and the saved tree.
struct WholeState
{
    std::array<float, 9> raw {};
    int editorWidth = 0;
    int program = 0;
    bool ultraOnExport = true;
    juce::MemoryBlock blob;

    static WholeState of(TolvaneProcessor& p)
    {
        WholeState s;
        for (size_t i = 0; i < kParamIds.size(); ++i)
            s.raw[i] = p.apvts.getRawParameterValue(kParamIds[i])->load();
        s.editorWidth = p.editorWidth.load();
        s.program = p.currentProgram.load();
        s.ultraOnExport = p.ultraOnExport.load();
        s.blob = save(p);
        return s;
    }

    bool operator==(const WholeState& o) const
    {
        // Two NaNs count as equal here, since a plain comparison would make a state holding NaN
        // differ from itself.
        for (size_t i = 0; i < raw.size(); ++i)
            if (! (raw[i] == o.raw[i]) && ! (std::isnan(raw[i]) && std::isnan(o.raw[i])))
                return false;
        return editorWidth == o.editorWidth && program == o.program && ultraOnExport == o.ultraOnExport
               && blob == o.blob;
    }
    bool operator!=(const WholeState& o) const { return ! (*this == o); }

    std::string describe() const
    {
        // The blob is left out, so two states that differ in the blob alone give the same text.
        std::string s;
        for (size_t i = 0; i < raw.size(); ++i)
            s += std::string(kParamIds[i]) + "=" + std::to_string(raw[i]) + " ";
        s += "width=" + std::to_string(editorWidth) + " program=" + std::to_string(program)
             + " ultra=" + std::to_string(ultraOnExport);
        return s;
    }
};

// A state unlike the defaults in every field, so that any change a restore makes shows.
inline void setMarkerState(TolvaneProcessor& p)
{
    // Listed in the order of kParamIds: drive gets 7.77, source 1, load 2, output -3.21 and so on.
    const std::array<float, 9> marker = { 7.77f, 1.0f, 2.0f, -3.21f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f };
    for (size_t i = 0; i < kParamIds.size(); ++i)
        setRaw(p, kParamIds[i], marker[i]);
    // These three are members of the processor rather than parameters, so they are assigned
    // directly.
    p.editorWidth = 777;
    p.currentProgram = 5;
    p.ultraOnExport = false;
}

// Every parameter finite, inside its range and, for the switches and choices, a whole index.
inline std::string parameterFault(TolvaneProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        // Every parameter must be a ranged one, because the cast result is used unchecked.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
        const auto raw = p.apvts.getRawParameterValue(ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        const bool discrete = dynamic_cast<juce::AudioParameterChoice*>(param) != nullptr
                              || dynamic_cast<juce::AudioParameterBool*>(param) != nullptr;
        // The normalised value is tested by negating the valid range, so a NaN there is reported
        // too.
        if (! std::isfinite(raw) || raw < range.start || raw > range.end || (discrete && raw != std::round(raw))
            || ! (ranged->getValue() >= 0.0f && ranged->getValue() <= 1.0f))
            return ranged->paramID.toStdString() + " = " + std::to_string(raw);
    }
    if (p.currentProgram < 0 || p.currentProgram > 8)
        return "program " + std::to_string(p.currentProgram.load());
    if (p.editorWidth < 0)
        return "editor width " + std::to_string(p.editorWidth.load());
    // An empty string means no fault; otherwise the first one found has been returned.
    return {};
}
} // namespace orva::test
