#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <juce_events/juce_events.h>

#include "ui/DesktopWindows.h"

namespace
{
// The run gets a home folder of its own, and the configuration folder inside it, so no test reads
// or writes the user's real preferences file. Windows keeps them where the registry says, not where
// an environment variable does: the Windows runs go in a Wine prefix of their own instead, whose
// roaming folder scripts/test-windows.sh empties first. Returns the folder to remove at the end.
std::string useTemporaryHome()
{
#ifdef _WIN32
    return {};
#else
    std::string home = (std::filesystem::temp_directory_path() / "orva-test-home-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr)
        return {};
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    return home;
#endif
}
} // namespace

// JUCE's message manager and singletons live for the whole test run, as in a host.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const auto home = useTemporaryHome();

    juce::ScopedJuceInitialiser_GUI juce;
    desktop::ignoreHarmlessXErrors();
    const int result = RUN_ALL_TESTS();

    if (! home.empty())
        std::filesystem::remove_all(home);
    return result;
}
