#pragma once

// Whether two paths lead to one file on disk.

#include <sys/stat.h>

#include <juce_core/juce_core.h>

namespace orva::render
{
// True when both paths name the same file, whether through a symbolic link, a hard link or the same
// name written two ways: the same device and inode once links are followed. A path that does not
// exist yet names no file.
inline bool isSameFile(const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat(a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat(b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace orva::render
