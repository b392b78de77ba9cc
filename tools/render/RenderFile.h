#pragma once

// One file through the plug-in, driven exactly as a host drives it (bus layout from the file,
// prepareToPlay, host-sized blocks, the offline flag when asked), checked, and written beside its
// destination before it is moved into place.

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "OutputFormat.h"

namespace orva::render
{
struct RenderSettings
{
    std::vector<std::pair<juce::String, float>> parameters; // parameter id and raw value, in order
    std::optional<int> preset;                              // factory program loaded before them
    int block = 512;
    bool offline = false, ultraOnExport = true, trimLatency = false;
    std::optional<juce::int64> nanAt; // for the tests of the output check: this output sample becomes NaN
};

// What stops a render: one line for the user and the exit code (2 for a command-line mistake).
struct Failure
{
    juce::String message;
    int code = 1;
};

// Renders in into out and returns the one-line summary; throws Failure, leaving out as it was.
// progress goes from 0 to 1 while it runs. Safe to run on several threads at once.
juce::String renderFile(const juce::File& in, const juce::File& out, const OutputFormat& format,
                        const RenderSettings& settings, std::atomic<float>& progress);
} // namespace orva::render
