#pragma once

// What must hold after any blob at all is handed to the processor as its saved state, shared by the
// libFuzzer target and the regression test that replays the seeds and every input the fuzzer kept:
// - no parameter leaves its range (finite, clamped, whole indices for switches and choices);
// - a blob that fails the container checks, or whose XML the parser refuses or whose root is not
//   "ORVADI", changes nothing at all (parameters, settings and saved tree);
// - what a restore leaves is saved and restored again unchanged;
// - the audio that follows is finite.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/StateHelpers.h"

namespace orva::test
{
struct StateFuzzRig
{
    StateFuzzRig()
    {
        processor.setRateAndBufferSizeDetails(48000.0, kBlock);
        processor.prepareToPlay(48000.0, kBlock);
        audio.setSize(2, kBlock);
    }

    static constexpr int kBlock = 32;
    TolvaneProcessor processor;
    TolvaneProcessor other;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

// Empty when everything holds, else what went wrong.
inline std::string checkStateInput(StateFuzzRig& rig, const std::uint8_t* data, size_t size)
{
    auto& p = rig.processor;
    setMarkerState(p);
    const auto before = WholeState::of(p);

    const int sizeInBytes = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
    p.setStateInformation(data, sizeInBytes);
    const auto after = WholeState::of(p);

    if (auto fault = parameterFault(p); ! fault.empty())
        return "out of range after restore: " + fault;

    if (after == before)
        return {}; // refused, or a state identical to the one before: either way nothing changed

    // the circuits run on what was restored
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < StateFuzzRig::kBlock; ++i)
            rig.audio.setSample(c, i, 0.25f * std::sin(0.05f * static_cast<float>(i + 7 * c)));
    p.processBlock(rig.audio, rig.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < StateFuzzRig::kBlock; ++i)
            if (! std::isfinite(rig.audio.getSample(c, i)))
                return "audio not finite after restore";

    // Something changed, so the blob must have been a valid one. Checked here by hand, not with the
    // processor's own reader.
    if (size < 9 || std::memcmp(data, "VC2!", 4) != 0)
        return "a blob without the container changed the state";
    const std::int32_t stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[4])
                                                          | static_cast<std::uint32_t>(data[5]) << 8
                                                          | static_cast<std::uint32_t>(data[6]) << 16
                                                          | static_cast<std::uint32_t>(data[7]) << 24);
    if (stored <= 0)
        return "a blob with a length of zero or less changed the state";
    const auto* text = reinterpret_cast<const char*>(data + 8);
    const auto length = std::min(static_cast<size_t>(stored), size - 8);
    const auto textLength = static_cast<int>(strnlen(text, length));
    // (the processor accepted this text, so it is UTF-8 of a shape the parser can take)
    const auto xml = juce::parseXML(juce::String::fromUTF8(text, textLength));
    if (xml == nullptr)
        return "XML the parser refuses changed the state";
    if (! xml->hasTagName("ORVADI"))
        return "a root other than ORVADI changed the state";
    if (! xml->hasAttribute("program") && after.program != 0)
        return "no program attribute, yet program " + std::to_string(after.program);
    if (! xml->hasAttribute("ultraOnExport") && ! after.ultraOnExport)
        return "no ultraOnExport attribute, yet Ultra on export is off";
    if (! xml->hasAttribute("editorWidth") && after.editorWidth != 0)
        return "no editorWidth attribute, yet a width";

    // the restored state saves and restores to itself in another instance
    setMarkerState(rig.other);
    restore(rig.other, after.blob);
    const auto again = WholeState::of(rig.other);
    if (again != after)
        return "the restored state changed through a save and restore:\n  " + after.describe() + "\n  "
               + again.describe();
    return {};
}

// Starting points for the fuzzer: real states and the kinds of damage hosts and files produce.
inline std::vector<std::pair<std::string, juce::MemoryBlock>> stateSeeds()
{
    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds;
    juce::Random random(4711);

    for (int program = 0; program < 9; ++program)
    {
        TolvaneProcessor p;
        p.setCurrentProgram(program);
        p.editorWidth = program == 0 ? 0 : 600 + 100 * program;
        p.ultraOnExport = program % 2 == 0;
        seeds.emplace_back("program" + std::to_string(program), save(p));
    }
    for (int i = 0; i < 8; ++i)
    {
        TolvaneProcessor p;
        for (auto* id : kParamIds)
            p.apvts.getParameter(id)->setValueNotifyingHost(random.nextFloat());
        p.currentProgram = random.nextInt(9);
        p.editorWidth = random.nextInt(2000);
        seeds.emplace_back("random" + std::to_string(i), save(p));
    }

    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ORVADI stateVersion=\"3\" editorWidth=\"0\" "
                             "program=\"0\" ultraOnExport=\"1\">";
    auto param = [](const std::string& id, const std::string& value)
    { return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>"; };
    const std::pair<const char*, std::string> texts[] = {
        { "nan", head + param("drive", "nan") + param("output", "-nan") + param("load", "NaN") + "</ORVADI>" },
        { "inf", head + param("drive", "inf") + param("output", "-inf") + param("mod", "1e999") + "</ORVADI>" },
        { "huge", head + param("drive", "1e99999999999999999999") + param("output", "-2147483648")
                      + param("source", "99999999999999999999999999") + "</ORVADI>" },
        { "duplicates", head + param("drive", "1") + param("drive", "9") + param("load", "0") + param("load", "2")
                            + "</ORVADI>" },
        { "unknown", head + param("tone", "3") + param("", "1") + "<EXTRA id=\"drive\" value=\"2\"><X/></EXTRA>"
                         + "</ORVADI>" },
        { "partial", "<ORVADI program=\"12\">" + param("load", "1.6") + param("drive", "3.33") + "</ORVADI>" },
        { "bare", "<ORVADI/>" },
        { "attributes", "<ORVADI editorWidth=\"-7\" program=\"-1\" ultraOnExport=\"yes\" base64:x=\"AAAA\"/>" },
        { "references", "<!-- c --><ORVADI program=\"&#51;\" a='&amp;&lt;&gt;&quot;&apos;'>" + param("drive", "&#x34;")
                            + "<![CDATA[x]]></ORVADI>" },
        { "other-root", "<OTHER program=\"3\"/>" },
        { "doctype", "<!DOCTYPE ORVADI [<!ENTITY a \"&a;\">]><ORVADI program=\"&a;\"/>" },
        { "nested", "<ORVADI><A><B><C><D/></C></B></A></ORVADI>" },
    };
    for (const auto& [name, text] : texts)
        seeds.emplace_back(name, wrapXml(text));

    auto valid = seeds[3].second;
    const auto xml = xmlOf(valid);
    seeds.emplace_back("length-long", wrapXml(xml, static_cast<std::uint32_t>(xml.size() + 100), false));
    seeds.emplace_back("length-short", wrapXml(xml, static_cast<std::uint32_t>(xml.size() / 2)));
    seeds.emplace_back("length-negative", wrapXml(xml, 0xFFFFFFF0u));
    seeds.emplace_back("magic", wrapXml(xml, {}, true, "VC1!"));
    seeds.emplace_back("truncated", juce::MemoryBlock(valid.getData(), valid.getSize() / 3));
    return seeds;
}
} // namespace orva::test
