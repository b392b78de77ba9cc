#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "processor/ParameterIDs.h"

// The LV2 plug-in's ports, in index order. The Turtle a host reads (tools/lv2/WriteTurtle.cpp) and the
// client's run() are both made from this one table, so the ports a host connects and the ones the code
// reads cannot drift apart. A parameter port's symbol is the parameter's ID; its name, range, default
// and choices come from the processor's own parameter layout when the Turtle is written.
namespace tolvane::lv2
{
inline constexpr const char* kPluginUri = "https://wendrel-dsp.example/plugins/orva-di";
inline constexpr const char* kUiUri = "https://wendrel-dsp.example/plugins/orva-di:UI";
// the state key this client writes: the saved state blob as an atom:Chunk
inline constexpr const char* kStateKey = "https://wendrel-dsp.example/plugins/orva-di:state";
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
    PortKind kind;
    const char* symbol;
    const char* name; // for the parameters the processor's parameter name is used instead
    int channel;      // audio ports: 0 left, 1 right
};

inline constexpr std::array<Port, 15> kPorts { {
    { PortKind::audioIn, "audio_in_1", "Audio In 1", 0 },
    { PortKind::audioIn, "audio_in_2", "Audio In 2", 1 },
    { PortKind::audioOut, "audio_out_1", "Audio Out 1", 0 },
    { PortKind::audioOut, "audio_out_2", "Audio Out 2", 1 },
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

inline constexpr uint32_t kNumPorts = static_cast<uint32_t>(kPorts.size());
inline constexpr int kNumChannels = 2;

// The index of the port with this symbol, if there is one.
constexpr std::optional<uint32_t> portIndex(std::string_view symbol)
{
    for (uint32_t i = 0; i < kNumPorts; ++i)
        if (symbol == kPorts[i].symbol)
            return i;
    return std::nullopt;
}

constexpr std::optional<uint32_t> firstPortOf(PortKind kind)
{
    for (uint32_t i = 0; i < kNumPorts; ++i)
        if (kPorts[i].kind == kind)
            return i;
    return std::nullopt;
}

inline constexpr uint32_t kFirstAudioIn = *firstPortOf(PortKind::audioIn);
inline constexpr uint32_t kFirstAudioOut = *firstPortOf(PortKind::audioOut);
inline constexpr uint32_t kFreeWheelingPort = *firstPortOf(PortKind::freeWheeling);
inline constexpr uint32_t kLatencyPort = *firstPortOf(PortKind::latency);
} // namespace tolvane::lv2
