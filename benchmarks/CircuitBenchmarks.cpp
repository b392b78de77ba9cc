/*
 * Times one channel on its own, then reads the same solver figures from the whole processor. Both
 * benchmarks prepare once, note the cores' running totals, run the timed loop, and report ratios
 * of the differences, so solves made during preparation don't count. Circuit state carries over
 * from one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BassSignal.h"
#include "circuits/Channel.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The box's circuits on their own, and the core's Newton statistics on the default program.
// channelLine renders the plucked bass line through one channel at the 96 kHz channel rate of a
// 48 kHz host; stereoLineNewton is the processor on the stereo line (MOD off, ULTRA) with the mean
// Newton updates per core solve.

namespace
{
namespace ids = tolvane::ids;
constexpr double kChannelRate = 96000.0;

std::vector<double> channelSignal() { return orva::bench::monoBassLine(kChannelRate); }

struct Coreset
{
    std::uint64_t solves = 0, updates = 0;
};

Coreset coreStats(const tolvane::Channel& ch)
{
    // Sums both cores; one that stands idle adds nothing to a before/after difference.
    return { ch.passive().core.solveCount + ch.line().core.solveCount,
             ch.passive().core.updateCount + ch.line().core.updateCount };
}

void channelLine(benchmark::State& state, bool eco, double drive)
{
    tolvane::Channel ch;
    tolvane::Channel::Preparation preparation { kChannelRate, true };
    preparation.settings.eco = eco;
    preparation.settings.drive = drive;
    ch.prepare(preparation);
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
    // x holds samples at 96 kHz, so its length is divided by kChannelRate; the host rate would
    // double the seconds and halve the result.
    state.counters["cpuPerAudioSecond"] = orva::bench::cpuPerAudioSecond(static_cast<double>(x.size()) / kChannelRate);
    state.counters["updatesPerSolve"]
        = static_cast<double>(after.updates - before.updates) / static_cast<double>(after.solves - before.solves);
}

void stereoLineNewton(benchmark::State& state)
{
    // Declared first so that it is destroyed last, after the harness and its processor.
    juce::ScopedJuceInitialiser_GUI juce;
    orva::test::ProcessorHarness h;
    h.set(ids::mod, 0.0f);
    h.set(ids::quality, 1.0f);
    h.prepare(orva::bench::kHostRate, orva::bench::kHostBlock);
    const auto signal = orva::bench::stereoBassLine();
    juce::AudioBuffer<float> buffer(2, orva::bench::kHostBlock);
    Coreset before[2] = { coreStats(h.processor->getChannel(0)), coreStats(h.processor->getChannel(1)) };
    double seconds = 0.0;
    for (auto _ : state)
        seconds = orva::bench::renderLine(*h.processor, signal, buffer);
    double solves = 0.0, updates = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const Coreset after = coreStats(h.processor->getChannel(c));
        // Summed over both channels before dividing, which weights the mean by solves: 300 updates
        // in 100 solves and 100 in 50 give 400 / 150 = 2.67, not 2.5.
        solves += static_cast<double>(after.solves - before[c].solves);
        updates += static_cast<double>(after.updates - before[c].updates);
    }
    state.counters["updatesPerSolve"] = updates / solves;
    // seconds is the length of one pass while solves spans all iterations, hence the product; both
    // channels' solves count.
    state.counters["solvesPerAudioSecond"] = solves / (seconds * static_cast<double>(state.iterations()));
}
} // namespace

// The last argument is the drive setting divided by ten: 0.5 is drive 5.
BENCHMARK_CAPTURE(channelLine, UltraDrive5, false, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelLine, UltraDrive0, false, 0.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelLine, UltraDrive10, false, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(channelLine, EcoDrive5, true, 0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(stereoLineNewton)->Unit(benchmark::kMillisecond);
