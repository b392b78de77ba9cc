#include <gtest/gtest.h>

#include <thread>

#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"
#include "support/StateHelpers.h"

#if JUCE_LINUX
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // the message loop's single step
}
#endif

using namespace orva::test;
namespace ids = tolvane::ids;

namespace
{
// One restored state as the host would see it in a later save: program number and drive belong together.
struct Snapshot
{
    int program;
    float drive;
    int width;
};

Snapshot readBack(const juce::MemoryBlock& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    Snapshot s { -1, -1.0f, -1 };
    if (xml == nullptr)
        return s;
    s.program = xml->getIntAttribute("program", -1);
    s.width = xml->getIntAttribute("editorWidth", -1);
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == ids::drive)
            s.drive = static_cast<float>(child->getDoubleAttribute("value"));
    return s;
}

juce::MemoryBlock stateOfProgram(int program, int width)
{
    TolvaneProcessor p;
    p.setCurrentProgram(program);
    p.editorWidth = width;
    return save(p);
}

// A host restores a project on a worker thread while the audio thread keeps running and the message
// thread keeps saving, polling and dispatching. Run under ThreadSanitizer by scripts/tsan.sh.
TEST(StateThreads, RestoreOnAWorkerThreadWhileAudioRunsAndTheMessageThreadSaves)
{
    ProcessorHarness h;
    constexpr int kBlock = 128;
    h.prepare(48000.0, kBlock);

    const juce::MemoryBlock states[] = { stateOfProgram(2, 800), stateOfProgram(6, 1200),
                                         wrapXml("<ORVADI program=\"3\"") /* damaged: ignored */ };
    const Snapshot expected[] = { { 2, 4.0f, 800 }, { 6, 6.5f, 1200 } };

    std::atomic<bool> restoring { true };
    std::atomic<bool> audioFault { false };
    std::atomic<int> blocks { 0 };

    std::thread audio([&]
    {
        const auto input = testSignal(2, kBlock, 48000.0, 3);
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        while (restoring.load() || blocks.load() < 50)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data(), kBlock);
            h.processor->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    if (! std::isfinite(buffer.getSample(c, i)))
                        audioFault = true;
            ++blocks;
        }
    });

    constexpr int kRestores = 400;
    constexpr int kSaves = 200;
    std::atomic<int> saves { 0 };
    std::thread worker([&]
    {
        for (int i = 0; i < kRestores || saves.load() < kSaves || blocks.load() < 50; ++i)
            restore(*h.processor, states[i % 3]);
        restore(*h.processor, states[1]);
        restoring = false;
    });

    while (restoring.load())
    {
        // the message thread: the editor's poll, a host's autosave, and the framework's own timers
        (void) h.processor->currentProgram.load();
        (void) h.processor->editorWidth.load();
        (void) h.processor->apvts.getRawParameterValue(ids::drive)->load();

        const auto saved = readBack(save(*h.processor));
        ++saves;
        const bool coherent = (saved.program == expected[0].program && saved.drive == expected[0].drive
                               && saved.width == expected[0].width)
                              || (saved.program == expected[1].program && saved.drive == expected[1].drive
                                  && saved.width == expected[1].width)
                              || (saved.program == 0 && saved.drive == 5.0f && saved.width == 0); // before the first
        EXPECT_TRUE(coherent) << "a save mixed two states: program " << saved.program << ", drive " << saved.drive
                              << ", width " << saved.width;
#if JUCE_LINUX
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
#endif
    }

    worker.join();
    audio.join();

    EXPECT_FALSE(audioFault.load());
    EXPECT_GE(saves.load(), kSaves);

    // the last restore is what the processor holds
    TolvaneProcessor reference;
    restore(reference, states[1]);
    EXPECT_EQ(WholeState::of(*h.processor), WholeState::of(reference));
}
} // namespace
