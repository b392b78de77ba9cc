#pragma once

// The program's arguments as text.

#include <juce_core/juce_core.h>

namespace orva::render
{
// The arguments after the program's name. On Linux argv is UTF-8; on Windows argv holds them in the
// ANSI code page, which cannot spell every file name, so they are read from the wide command line.
juce::StringArray commandLineArguments(int argc, char* argv[]);
} // namespace orva::render
