/*
 * Holds the factory programs against a second, hand-typed list and checks what choosing one does
 * to the processor. The same rows serve twice: first against the built-in table, then as the
 * expected parameter values after setCurrentProgram. HostLog listens as a host would, so the order
 * of gestures, value changes and the program number can be checked as well as the end result. The
 * thread a program is chosen on matters: off the message thread, the next processed block reports
 * the values again, so that test prepares the harness and processes buffers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"
#include "support/StateHelpers.h"

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
// Source, load and mod are choice indices kept as float, because a raw parameter value is a float
// too and can be compared directly. The table in the code is compared as int, hence the casts
// where the two meet.
struct ProgramRow
{
    const char* name;
    const char* description;
    float drive;
    float source, load;
    float output;
    float mod;
};

// The programs as the box's panel notes list them, typed out here independently of the table in the code.
const ProgramRow kPrograms[] = {
    { "STUDIO A \xC2\xB7 BASS", "The box into a tube preamp, as on the records: the place to start", 5.0f, 0, 1, 0.0f, 1 },
    { "CLEAN DI", "Just the iron and the load, barely touched", 0.0f, 0, 2, 0.0f, 0 },
    { "THUMP", "Heaviest load into the tube: dark, round, fingers on flats", 4.0f, 0, 0, 0.0f, 1 },
    { "PUSH THE IRON", "No tube: drive the core until it sings", 8.0f, 0, 1, -0.5f, 0 },
    { "SLOW BALLAD", "A touch of tube, soft and warm under a vocal", 3.0f, 0, 0, 0.0f, 1 },
    { "SYNTH WEIGHT", "LINE: tube growl that thickens synths and active basses", 6.5f, 1, 1, -0.5f, 1 },
    { "808 GLUE", "LINE: the tube saturates the sub so it holds in the mix", 6.5f, 1, 1, -1.0f, 1 },
    { "KICK BODY", "LINE: tube on the kick, weight without boom", 5.0f, 1, 0, 0.0f, 1 },
    { "DRUM BUS IRON", "LINE: transformer color on the drum bus, no tube", 6.0f, 1, 2, 0.0f, 0 },
};

// Records what a host hears from the processor: gestures and value changes, in order.
struct HostLog : juce::AudioProcessorListener
{
    // Registers itself for as long as it lives. The destructor uses the processor again, so a log
    // must be declared after its processor and thereby destroyed before it.
    explicit HostLog(TolvaneProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostLog() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        // The value is the normalised 0 to 1 one, not decibels or a choice index. The program
        // number is read inside the callback, since a test that looks at the log later could no
        // longer tell which came first.
        events.push_back({ 'v', index, value, processor.getCurrentProgram() });
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'b', index, 0.0f, processor.getCurrentProgram() });
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back({ 'e', index, 0.0f, processor.getCurrentProgram() });
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { ++processorChanges; }

    struct Event
    {
        char kind;
        int index;
        float value;
        int programSeen;
    };
    TolvaneProcessor& processor;
    std::vector<Event> events;
    int processorChanges = 0;
};

// The id must exist: getParameter gives null for an unknown one, and the result is used unchecked.
int indexOf(TolvaneProcessor& p, const char* id) { return p.apvts.getParameter(id)->getParameterIndex(); }

TEST(FactoryPresets, TableMatchesTheProgramListByteForByte)
{
    // Must stop here on a mismatch, because the loop indexes the built-in table by the length of
    // kPrograms.
    ASSERT_EQ(tolvane::kFactoryPresets.size(), std::size(kPrograms));
    for (size_t i = 0; i < std::size(kPrograms); ++i)
    {
        SCOPED_TRACE(i);
        const auto& preset = tolvane::kFactoryPresets[i];
        EXPECT_STREQ(preset.name, kPrograms[i].name);
        EXPECT_STREQ(preset.description, kPrograms[i].description);
        EXPECT_EQ(preset.drive, kPrograms[i].drive);
        EXPECT_EQ(preset.source, static_cast<int>(kPrograms[i].source));
        EXPECT_EQ(preset.load, static_cast<int>(kPrograms[i].load));
        EXPECT_EQ(preset.output, kPrograms[i].output);
        EXPECT_EQ(preset.mod, static_cast<int>(kPrograms[i].mod));
    }
    // the middle dot is one character, two bytes of UTF-8
    EXPECT_EQ(std::strlen(tolvane::kFactoryPresets[0].name), 16u);
}

TEST(FactoryPresets, ProgramZeroIsTheParameterDefaults)
{
    // No program is chosen here. A new processor reports program 0, so its untouched parameters
    // have to hold that row's values already: drive 5, source 0, load 1, output 0, mod 1.
    TolvaneProcessor p;
    const auto& preset = tolvane::kFactoryPresets[0];
    EXPECT_EQ(p.apvts.getRawParameterValue(ids::drive)->load(), preset.drive);
    EXPECT_EQ(p.apvts.getRawParameterValue(ids::source)->load(), static_cast<float>(preset.source));
    EXPECT_EQ(p.apvts.getRawParameterValue(ids::load)->load(), static_cast<float>(preset.load));
    EXPECT_EQ(p.apvts.getRawParameterValue(ids::output)->load(), preset.output);
    EXPECT_EQ(p.apvts.getRawParameterValue(ids::mod)->load(), static_cast<float>(preset.mod));
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(Programs, EachSetsItsFiveParametersAndLeavesTheRecordingSettingsQualityAndPower)
{
    for (int program = 0; program < 9; ++program)
    {
        SCOPED_TRACE(program);
        ProcessorHarness h;
        // These four are moved off their defaults (pickup 0, cable 1, quality 0, bypass 0), so a
        // program that reset them would be noticed.
        h.set(ids::pickup, 2.0f);
        h.set(ids::cable, 0.0f);
        h.set(ids::quality, 1.0f);
        h.set(ids::bypass, 1.0f);
        // start from the other end of every range, so each program has something to change
        h.set(ids::drive, 9.99f);
        // Source and mod have two positions and flip with 1 - x. Load has three: a row value of 2
        // starts from 0, while 0 and 1 start from 2.
        h.set(ids::source, 1.0f - kPrograms[program].source);
        h.set(ids::load, kPrograms[program].load == 2 ? 0.0f : 2.0f);
        h.set(ids::output, 11.0f);
        h.set(ids::mod, 1.0f - kPrograms[program].mod);

        h.processor->setCurrentProgram(program);

        EXPECT_EQ(h.processor->getCurrentProgram(), program);
        EXPECT_FLOAT_EQ(h.get(ids::drive), kPrograms[program].drive);
        EXPECT_EQ(h.get(ids::source), kPrograms[program].source);
        EXPECT_EQ(h.get(ids::load), kPrograms[program].load);
        EXPECT_FLOAT_EQ(h.get(ids::output), kPrograms[program].output);
        EXPECT_EQ(h.get(ids::mod), kPrograms[program].mod);
        EXPECT_EQ(h.get(ids::pickup), 2.0f);
        EXPECT_EQ(h.get(ids::cable), 0.0f);
        EXPECT_EQ(h.get(ids::quality), 1.0f);
        EXPECT_EQ(h.get(ids::bypass), 1.0f);
    }
}

TEST(Programs, PushTheIronArrivesAsFiveSeparateGesturesAfterTheProgramNumber)
{
    TolvaneProcessor p;
    HostLog log(p);
    p.setCurrentProgram(3);

    const struct
    {
        const char* id;
        float raw;
    } expected[] = { { ids::drive, 8.0f }, { ids::source, 0.0f }, { ids::load, 1.0f }, { ids::output, -0.5f },
                     { ids::mod, 0.0f } };

    // Five parameters with three events each make 15. Source 0 and load 1 are already the values
    // of a new processor, yet they are expected to send their events too. The assertion also
    // guards the indexing below, where parameter k owns events 3k to 3k + 2.
    ASSERT_EQ(log.events.size(), 3 * std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k)
    {
        SCOPED_TRACE(expected[k].id);
        const int index = indexOf(p, expected[k].id);
        const auto& begin = log.events[3 * k];
        const auto& change = log.events[3 * k + 1];
        const auto& end = log.events[3 * k + 2];
        EXPECT_EQ(begin.kind, 'b');
        EXPECT_EQ(change.kind, 'v');
        EXPECT_EQ(end.kind, 'e');
        EXPECT_EQ(begin.index, index);
        EXPECT_EQ(change.index, index);
        EXPECT_EQ(end.index, index);
        EXPECT_FLOAT_EQ(p.apvts.getParameter(expected[k].id)->convertFrom0to1(change.value), expected[k].raw);
        EXPECT_EQ(begin.programSeen, 3) << "the program number is stored before the first change";
    }
    EXPECT_EQ(log.processorChanges, 0) << "no separate program notice goes to the host";
}

TEST(Programs, AProgramChosenOffTheMessageThreadIsReportedAgainAtTheEndOfTheNextBlock)
{
    // A host thread picks PUSH THE IRON; the user turns DRIVE before the next block. That block ends
    // by reporting the five program parameters as they stand: DRIVE as the user left it.
    ProcessorHarness h;
    h.prepare(48000.0, 256);
    // Joined at once, so the program is fully chosen before DRIVE moves and the order of the two
    // is certain.
    std::thread([&] { h.processor->setCurrentProgram(3); }).join();
    h.set(ids::drive, 2.0f);

    // Attached after both changes, so what the thread and the DRIVE move sent is not in the log.
    HostLog log(*h.processor);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    h.process(buffer);

    const struct
    {
        const char* id;
        float raw;
    } expected[] = { { ids::drive, 2.0f }, { ids::source, 0.0f }, { ids::load, 1.0f }, { ids::output, -0.5f },
                     { ids::mod, 0.0f } };
    ASSERT_EQ(log.events.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k)
    {
        SCOPED_TRACE(expected[k].id);
        EXPECT_EQ(log.events[k].kind, 'v');
        EXPECT_EQ(log.events[k].index, indexOf(*h.processor, expected[k].id));
        EXPECT_FLOAT_EQ(h.processor->apvts.getParameter(expected[k].id)->convertFrom0to1(log.events[k].value),
                        expected[k].raw);
    }
    EXPECT_FLOAT_EQ(h.get(ids::drive), 2.0f) << "reporting changes no value";

    // once only; a zero-length block reports too; a program chosen on the message thread (the
    // panel's menu) reaches the host at once and is not reported again
    log.events.clear();
    h.process(buffer);
    EXPECT_TRUE(log.events.empty());
    std::thread([&] { h.processor->setCurrentProgram(5); }).join();
    // Drops what the thread's own call sent, so the five counted next come from the empty block.
    log.events.clear();
    juce::AudioBuffer<float> empty(2, 0);
    h.process(empty);
    EXPECT_EQ(log.events.size(), 5u);
    h.processor->setCurrentProgram(1);
    log.events.clear();
    h.process(buffer);
    EXPECT_TRUE(log.events.empty());
}

TEST(Programs, IndexIsClampedAndNamesComeFromTheTable)
{
    struct Case
    {
        int requested, selected;
    };
    for (const auto& c : { Case { 42, 8 }, Case { -1, 0 }, Case { 9, 8 }, Case { std::numeric_limits<int>::min(), 0 },
                           Case { std::numeric_limits<int>::max(), 8 }, Case { 6, 6 } })
    {
        SCOPED_TRACE(c.requested);
        ProcessorHarness h;
        h.processor->setCurrentProgram(3); // something to move away from
        h.processor->setCurrentProgram(c.requested);
        EXPECT_EQ(h.processor->getCurrentProgram(), c.selected);
        // The number alone would not show that the clamped program was also loaded. Output is
        // needed beside drive: programs 5 and 6 share drive 6.5 and differ there, -0.5 against
        // -1.0.
        EXPECT_FLOAT_EQ(h.get(ids::drive), kPrograms[c.selected].drive);
        EXPECT_FLOAT_EQ(h.get(ids::output), kPrograms[c.selected].output);
    }

    TolvaneProcessor p;
    EXPECT_EQ(p.getNumPrograms(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p.getProgramName(i), juce::String::fromUTF8(kPrograms[i].name)) << i;

    const struct
    {
        int index;
        const char* name;
    } clamped[] = { { -3, kPrograms[0].name }, { 12, kPrograms[8].name }, { -1000000, kPrograms[0].name } };
    for (const auto& c : clamped)
        EXPECT_EQ(p.getProgramName(c.index), juce::String::fromUTF8(c.name)) << c.index;

    // the middle dot arrives as one character, not as two bytes read as Latin-1
    EXPECT_EQ(p.getProgramName(0).length(), 15);
    // Nine characters, the word STUDIO, the A and two spaces, stand before the dot at index 9, and
    // a space and BASS follow: 9 + 1 + 5 = 15.
    EXPECT_EQ(p.getProgramName(0)[9], static_cast<juce::juce_wchar>(0xB7));
    EXPECT_STREQ(p.getProgramName(0).toRawUTF8(), "STUDIO A \xC2\xB7 BASS");
}

TEST(Programs, MovingAParameterOrRenamingLeavesTheProgram)
{
    ProcessorHarness h;
    h.processor->setCurrentProgram(2);
    // THUMP has drive 4 and load 0, so both now disagree with it. The program number records the
    // last choice and is not worked out from the parameter values.
    h.set(ids::drive, 9.0f);
    h.set(ids::load, 2.0f);
    EXPECT_EQ(h.processor->getCurrentProgram(), 2);

    // Both calls must leave the table's names in place, the empty name included.
    h.processor->changeProgramName(2, "MY THUMP");
    h.processor->changeProgramName(0, "");
    EXPECT_EQ(h.processor->getProgramName(2), "THUMP");
    EXPECT_EQ(h.processor->getProgramName(0), juce::String::fromUTF8(kPrograms[0].name));
    EXPECT_EQ(h.processor->getNumPrograms(), 9);
    EXPECT_EQ(h.processor->getCurrentProgram(), 2);
}
} // namespace
