/*
 * Creates the plugin's editor, which the caller owns and must delete before the processor it
 * references.
 */
#include "editor/TolvaneEditor.h"
#include "processor/TolvaneProcessor.h"

juce::AudioProcessorEditor* TolvaneProcessor::createEditor() { return new TolvaneEditor(*this); }
