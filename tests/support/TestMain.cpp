#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <juce_events/juce_events.h>

#include "ui/DesktopWindows.h"

// JUCE's message manager and singletons live for the whole test run, as in a host. The run gets a
// home folder of its own, and the configuration folder inside it, so no test reads or writes the
// user's real preferences file.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    std::string home = (std::filesystem::temp_directory_path() / "orva-test-home-XXXXXX").string();
    if (mkdtemp(home.data()) != nullptr)
        setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    juce::ScopedJuceInitialiser_GUI juce;
    desktop::ignoreHarmlessXErrors();
    const int result = RUN_ALL_TESTS();

    std::filesystem::remove_all(home);
    return result;
}
