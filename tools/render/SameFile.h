#pragma once

// Whether two paths lead to one file on disk.

#include <juce_core/juce_core.h>

namespace orva::render
{
// True when both paths name the same file, whether through a symbolic link, a hard link or the same
// name written two ways: the same device and file number once links are followed. A path that does
// not exist yet names no file.
bool isSameFile(const juce::File& a, const juce::File& b);
} // namespace orva::render
