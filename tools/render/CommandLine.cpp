/*
 * Two ways to one result: on Windows the wide command line is fetched from the system and split
 * there, while elsewhere argv is decoded as UTF-8. Both loops start at 1 to skip the program's
 * name.
 */
#include "CommandLine.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#endif

namespace orva::render
{
juce::StringArray commandLineArguments(int argc, char* argv[])
{
    juce::StringArray args;
#ifdef _WIN32
    juce::ignoreUnused(argc, argv);
    int count = 0;
    if (auto** wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add(juce::String(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));
#endif
    return args;
}
} // namespace orva::render
