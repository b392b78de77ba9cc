/*
 * Builds the three Turtle texts a host reads about the bundle and writes them to disk. manifest(),
 * dsp() and ui() each start from the shared prefix list and walk kLayouts, so the stereo and mono
 * plug-ins are described by the same code. Port order and symbols come from the Layout tables that
 * Lv2Plugin also runs on, while names, ranges, defaults and choices come from a TolvaneProcessor
 * created in dsp(). Small helpers turn values into Turtle terms, and two port writers return
 * unclosed fragments that plugin() joins with brackets. writeBundle() ties it together, storing
 * each text under the file name the manifest refers to.
 */
#include "lv2/Lv2Turtle.h"

#include <cstdio>

#include "lv2/Lv2Ports.h"
#include "processor/FactoryPresets.h"
#include "processor/TolvaneProcessor.h"

namespace tolvane::lv2::turtle
{
namespace
{
// Turtle needs a prefix declared before its use and each file is parsed by itself, so every
// document begins with the whole list, even where it uses only some. The blank line at the end is
// why the first entry after it needs no separator of its own.
constexpr const char* kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                                  "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                                  "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

juce::String uri(const char* u) { return "<" + juce::String(u) + ">"; }

// Backslashes are doubled before quotes are escaped. In the other order the backslash just put
// before a quote would be doubled too, and the bare quote after it would end the literal early.
juce::String text(const juce::String& s) { return "\"" + s.replace("\\", "\\\\").replace("\"", "\\\"") + "\""; }

// a decimal Turtle literal (xsd:decimal), never an integer one
juce::String number(double value)
{
    char buffer[40];
    // Six fixed decimals, then the trailing zeros go: 0.25 is printed as 0.250000 and becomes
    // 0.25. The decimal point stops the trimming, so 100 becomes "100." and not "1", and the next
    // line completes it to 100.0. Anything that rounds to zero at six decimals comes out as 0.0.
    std::snprintf(buffer, sizeof(buffer), "%.6f", value);
    auto s = juce::String(buffer).trimCharactersAtEnd("0");
    return s.endsWithChar('.') ? s + "0" : s;
}

juce::String presetUri(int index)
{
    // Addresses count from 1 while programs count from 0, so index 0 is ":preset1". They are built
    // on the stereo plug-in's URI, also for the mono box, since one preset applies to both.
    return uri((juce::String(kPluginUri) + ":preset" + juce::String(index + 1)).toRawUTF8());
}

// the version's last two numbers, as the earlier client wrote them (1.0.1: minor 0, micro 1)
std::pair<int, int> lv2Version()
{
    const auto parts = juce::StringArray::fromTokens(JucePlugin_VersionString, ".", "");
    // Counts from the end, so the length of the version does not matter: "2.3" gives minor 2 and
    // micro 3, and a lone "7" gives minor 0 and micro 7.
    auto at = [&](int fromBack) { return parts.size() >= fromBack ? parts[parts.size() - fromBack].getIntValue() : 0; };
    return { at(2), at(1) };
}

// The body of one parameter's port, without its brackets, which plugin() writes. Values are in the
// parameter's own units, because applyPorts() passes what the port holds to convertTo0to1(); the
// default is stored normalised and is converted for the same reason. The name is taken from the
// parameter, as the port table holds null there.
juce::String controlPort(uint32_t index, const Port& port, const juce::RangedAudioParameter& param)
{
    juce::String s;
    const auto& range = param.getNormalisableRange();
    s << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << static_cast<int>(index) << " ;\n"
      << "\t\tlv2:symbol " << text(port.symbol) << " ;\n"
      << "\t\tlv2:name " << text(param.getName(64)) << " ;\n"
      << "\t\tlv2:default " << number(param.convertFrom0to1(param.getDefaultValue())) << " ;\n"
      << "\t\tlv2:minimum " << number(range.start) << " ;\n"
      << "\t\tlv2:maximum " << number(range.end) << " ;\n";

    // Collected first and written as one statement, since a port can have several: a choice that
    // cannot be automated gets lv2:integer, lv2:enumeration and pprop:notAutomatic.
    juce::StringArray properties;
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&param))
    {
        properties.addArray({ "lv2:integer", "lv2:enumeration" });
        // A choice's port value is its index, so the third label is paired with 2.0.
        s << "\t\tlv2:scalePoint ";
        for (int i = 0; i < choice->choices.size(); ++i)
            s << (i > 0 ? " , " : "") << "[ rdfs:label " << text(choice->choices[i]) << " ; rdf:value " << number(i)
              << " ]";
        s << " ;\n";
    }
    if (! param.isAutomatable())
        properties.add("pprop:notAutomatic"); // set once for a recording, not moved in a mix
    // A predicate without an object is not valid Turtle, so a port with no properties leaves the
    // line out.
    if (! properties.isEmpty())
        s << "\t\tlv2:portProperty " << properties.joinIntoString(" , ") << " ;\n";
    if (param.getLabel() == "dB")
        s << "\t\tunits:unit units:db ;\n";
    return s;
}

