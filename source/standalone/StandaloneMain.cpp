// orva-di, the standalone program's entry point: --version and --help are answered on the command
// line, without a window or an audio device; otherwise the standalone window of the plug-in client
// starts as usual.

#include <cstdio>
#include <cstring>

#include <juce_gui_basics/juce_gui_basics.h>

#include "standalone/StandalonePlatform.h"

// the plug-in client's standalone application (the window with its audio settings)
juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
constexpr const char* kUsage =
    R"(usage: orva-di [--help | --version]

Runs Orva DI on its own, outside a host: the chosen input device goes through the box and out of
the chosen output device, and the window shows the same panel as the plug-in. The Options button
chooses the audio system, the devices, the sample rate and the buffer size.

Options:
  -h, --help       this text
  --version        print the product name and version and exit
)";
} // namespace

extern "C" int main(int argc, char* argv[])
{
    orva::standalone::connectOutputToTerminal();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("orva-di (%s) %s\n", JucePlugin_Name, JucePlugin_VersionString);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "orva-di: unknown argument %s (see --help)\n", argv[i]);
        return 2;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return orva::standalone::runApplication(argc, argv);
}
