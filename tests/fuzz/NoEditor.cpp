#include "processor/TolvaneProcessor.h"

// The fuzzer restores states and runs audio; it never opens a window, so it builds without the editor.
juce::AudioProcessorEditor* TolvaneProcessor::createEditor() { return nullptr; }
