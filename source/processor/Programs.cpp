#include "processor/TolvaneProcessor.h"

// Factory programs arrive with the programs table; until then the box has a single program.
int TolvaneProcessor::getNumPrograms() { return 1; }
int TolvaneProcessor::getCurrentProgram() { return currentProgram.load(); }
void TolvaneProcessor::setCurrentProgram(int) {}
const juce::String TolvaneProcessor::getProgramName(int) { return "STUDIO A \xc2\xb7 BASS"; }
void TolvaneProcessor::changeProgramName(int, const juce::String&) {}
