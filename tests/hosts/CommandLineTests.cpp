// The two programs a user runs, asked who they are: --version names the product and its version,
// --help says so, and neither opens a window, a device or a file.

#include <gtest/gtest.h>

#include "ProcessAndFiles.h"

namespace
{
using orva::test::runTool;

TEST(CommandLine, BothProgramsTellTheirVersionAndSayHowInTheirHelp)
{
    struct Program
    {
        const char* path;
        const char* name;
    };
    for (const auto& program : { Program { ORVA_RENDER, "orva-render" }, Program { ORVA_STANDALONE, "orva-di" } })
    {
        SCOPED_TRACE(program.name);
        const juce::File tool(program.path);

        const auto version = runTool(tool, { "--version" });
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.output, juce::String(program.name) + " (Orva DI) " + JucePlugin_VersionString + "\n");

        const auto help = runTool(tool, { "--help" });
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.output.startsWith("usage: " + juce::String(program.name))) << help.output;
        EXPECT_TRUE(help.output.contains("--version        print the product name and version and exit"))
            << help.output;
    }

    // the standalone refuses what it does not know, with one line, before opening anything
    const auto unknown = runTool(juce::File(ORVA_STANDALONE), { "--frobnicate" });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.output, "orva-di: unknown argument --frobnicate (see --help)\n");
}
} // namespace
