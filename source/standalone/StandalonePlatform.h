#pragma once

// What the standalone program's start differs in between the systems.

namespace orva::standalone
{
/** Makes the printf family reach the terminal the program was started from. A Windows program with
    a window has no console of its own: it borrows its parent's, unless its output already goes
    somewhere (a pipe, a file). Nothing to do elsewhere. */
void connectOutputToTerminal();

/** Runs the JUCE application made by JUCEApplicationBase::createInstance to its end. */
int runApplication(int argc, char* argv[]);
} // namespace orva::standalone
