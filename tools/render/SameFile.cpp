/*
 * Compares two paths by what the file system reports for them, volume or device plus file number,
 * so different spellings and links still match; a failed lookup on either path gives false.
 */
#include "SameFile.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace orva::render
{
#ifdef _WIN32
namespace
{
// The volume and the file's index on it; Windows' stat() has no inode numbers, and the wide call
// reads names in any script.
bool fileIdentity(const juce::File& f, BY_HANDLE_FILE_INFORMATION& info)
{
    // Asking for attributes alone needs no read access to the contents, and the backup flag lets a
    // directory be opened too. Without the open-reparse-point flag, a symbolic link leads to its
    // target.
    const auto handle = CreateFileW(f.getFullPathName().toWideCharPointer(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}
} // namespace

bool isSameFile(const juce::File& a, const juce::File& b)
{
    BY_HANDLE_FILE_INFORMATION ia {}, ib {};
    if (! fileIdentity(a, ia) || ! fileIdentity(b, ib))
        return false;
    // An index is unique only within its volume, and its 64 bits arrive as two halves, so all
    // three fields must agree.
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh
           && ia.nFileIndexLow == ib.nFileIndexLow;
}
#else
bool isSameFile(const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb {};
    // stat() follows symbolic links; lstat() would give the link's own inode.
    if (::stat(a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat(b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
#endif
} // namespace orva::render
