// The audio thread must never allocate. This binary replaces the global allocation functions with
// counting ones; processBlock runs with counting switched on for the current thread only.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

#include "circuits/ChannelProbe.h"
#include "processor/ParameterIDs.h"
#include "bassdi/LaneWidth.h"
#include "support/ProcessorHarness.h"

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* countedAlloc(std::size_t size)
{
    if (counting)
        allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Windows' C library has no aligned_alloc; its aligned blocks need a free of their own.
void* alignedBlock(std::size_t size, std::size_t align)
{
#ifdef _WIN32
    return _aligned_malloc(size, align);
#else
    return std::aligned_alloc(align, (size + align - 1) / align * align);
#endif
}

void freeAlignedBlock(void* p) noexcept
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    if (counting)
        allocations.fetch_add(1);
    if (void* p = alignedBlock(size == 0 ? 1 : size, static_cast<std::size_t>(align)))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(p); }

namespace
{
namespace ids = tolvane::ids;
using orva::test::ProcessorHarness;

// Stands for a plug-in client listening to the processor: counts the changes it hears from
// inside processBlock.
struct BlockListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        if (counting)
            ++heardInBlock;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int heardInBlock = 0;
};

long allocationsDuring(const std::function<void()>& work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations.load();
}

TEST(RealTime, TheCounterSeesAllocations)
{
    // the instrument itself: an allocation inside the counted region is seen
    static std::string keep;
    const long seen = allocationsDuring([] { keep = std::string(200, 'x'); });
    EXPECT_GE(seen, 1);
    EXPECT_EQ(allocationsDuring([] {}), 0);
}

struct Case
{
    double rate;
    int prepared, hostBlock;
    int channels;
    bool baselineLanes = false; // the baseline lane build, where the processor would run the wide one
};

class ProcessBlockAllocations : public testing::TestWithParam<Case>
{
};

TEST_P(ProcessBlockAllocations, AreZeroWhateverTheParametersDo)
{
    const auto c = GetParam();
    // The LV2 tests of this binary run JUCE's message loop on a thread of its own, which has ended
    // by now; a new thread may get its identity. This thread is the message thread again, as in a host.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    bassdi::preferBaseline(c.baselineLanes);
    ProcessorHarness h(c.channels);
    h.prepare(c.rate, c.prepared);
    bassdi::preferBaseline(false);
    BlockListener client;
    h.processor->addListener(&client);

    juce::AudioBuffer<float> buffer(c.channels, c.hostBlock);
    juce::MidiBuffer midi;
    const auto signal = orva::test::testSignal(c.channels, c.hostBlock, c.rate, 4);

    // every block moves something: drive, output, source, load, pickup, cable, MOD, quality, bypass,
    // reset and the offline flag, so every fade, gate and hand-over path runs; now and then a
    // circuit breaks (a NaN in a core and in a triode stage) and is brought back to rest
    long total = 0;
    for (int block = 0; block < 120; ++block)
    {
        h.set(ids::drive, static_cast<float>(block % 11));
        h.set(ids::output, static_cast<float>(block % 7) - 3.0f);
        h.set(ids::source, static_cast<float>((block / 3) % 2));
        h.set(ids::load, static_cast<float>((block / 5) % 3));
        h.set(ids::pickup, static_cast<float>((block / 7) % 3));
        h.set(ids::cable, static_cast<float>((block / 11) % 3));
        h.set(ids::mod, static_cast<float>(block % 2));
        h.set(ids::quality, static_cast<float>((block / 2) % 2));
        h.set(ids::bypass, static_cast<float>((block / 13) % 2));
        h.processor->setNonRealtime(block % 17 == 16);
        if (block % 29 == 28)
            h.processor->reset();
        if (block % 19 == 18) // a host thread picks a program: the next block reports its five values again
            std::thread([&h, block] { h.processor->setCurrentProgram(block % 9); }).join();
        if (block % 23 == 22)
        {
            auto& ch = h.processor->getChannelForTesting(0);
            tolvane::ChannelProbe::passiveCircuit(ch).core.flux = std::numeric_limits<double>::quiet_NaN();
            auto& tubes = tolvane::ChannelProbe::ultraTubes(ch);
            auto stage = tubes.stage1.getState();
            stage.outputCap[0] = std::numeric_limits<double>::infinity();
            tubes.stage1.setState(stage);
        }

        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom(ch, 0, signal[static_cast<size_t>(ch)].data(), c.hostBlock);
        total += allocationsDuring([&] { h.processor->processBlock(buffer, midi); });
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(client.heardInBlock, 6 * 5) << "each of the six programs was reported again from a block";
    h.processor->removeListener(&client);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ProcessBlockAllocations,
                         testing::Values(Case { 8000.0, 128, 128, 2 }, Case { 44100.0, 512, 512, 2 },
                                         Case { 48000.0, 256, 1000, 2 },
                                         Case { 48000.0, 32, 32, 1 }, Case { 96000.0, 128, 64, 2 },
                                         Case { 192000.0, 512, 333, 2 }, Case { 48000.0, 32, 32, 1, true },
                                         Case { 44100.0, 512, 512, 2, true }));
} // namespace

