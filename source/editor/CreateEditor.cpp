#include "processor/TolvaneProcessor.h"

juce::AudioProcessorEditor* TolvaneProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }
