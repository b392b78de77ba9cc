#include <benchmark/benchmark.h>

#include "BassSignal.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The plug-in's cost on a real bass part: each iteration renders the demo's plucked bass line
// (11.6 s; one take on a mono track, two for stereo) in 512-sample host blocks at 48 kHz, default
// program otherwise (drive 5, PASSIVE, 600 ohm). The counter cpuPerAudioSecond is CPU seconds per
// second of audio: 0.010 is 1 % of one core.

namespace
{
namespace ids = tolvane::ids;
using orva::test::ProcessorHarness;

struct Setting
{
    float mod;
    float quality;
    int channels = 2;
};

void processBassLine(benchmark::State& state, Setting setting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ProcessorHarness h(setting.channels);
    h.set(ids::mod, setting.mod);
    h.set(ids::quality, setting.quality);
    h.prepare(orva::bench::kHostRate, orva::bench::kHostBlock);

    const auto signal = orva::bench::stereoBassLine();
    juce::AudioBuffer<float> buffer(setting.channels, orva::bench::kHostBlock);

    double seconds = 0.0;
    for (auto _ : state)
        seconds = orva::bench::renderLine(*h.processor, signal, buffer);
    state.counters["cpuPerAudioSecond"] = orva::bench::cpuPerAudioSecond(seconds);
}

// Digital silence after playing: a second of the bass line, a second of silence for its tail, then
// 60 s of silence timed (a track that is silent most of the time). cpuPerAudioSecond as above.
void processSilence(benchmark::State& state, Setting setting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto signal = orva::bench::stereoBassLine();
    juce::AudioBuffer<float> buffer(2, orva::bench::kHostBlock);
    juce::MidiBuffer midi;
    const int second = static_cast<int>(orva::bench::kHostRate) / orva::bench::kHostBlock;
    for (auto _ : state)
    {
        state.PauseTiming();
        ProcessorHarness h;
        h.set(ids::mod, setting.mod);
        h.set(ids::quality, setting.quality);
        h.prepare(orva::bench::kHostRate, orva::bench::kHostBlock);
        for (int block = 0; block < 2 * second; ++block)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (block < second)
                    buffer.copyFrom(c, 0, signal[static_cast<size_t>(c)].data() + block * orva::bench::kHostBlock,
                                    orva::bench::kHostBlock);
                else
                    buffer.clear(c, 0, orva::bench::kHostBlock);
            }
            h.processor->processBlock(buffer, midi);
        }
        state.ResumeTiming();
        for (int block = 0; block < 60 * second; ++block)
        {
            buffer.clear();
            h.processor->processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    }
    state.counters["cpuPerAudioSecond"]
        = orva::bench::cpuPerAudioSecond(60.0 * second * orva::bench::kHostBlock / orva::bench::kHostRate);
}

void prepare(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ProcessorHarness h;
    for (auto _ : state)
        h.prepare(orva::bench::kHostRate, orva::bench::kHostBlock);
}
} // namespace

BENCHMARK_CAPTURE(processBassLine, MonoStockUltra, Setting { 0.0f, 1.0f, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, MonoStockEco, Setting { 0.0f, 0.0f, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, MonoModUltra, Setting { 1.0f, 1.0f, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, MonoModEco, Setting { 1.0f, 0.0f, 1 })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, StereoStockUltra, Setting { 0.0f, 1.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, StereoStockEco, Setting { 0.0f, 0.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, StereoModUltra, Setting { 1.0f, 1.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processBassLine, StereoModEco, Setting { 1.0f, 0.0f })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processSilence, StereoModUltra, Setting { 1.0f, 1.0f })->Unit(benchmark::kMillisecond);
BENCHMARK(prepare)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
