#pragma once

#include <juce_core/juce_core.h>

// The bundle's Turtle: manifest.ttl (the stereo and the mono plug-in, their UIs and the nine factory
// presets, which apply to both), dsp.ttl (the ports of Lv2Ports.h, each parameter port described from
// the processor's own parameter) and ui.ttl.
namespace tolvane::lv2::turtle
{
juce::String manifest();
juce::String dsp();
juce::String ui();

// Writes the three files into the bundle folder; false when one cannot be written.
bool writeBundle(const juce::File& bundle);
} // namespace tolvane::lv2::turtle
