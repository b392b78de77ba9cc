// libFuzzer target: hands arbitrary bytes to TolvaneProcessor::setStateInformation and checks what
// must hold afterwards (StateFuzzCheck.h). Built with clang, ASan and UBSan by scripts/fuzz.sh.

#include <cstdio>
#include <cstdlib>
#include <random>

#include "fuzz/StateFuzzCheck.h"

extern "C" size_t LLVMFuzzerMutate(std::uint8_t* data, size_t size, size_t maxSize);

namespace
{
orva::test::StateFuzzRig* rig = nullptr;

void writeSeeds(const char* folder)
{
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(folder));
    dir.createDirectory();
    for (const auto& [name, blob] : orva::test::stateSeeds())
        if (! dir.getChildFile(name).replaceWithData(blob.getData(), blob.getSize()))
        {
            std::fprintf(stderr, "fuzz: cannot write seed %s\n", dir.getChildFile(name).getFullPathName().toRawUTF8());
            std::exit(1);
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // JUCE and the rig live until the process ends: libFuzzer leaves through exit(), and shutting
    // JUCE down from static destructors frees its shutdown list twice.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juce);
    if (const char* seeds = std::getenv("ORVA_FUZZ_SEEDS"))
    {
        writeSeeds(seeds);
        std::_Exit(0);
    }
    rig = new orva::test::StateFuzzRig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const auto fault = orva::test::checkStateInput(*rig, data, size);
    if (! fault.empty())
    {
        std::fprintf(stderr, "fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

// Most damage worth trying is inside the XML; random bytes rarely get past the container. So three
// times in four the XML text is mutated and rewrapped with a true length (now and then a false one).
extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (size < 9 || maxSize < 16 || std::memcmp(data, "VC2!", 4) != 0 || random() % 4 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);

    size_t textSize = size - 8;
    if (data[size - 1] == 0)
        --textSize;
    std::memmove(data, data + 8, textSize);
    textSize = LLVMFuzzerMutate(data, textSize, maxSize - 9);
    std::memmove(data + 8, data, textSize);

    std::uint32_t length = static_cast<std::uint32_t>(textSize);
    switch (random() % 16)
    {
        case 0: length += static_cast<std::uint32_t>(random() % 64); break;
        case 1: length = static_cast<std::uint32_t>(random() % (textSize + 1)); break;
        case 2: length = static_cast<std::uint32_t>(random()) | 0x80000000u; break;
        default: break;
    }
    std::memcpy(data, "VC2!", 4);
    for (int i = 0; i < 4; ++i)
        data[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    data[8 + textSize] = 0;
    return 8 + textSize + 1;
}