// The body of a port the host recognises by its designation and not by a parameter. As in
// controlPort(), the brackets are left to plugin(). The name must be set in the port table, as
// there is no parameter to take it from.
juce::String designatedPort(uint32_t index, const Port& port)
{
    juce::String s;
    const bool output = port.kind == PortKind::latency;
    s << "\t\ta " << (output ? "lv2:OutputPort" : "lv2:InputPort") << " , lv2:ControlPort ;\n"
      << "\t\tlv2:index " << static_cast<int>(index) << " ;\n"
      << "\t\tlv2:symbol " << text(port.symbol) << " ;\n"
      << "\t\tlv2:name " << text(port.name) << " ;\n";
    // The default of 1.0 for the enabled port means playing, the reverse of the bypass parameter
    // it drives. The latency port has no default because the plug-in writes it.
    switch (port.kind)
    {
        case PortKind::enabled:
            // the host's bypass button is the box's power switch
            s << "\t\tlv2:designation lv2:enabled ;\n"
              << "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
              << "\t\tlv2:portProperty lv2:toggled ;\n";
            break;
        case PortKind::freeWheeling:
            s << "\t\tlv2:designation lv2:freeWheeling ;\n"
              << "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
              << "\t\tlv2:portProperty lv2:toggled , pprop:notOnGUI , pprop:notAutomatic ;\n";
            break;
        case PortKind::latency:
            s << "\t\tlv2:designation lv2:latency ;\n"
              << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 64.0 ;\n"
              << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
              << "\t\tunits:unit units:frame ;\n";
            break;
        case PortKind::audioIn:
        case PortKind::audioOut:
        case PortKind::parameter: break;
    }
    return s;
}
} // namespace

juce::String manifest()
{
    juce::String s(kPrefixes);
    for (const auto* layout : kLayouts)
        s << (layout != kLayouts.front() ? "\n" : "") << uri(layout->uri) << "\n"
          << "\ta lv2:Plugin , lv2:SimulatorPlugin ;\n"
          << "\tlv2:binary <" << kBinaryName << "> ;\n"
          << "\trdfs:seeAlso <dsp.ttl> .\n\n"
          << uri(layout->uiUri) << "\n"
          << "\ta ui:X11UI ;\n"
          << "\tlv2:binary <" << kBinaryName << "> ;\n"
          << "\trdfs:seeAlso <ui.ttl> .\n";

    // each factory program at the address hosts have stored in their projects, with the port values
    // of the five settings it makes and its number for the tape label; the mono box takes the same
    for (int i = 0; i < kNumFactoryPresets; ++i)
    {
        const auto& preset = kFactoryPresets[static_cast<size_t>(i)];
        // Port symbols are parameter IDs, so the same constants name the ports here.
        const std::pair<const char*, double> values[] = {
            { ids::drive, preset.drive },   { ids::source, preset.source }, { ids::load, preset.load },
            { ids::output, preset.output }, { ids::mod, preset.mod },
        };
        s << "\n"
          << presetUri(i) << "\n"
          << "\ta pset:Preset ;\n"
          << "\tlv2:appliesTo " << uri(kStereo.uri) << " , " << uri(kMono.uri) << " ;\n"
          << "\trdfs:label " << text(juce::String::fromUTF8(preset.name)) << " ;\n"
          << "\trdfs:comment " << text(juce::String::fromUTF8(preset.description)) << " ;\n"
          << "\tlv2:port ";
        for (size_t v = 0; v < std::size(values); ++v)
            s << (v > 0 ? " , " : "") << "[ lv2:symbol " << text(values[v].first) << " ; pset:value "
              << number(values[v].second) << " ]";
        // The number is zero-based, unlike the address, because restore() hands it straight to
        // setCurrentProgram(). It is typed xsd:int as restore() accepts only a 32-bit atom:Int
        // under this key.
        s << " ;\n"
          << "\tstate:state [ " << uri(kProgramKey) << " \"" << i << "\"^^xsd:int ] .\n";
    }
    return s;
}

namespace
{
// One plug-in of the bundle: what it is, what it needs, its ports.
juce::String plugin(const Layout& layout, const TolvaneProcessor& processor)
{
    const auto [minor, micro] = lv2Version();
    juce::String s;
    s << uri(layout.uri) << "\n"
      << "\ta lv2:Plugin , lv2:SimulatorPlugin , doap:Project ;\n"
      << "\tdoap:name " << text(layout.name) << " ;\n"
      << "\trdfs:comment " << text("A passive bass DI from the sixties, rebuilt part by part") << " ;\n"
      << "\tlv2:minorVersion " << minor << " ;\n"
      << "\tlv2:microVersion " << micro << " ;\n"
      << "\tdoap:maintainer [\n"
      << "\t\ta foaf:Person ;\n"
      << "\t\tfoaf:name " << text(JucePlugin_Manufacturer) << " ;\n"
      << "\t\tfoaf:homepage <" << JucePlugin_ManufacturerWebsite << "> ;\n"
      << "\t\tfoaf:mbox <mailto:" << JucePlugin_ManufacturerEmail << "> ;\n"
      << "\t] ;\n"
      << "\tdoap:release [\n"
      << "\t\ta doap:Version ;\n"
      << "\t\tdoap:revision " << text(JucePlugin_VersionString) << " ;\n"
      << "\t] ;\n"
      << "\tlv2:requiredFeature urid:map ;\n"
      // not lv2:hardRTCapable: a parameter change from a port notifies the parameter's listeners
      // (the framework's lock, and the open editor's update message) on the audio thread
      << "\tlv2:optionalFeature opts:options ;\n"
      << "\tlv2:extensionData state:interface ;\n"
      << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
      << "\tui:ui " << uri(layout.uiUri) << " ;\n"
      << "\tlv2:port [\n";

    // The header above has opened the first bracket, each later port closes the one before it and
    // opens its own, and the line after the loop closes the last. The loop counter is both the
    // written index and the one connect() receives, so reordering a table changes both together.
    for (uint32_t i = 0; i < layout.numPorts(); ++i)
    {
        const auto& port = layout.ports[i];
        if (i > 0)
            s << "\t] , [\n";
        switch (port.kind)
        {
            case PortKind::audioIn:
            case PortKind::audioOut:
                s << "\t\ta " << (port.kind == PortKind::audioIn ? "lv2:InputPort" : "lv2:OutputPort")
                  << " , lv2:AudioPort ;\n"
                  << "\t\tlv2:index " << static_cast<int>(i) << " ;\n"
                  << "\t\tlv2:symbol " << text(port.symbol) << " ;\n"
                  << "\t\tlv2:name " << text(port.name) << " ;\n";
                break;
            // The lookup gives null for an unknown ID and the result is dereferenced, so every
            // parameter port's symbol must be an ID the processor has.
            case PortKind::parameter: s << controlPort(i, port, *processor.apvts.getParameter(port.symbol)); break;
            case PortKind::enabled:
            case PortKind::freeWheeling:
            case PortKind::latency: s << designatedPort(i, port); break;
        }
    }
    s << "\t] .\n\n";
    return s;
}
} // namespace

juce::String dsp()
{
    // One instance serves both plug-ins, whose parameters are the same.
    const TolvaneProcessor processor; // the parameters as the plug-in builds them
    juce::String s(kPrefixes);
    for (const auto* layout : kLayouts)
        s << plugin(*layout, processor);

    // the keys of the saved state, the same for both plug-ins
    s << uri(kStateKey) << "\n"
      << "\ta rdf:Property ;\n"
      << "\trdfs:label \"State\" ;\n"
      << "\trdfs:comment \"Every parameter, the program, the editor's width and Ultra on export.\" ;\n"
      << "\trdfs:range atom:Chunk .\n\n"
      << uri(kPortsKey) << "\n"
      << "\ta rdf:Property ;\n"
      << "\trdfs:label \"Port values\" ;\n"
      << "\trdfs:comment \"The host's control port values the saved state accounts for, as symbol=value words.\" ;\n"
      << "\trdfs:range atom:String .\n\n"
      << uri(kProgramKey) << "\n"
      << "\ta rdf:Property ;\n"
      << "\trdfs:label \"Program\" ;\n"
      << "\trdfs:comment \"The factory program a preset recalls, by its number.\" ;\n"
      << "\trdfs:range xsd:int .\n";
    return s;
}

juce::String ui()
{
    juce::String s(kPrefixes);
    for (const auto* layout : kLayouts)
    {
        // Each notification begins by ending the statement before it with a semicolon, so the full
        // stop after the loop closes the entry whichever port came last. The free-wheeling and
        // latency ports get none, having no parameter behind them.
        s << (layout != kLayouts.front() ? "\n" : "") << uri(layout->uiUri) << "\n"
          << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
          << "\tlv2:optionalFeature ui:resize , ui:touch ;\n"
          << "\tlv2:extensionData ui:idleInterface , ui:resize";
        // the host tells the editor of every control it moves
        for (const auto& port : layout->ports)
            if (port.kind == PortKind::parameter || port.kind == PortKind::enabled)
                s << " ;\n\tui:portNotification [ ui:plugin " << uri(layout->uri) << " ; lv2:symbol "
                  << text(port.symbol) << " ; ui:protocol ui:floatProtocol ]";
        s << " .\n";
    }
    return s;
}

bool writeBundle(const juce::File& bundle)
{
    // plain LF line ends, as every other text file of the bundle (JUCE writes CR LF unless told)
    auto write = [&](const char* name, const juce::String& text)
    { return bundle.getChildFile(name).replaceWithText(text, false, false, "\n"); };
    // Stops at the first failure and returns false, leaving the files already written in place.
    // The names must match the rdfs:seeAlso entries in manifest(), through which a host finds the
    // other two. An existing directory counts as success, so a bundle can be written again over
    // itself.
    return bundle.createDirectory() && write("manifest.ttl", manifest()) && write("dsp.ttl", dsp())
           && write("ui.ttl", ui());
}
} // namespace tolvane::lv2::turtle