namespace
{
TEST(RealTime, RestingAndWakingNeverAllocate)
{
    // Notes and silences long enough for the box to rest, MOD and quality switched while at rest.
    ProcessorHarness h;
    h.set(ids::mod, 1.0f);
    h.prepare(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    const auto signal = orva::test::testSignal(2, 256, 48000.0, 2);
    long total = 0;
    bool rested = false;
    for (int block = 0; block < 2000; ++block)
    {
        const bool playing = block % 500 < 60;
        if (block % 500 == 300)
            h.set(ids::quality, static_cast<float>((block / 500) % 2));
        for (int ch = 0; ch < 2; ++ch)
        {
            if (playing)
                buffer.copyFrom(ch, 0, signal[static_cast<size_t>(ch)].data(), 256);
            else
                buffer.clear(ch, 0, 256);
        }
        total += allocationsDuring([&] { h.processor->processBlock(buffer, midi); });
        rested = rested || h.processor->getChannel(0).isResting();
    }
    EXPECT_TRUE(rested);
    EXPECT_EQ(total, 0);
}

TEST(RealTime, TubePathsNeverAllocateWhileMODAndQualitySwitchEveryBlock)
{
    // MOD on in both qualities; then MOD and quality both flipped on every block, so fades turn
    // round midway; then flipped every 16 blocks (past the 15 ms fades), so each switch finds an
    // idle path and settles it on the audio thread. At a 4x and at a 2x rate plan.
    for (const double rate : { 48000.0, 96000.0 })
    {
        ProcessorHarness h;
        h.set(ids::mod, 1.0f);
        h.set(ids::drive, 7.0f);
        h.prepare(rate, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        const auto signal = orva::test::testSignal(2, 64, rate, 9);

        long total = 0;
        for (int block = 0; block < 500; ++block)
        {
            if (block < 100)
            {
                h.set(ids::quality, static_cast<float>(block / 50)); // ECO, then ULTRA
            }
            else
            {
                const int flip = block < 300 ? block % 2 : (block / 16) % 2;
                const int other = (block / 50) % 2; // both combinations of MOD and quality
                h.set(ids::mod, static_cast<float>(flip));
                h.set(ids::quality, static_cast<float>(flip ^ other));
            }
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom(ch, 0, signal[static_cast<size_t>(ch)].data(), 64);
            total += allocationsDuring([&] { h.processor->processBlock(buffer, midi); });
        }
        EXPECT_EQ(total, 0) << rate;
    }
}
} // namespace

#if ORVA_TEST_LV2 // the LV2 client is built where there are LV2 hosts (not on Windows)
#include "lv2/Lv2Host.h"

namespace
{
TEST(RealTime, TheLv2ClientsRunNeverAllocatesWhileEveryPortMoves)
{
    // the host's ports move every block, the host's bypass and export flag with them
    orva::test::Lv2TestHost host;
    host.activate();
    const auto signal = orva::test::testSignal(2, orva::test::Lv2TestHost::kBlock, 48000.0, 5);
    std::copy(signal[0].begin(), signal[0].end(), host.audio[0].begin());
    std::copy(signal[1].begin(), signal[1].end(), host.audio[1].begin());
    long total = 0;
    for (int block = 0; block < 200; ++block)
    {
        host.port(ids::drive) = static_cast<float>(block % 11);
        host.port(ids::output) = static_cast<float>(block % 7) - 3.0f;
        host.port(ids::source) = static_cast<float>((block / 3) % 2);
        host.port(ids::load) = static_cast<float>((block / 5) % 3);
        host.port(ids::pickup) = static_cast<float>((block / 7) % 3);
        host.port(ids::cable) = static_cast<float>((block / 11) % 3);
        host.port(ids::mod) = static_cast<float>(block % 2);
        host.port(ids::quality) = static_cast<float>((block / 2) % 2);
        host.port("enabled") = static_cast<float>((block / 13) % 2);
        host.port("freeWheeling") = block % 17 == 16 ? 1.0f : 0.0f;
        total += allocationsDuring([&] { host.run(); });
    }
    EXPECT_EQ(total, 0);
    EXPECT_FLOAT_EQ(host.raw(ids::drive), 199.0f - 11.0f * 18.0f);
}
} // namespace
#endif
