#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "processor/ParameterIDs.h"

// The LV2 plug-ins' ports, in index order: the stereo box and the mono one, the same controls after
// their audio ports. The Turtle a host reads (tools/lv2/WriteTurtle.cpp) and the client's run() are
// both made from these tables, so the ports a host connects and the ones the code reads cannot drift
// apart. A parameter port's symbol is the parameter's ID; its name, range, default
// and choices come from the processor's own parameter layout when the Turtle is written.
namespace tolvane::lv2
{
inline constexpr const char* kPluginUri = "https://wendrel-dsp.example/plugins/orva-di";
inline constexpr const char* kUiUri = "https://wendrel-dsp.example/plugins/orva-di:UI";
// the one-channel box for a mono track: a plug-in of its own beside the stereo one, with the same
// controls, presets and state
inline constexpr const char* kMonoPluginUri = "https://wendrel-dsp.example/plugins/orva-di-mono";
inline constexpr const char* kMonoUiUri = "https://wendrel-dsp.example/plugins/orva-di-mono:UI";
// the state key this client writes: the saved state blob as an atom:Chunk (both plug-ins)
inline constexpr const char* kStateKey = "https://wendrel-dsp.example/plugins/orva-di:state";
// beside it, the host's control port values the saved state already accounts for, as text
// ("drive=5 source=0 ..."): the same values handed back on reopening are not changes
inline constexpr const char* kPortsKey = "https://wendrel-dsp.example/plugins/orva-di:ports";
// the keys the earlier client (the framework's own) wrote: the blob in base64 text, and in the
// factory presets the program number; both are still read
inline constexpr const char* kLegacyStateKey = "https://wendrel-dsp.example/plugins/orva-di:StateString";
inline constexpr const char* kProgramKey = "https://wendrel-dsp.example/plugins/orva-di:Program";
inline constexpr const char* kBinaryName = "orva-di.so";

enum class PortKind
{
    audioIn,
    audioOut,
    parameter,    // one control input per host parameter, its symbol the parameter ID
    enabled,      // lv2:enabled: the host's own bypass button, 1 = playing; drives the power switch
    freeWheeling, // lv2:freeWheeling: the host renders faster than real time (an export)
    latency,      // lv2:latency output, in samples at the host rate
};

struct Port
{
    PortKind kind = PortKind::parameter;
    const char* symbol = "";
    const char* name = nullptr; // for the parameters the processor's parameter name is used instead
    int channel = -1;           // audio ports: 0 left, 1 right
};

// the controls, after the audio ports in both plug-ins
inline constexpr std::array<Port, 11> kControlPorts { {
    { PortKind::parameter, ids::drive, nullptr, -1 },
    { PortKind::parameter, ids::source, nullptr, -1 },
    { PortKind::parameter, ids::load, nullptr, -1 },
    { PortKind::parameter, ids::output, nullptr, -1 },
    { PortKind::parameter, ids::pickup, nullptr, -1 },
    { PortKind::parameter, ids::cable, nullptr, -1 },
    { PortKind::parameter, ids::mod, nullptr, -1 },
    { PortKind::parameter, ids::quality, nullptr, -1 },
    { PortKind::enabled, "enabled", "Power", -1 },
    { PortKind::freeWheeling, "freeWheeling", "Free Wheeling", -1 },
    { PortKind::latency, "latency", "Latency", -1 },
} };

template <size_t NumAudio>
constexpr std::array<Port, NumAudio + kControlPorts.size()> withControls(const std::array<Port, NumAudio>& audio)
{
    std::array<Port, NumAudio + kControlPorts.size()> ports {};
    for (size_t i = 0; i < NumAudio; ++i)
        ports[i] = audio[i];
    for (size_t i = 0; i < kControlPorts.size(); ++i)
        ports[NumAudio + i] = kControlPorts[i];
    return ports;
}

inline constexpr auto kPorts = withControls<4>({ {
    { PortKind::audioIn, "audio_in_1", "Audio In 1", 0 },
    { PortKind::audioIn, "audio_in_2", "Audio In 2", 1 },
    { PortKind::audioOut, "audio_out_1", "Audio Out 1", 0 },
    { PortKind::audioOut, "audio_out_2", "Audio Out 2", 1 },
} });

inline constexpr auto kMonoPorts = withControls<2>({ {
    { PortKind::audioIn, "audio_in_1", "Audio In", 0 },
    { PortKind::audioOut, "audio_out_1", "Audio Out", 0 },
} });

// the most ports a plug-in of the bundle has (the stereo one)
inline constexpr uint32_t kNumPorts = static_cast<uint32_t>(kPorts.size());
inline constexpr int kMaxChannels = 2;

// One plug-in of the bundle: its URIs, its name for hosts, its channels and its ports.
struct Layout
{
    const char* uri;
    const char* uiUri;
    const char* name;
    int channels;
    std::span<const Port> ports;

    constexpr uint32_t numPorts() const { return static_cast<uint32_t>(ports.size()); }

    // the index of the port with this symbol, if there is one
    constexpr std::optional<uint32_t> portIndex(std::string_view symbol) const
    {
        for (uint32_t i = 0; i < numPorts(); ++i)
            if (symbol == ports[i].symbol)
                return i;
        return std::nullopt;
    }

    constexpr std::optional<uint32_t> firstPortOf(PortKind kind) const
    {
        for (uint32_t i = 0; i < numPorts(); ++i)
            if (ports[i].kind == kind)
                return i;
        return std::nullopt;
    }
};

inline constexpr Layout kStereo { kPluginUri, kUiUri, "Orva DI", 2, kPorts };
inline constexpr Layout kMono { kMonoPluginUri, kMonoUiUri, "Orva DI (Mono)", 1, kMonoPorts };
// in the order of the binary's descriptors
inline constexpr std::array<const Layout*, 2> kLayouts { &kStereo, &kMono };

// the plug-in of the bundle with this URI, or null
inline const Layout* layoutOf(std::string_view uri)
{
    for (const auto* layout : kLayouts)
        if (uri == layout->uri)
            return layout;
    return nullptr;
}

// The stereo plug-in's port with this symbol, if there is one.
constexpr std::optional<uint32_t> portIndex(std::string_view symbol) { return kStereo.portIndex(symbol); }
} // namespace tolvane::lv2
