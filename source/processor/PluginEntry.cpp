/*
 * Gives JUCE's plug-in wrapper a new processor, which the caller then owns.
 */
#include "processor/TolvaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TolvaneProcessor(); }
