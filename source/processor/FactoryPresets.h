#pragma once

#include <array>

// The nine factory programs: the box's starting points. A program sets drive, source, load, output
// and mod; it leaves the recorded bass and cable, the quality and the power switch alone.
namespace tolvane
{
struct FactoryPreset
{
    const char* name;        // UTF-8, shown on the tape label and as the host's program name
    const char* description; // UTF-8, one line in the preset menu
    float drive;             // 0..10
    int source;              // 0 Passive, 1 Line
    int load;                // 0 150 ohm, 1 600 ohm, 2 1.5k ohm
    float output;            // dB
    int mod;                 // 0 Stock, 1 Mod
};

inline constexpr std::array<FactoryPreset, 9> kFactoryPresets { {
    { "STUDIO A \xC2\xB7 BASS", "The box into a tube preamp, as on the records: the place to start",
      5.0f, 0, 1, 0.0f, 1 },
    { "CLEAN DI", "Just the iron and the load, barely touched", 0.0f, 0, 2, 0.0f, 0 },
    { "THUMP", "Heaviest load into the tube: dark, round, fingers on flats", 4.0f, 0, 0, 0.0f, 1 },
    { "PUSH THE IRON", "No tube: drive the core until it sings", 8.0f, 0, 1, -0.5f, 0 },
    { "SLOW BALLAD", "A touch of tube, soft and warm under a vocal", 3.0f, 0, 0, 0.0f, 1 },
    { "SYNTH WEIGHT", "LINE: tube growl that thickens synths and active basses", 6.5f, 1, 1, -0.5f, 1 },
    { "808 GLUE", "LINE: the tube saturates the sub so it holds in the mix", 6.5f, 1, 1, -1.0f, 1 },
    { "KICK BODY", "LINE: tube on the kick, weight without boom", 5.0f, 1, 0, 0.0f, 1 },
    { "DRUM BUS IRON", "LINE: transformer color on the drum bus, no tube", 6.0f, 1, 2, 0.0f, 0 },
} };

inline constexpr int kNumFactoryPresets = static_cast<int>(kFactoryPresets.size());
} // namespace tolvane
