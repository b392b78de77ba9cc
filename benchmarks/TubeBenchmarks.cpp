#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "BassSignal.h"
#include "circuits/TubeCalibration.h"
#include "circuits/TubePath.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The tube mod alone: the plucked bass line through one channel's ULTRA or ECO path at a 48 kHz host
// (96 kHz channel rate) at drive 5 (+8 dB into the grid), with the Newton statistics as counters;
// and the one-time cost of settling and calibrating both paths for a new rate.

namespace
{
using namespace tolvane;

constexpr double kChannelRate = 96000.0;
constexpr double kDriveGain = 2.5118864315095806; // +8 dB: the tube drive at drive 5

// The plucked bass line at the channel rate; the transformer hands it on at about the same level.
std::vector<double> bassLine() { return orva::bench::monoBassLine(kChannelRate); }

void tubePathLine(benchmark::State& state, bool eco)
{
    const auto& calibration = TubeCalibration::get(kChannelRate);
    const SettledTubePath& settled = eco ? calibration.eco : calibration.ultra;
    TubePath path = settled.path;
    auto tubes = std::make_unique<TubePair>();
    tubes->configure(eco ? TubePlan::ecoStageRate(kChannelRate) : TubePlan::ultraStageRate(kChannelRate));
    tubes->setState(settled.stages);
    const auto line = bassLine();

    for (auto _ : state)
        for (const double out : line)
        {
            const double q = 2.0 * out * kDriveGain / TubePlan::kGridScale;
            const double y = eco ? tubeEcoSample(path, *tubes, q) : tubeUltraSample(path, *tubes, q);
            benchmark::DoNotOptimize(path.post.process(y));
        }

    state.counters["cpuPerAudioSecond"] = orva::bench::cpuPerAudioSecond(static_cast<double>(line.size()) / kChannelRate);
    const auto& s1 = tubes->stage1.root.stats;
    const auto& s2 = tubes->stage2.root.stats;
    state.counters["updates/solve"] = static_cast<double>(s1.updates + s2.updates) / static_cast<double>(s1.solves + s2.solves);
    state.counters["stage1"] = static_cast<double>(s1.updates) / static_cast<double>(s1.solves);
    state.counters["stage2"] = static_cast<double>(s2.updates) / static_cast<double>(s2.solves);
    state.counters["grid share"] = static_cast<double>(s1.gridEvaluations + s2.gridEvaluations)
                                   / static_cast<double>(s1.updates + s2.updates);
}

// The Newton statistics of the whole plug-in on the plucked bass line: stereo, 48 kHz, the default
// program (drive 5, PASSIVE, 600 ohm, MOD on), the whole line per iteration.
void pluginNewtonStatistics(benchmark::State& state, float quality)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orva::test::ProcessorHarness h;
    h.set(tolvane::ids::quality, quality);
    h.prepare(orva::bench::kHostRate, orva::bench::kHostBlock);
    const auto signal = orva::bench::stereoBassLine();
    juce::AudioBuffer<float> buffer(2, orva::bench::kHostBlock);
    for (auto _ : state)
        orva::bench::renderLine(*h.processor, signal, buffer);

    double solves = 0.0, updates = 0.0, grid = 0.0, anew = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto& channel = h.processor->getChannel(c);
        for (const auto* tubes : { &channel.ultraStages(), &channel.ecoStages() })
            for (const auto* stage : { &tubes->stage1, &tubes->stage2 })
            {
                solves += static_cast<double>(stage->root.stats.solves);
                updates += static_cast<double>(stage->root.stats.updates);
                grid += static_cast<double>(stage->root.stats.gridEvaluations);
                anew += static_cast<double>(stage->root.stats.lawsReadAnew);
            }
    }
    state.counters["updates/solve"] = updates / solves;
    state.counters["grid share"] = grid / updates;
    state.counters["law read anew"] = anew / solves;
}

// prepareToPlay of a stereo instance at a rate no instance has used before in this process, so the
// tube paths' calibration runs (wall-clock: the ECO half runs on a second thread).
void prepareAtANewRate(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orva::test::ProcessorHarness h;
    static double rate = 48000.0; // static: every repetition goes on to rates not seen yet
    for (auto _ : state)
    {
        rate += 1.0;
        h.prepare(rate, 512);
    }
}

void calibrateNewRate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TubeCalibration::compute(kChannelRate));
}
} // namespace

BENCHMARK_CAPTURE(tubePathLine, Ultra, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tubePathLine, Eco, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pluginNewtonStatistics, StereoModUltra, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(pluginNewtonStatistics, StereoModEco, 0.0f)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(prepareAtANewRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(calibrateNewRate)->Unit(benchmark::kMillisecond);
