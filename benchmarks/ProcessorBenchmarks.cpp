#include <benchmark/benchmark.h>

#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// Each iteration of processOneSecond renders one second of stereo 48 kHz audio in 512-sample host
// blocks, so its CPU time per iteration is the CPU seconds per second of audio: 10 ms is 1 % of a core.

namespace
{
namespace ids = tolvane::ids;
using orva::test::ProcessorHarness;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Setting
{
    float mod;
    float quality;
};

void processOneSecond(benchmark::State& state, Setting setting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ProcessorHarness h;
    h.set(ids::mod, setting.mod);
    h.set(ids::quality, setting.quality);
    h.prepare(kRate, kBlock);

    const auto signal = orva::test::testSignal(2, static_cast<int>(kRate), kRate, 3);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int start = 0; start + kBlock <= static_cast<int>(kRate); start += kBlock)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, signal[static_cast<size_t>(c)].data() + start, kBlock);
            h.processor->processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
}

void prepare(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ProcessorHarness h;
    for (auto _ : state)
        h.prepare(kRate, kBlock);
}
} // namespace

BENCHMARK_CAPTURE(processOneSecond, StereoStockUltra, Setting { 0.0f, 1.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processOneSecond, StereoStockEco, Setting { 0.0f, 0.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processOneSecond, StereoModUltra, Setting { 1.0f, 1.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processOneSecond, StereoModEco, Setting { 1.0f, 0.0f })->Unit(benchmark::kMillisecond);
BENCHMARK(prepare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
