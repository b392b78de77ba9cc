#include <gtest/gtest.h>

#include "fuzz/StateFuzzCheck.h"

namespace
{
// The fuzzer's seeds and every input it ever caught out (tests/fuzz/regressions), replayed with the
// same checks, so a fault the fuzzer found stays found without clang or libFuzzer.
TEST(StateFuzzRegressions, SeedsAndKeptInputsHoldEveryCheck)
{
    orva::test::StateFuzzRig rig;
    int replayed = 0;
    for (const auto& [name, blob] : orva::test::stateSeeds())
    {
        EXPECT_EQ(orva::test::checkStateInput(rig, static_cast<const std::uint8_t*>(blob.getData()), blob.getSize()), "")
            << "seed " << name;
        ++replayed;
    }

    const auto kept = juce::File(__FILE__).getParentDirectory().getSiblingFile("fuzz").getChildFile("regressions");
    for (const auto& file : kept.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false))
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE(file.loadFileAsData(blob)) << file.getFullPathName();
        EXPECT_EQ(orva::test::checkStateInput(rig, static_cast<const std::uint8_t*>(blob.getData()), blob.getSize()), "")
            << file.getFileName();
        ++replayed;
    }
    EXPECT_GT(replayed, 20);
}
} // namespace
