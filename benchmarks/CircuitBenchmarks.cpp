#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "circuits/Channel.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The box's circuits on their own, and the core's Newton statistics on the default program.
// channelSecond renders one second of one channel at the 96 kHz channel rate of a 48 kHz host;
// stereoSecondNewton is the processor's stereo second with the mean Newton updates per core solve.

namespace
{
namespace ids = tolvane::ids;
constexpr double kChannelRate = 96000.0;

std::vector<double> channelSignal()
{
    const auto signal = orva::test::testSignal(1, static_cast<int>(kChannelRate / 2), kChannelRate / 2, 3)[0];
    std::vector<double> x;
    for (const float s : signal) // a crude 2x: the circuits only care about the level and the notes
    {
        x.push_back(s);
        x.push_back(s);
    }
    return x;
}

struct Coreset
{
    std::uint64_t solves = 0, updates = 0;
};

Coreset coreStats(const tolvane::Channel& ch)
{
    return { ch.passiveCircuit->core.solveCount + ch.lineCircuit->core.solveCount,
             ch.passiveCircuit->core.updateCount + ch.lineCircuit->core.updateCount };
}

void channelSecond(benchmark::State& state, bool eco, double drive)
{
    tolvane::Channel ch;
    ch.prepare(kChannelRate, true);
    ch.applySetup();
    ch.updateUndoFilter();
    ch.eco = eco;
    ch.setEco(eco);
    ch.setMod(false);
    ch.updateDrive(drive);
    ch.snapToTargets();
    const auto x = channelSignal();
    const Coreset before = coreStats(ch);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (const double s : x)
            sum += ch.processSample(s);
        benchmark::DoNotOptimize(sum);
    }
    const Coreset after = coreStats(ch);
    state.counters["updatesPerSolve"]
        = static_cast<double>(after.updates - before.updates) / static_cast<double>(after.solves - before.solves);
}

void stereoSecondNewton(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orva::test::ProcessorHarness h;
    h.set(ids::mod, 0.0f);
    h.set(ids::quality, 1.0f);
    h.prepare(48000.0, 512);
    const auto signal = orva::test::testSignal(2, 48000, 48000.0, 3);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    Coreset before[2] = { coreStats(h.processor->getChannel(0)), coreStats(h.processor->getChannel(1)) };
    for (auto _ : state)
        for (int start = 0; start + 512 <= 48000; start += 512)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, signal[static_cast<size_t>(c)].data() + start, 512);
            h.processor->processBlock(buffer, midi);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
        }
    double solves = 0.0, updates = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const Coreset after = coreStats(h.processor->getChannel(c));
        solves += static_cast<double>(after.solves - before[c].solves);
        updates += static_cast<double>(after.updates - before[c].updates);
    }
    state.counters["updatesPerSolve"] = updates / solves;
    state.counters["solvesPerSecond"] = solves / static_cast<double>(state.iterations());
}
} // namespace

BENCHMARK_CAPTURE(channelSecond, UltraDrive5, false, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelSecond, UltraDrive0, false, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelSecond, UltraDrive10, false, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelSecond, EcoDrive5, true, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(stereoSecondNewton)->Unit(benchmark::kMillisecond);
