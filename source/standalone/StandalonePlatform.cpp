/*
 * Selects at compile time how the program reaches a terminal and enters JUCE; main connects the
 * output first, before it prints anything.
 */
#include "standalone/StandalonePlatform.h"

#include <juce_events/juce_events.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstdio>
#include <windows.h>
#endif

namespace orva::standalone
{
#ifdef _WIN32
void connectOutputToTerminal()
{
    const auto out = GetStdHandle(STD_OUTPUT_HANDLE);

    // A valid stdout handle skips the attach; when the parent has no console, AttachConsole fails
    // and neither stream is reopened.
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
    {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

// JUCE reads a Windows program's arguments from the wide command line itself
int runApplication(int, char*[]) { return juce::JUCEApplicationBase::main(); }
#else
void connectOutputToTerminal() {}

int runApplication(int argc, char* argv[])
{
    // C++ has no implicit conversion from char** to const char**, hence the cast.
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
#endif
} // namespace orva::standalone
