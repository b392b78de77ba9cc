#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "circuits/TubeCalibration.h"
#include "circuits/TubePath.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The tube mod alone: one second of one channel at a 48 kHz host (96 kHz channel rate) through the
// ULTRA or the ECO path at drive 5 (+8 dB into the grid), with the Newton statistics as counters;
// and the one-time cost of settling and calibrating both paths for a new rate.

namespace
{
using namespace tolvane;

constexpr double kChannelRate = 96000.0;
constexpr double kDriveGain = 2.5118864315095806; // +8 dB: the tube drive at drive 5

// A plucked-bass-like line at the channel rate, as the transformer hands it on.
std::vector<double> bassLine()
{
    std::vector<double> x(static_cast<size_t>(kChannelRate));
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = static_cast<double>(n) / kChannelRate;
        x[n] = 0.4 * std::sin(2.0 * std::numbers::pi * 55.0 * t) * std::exp(-3.0 * std::fmod(t, 0.5))
               + 0.02 * std::sin(2.0 * std::numbers::pi * 1234.5 * t);
    }
    return x;
}

void tubePathOneSecond(benchmark::State& state, bool eco)
{
    const auto& calibration = TubeCalibration::get(kChannelRate);
    const int factor = calibration.tubeFactor;
    const SettledTubePath& settled = eco ? calibration.eco : calibration.ultra;
    TubePath path = settled.path;
    auto tubes = std::make_unique<TubePair>();
    tubes->configure(eco ? 2.0 * kChannelRate : factor * kChannelRate);
    tubes->setState(settled.stages);
    const auto line = bassLine();

    for (auto _ : state)
        for (const double out : line)
        {
            const double q = 2.0 * out * kDriveGain / TubePlan::kGridScale;
            const double y = eco ? tubeEcoSample(path, *tubes, factor, q) : tubeUltraSample(path, *tubes, factor, q);
            benchmark::DoNotOptimize(path.post.process(y));
        }

    const auto& s1 = tubes->stage1.root.stats;
    const auto& s2 = tubes->stage2.root.stats;
    state.counters["updates/solve"] = static_cast<double>(s1.updates + s2.updates) / static_cast<double>(s1.solves + s2.solves);
    state.counters["stage1"] = static_cast<double>(s1.updates) / static_cast<double>(s1.solves);
    state.counters["stage2"] = static_cast<double>(s2.updates) / static_cast<double>(s2.solves);
    state.counters["grid share"] = static_cast<double>(s1.gridEvaluations + s2.gridEvaluations)
                                   / static_cast<double>(s1.updates + s2.updates);
}

// The Newton statistics of the whole plug-in on the benchmark's plucked-bass signal: stereo, 48 kHz,
// the default program (drive 5, PASSIVE, 600 ohm, MOD on), one second per iteration.
void pluginNewtonStatistics(benchmark::State& state, float quality)
{
    juce::ScopedJuceInitialiser_GUI juce;
    orva::test::ProcessorHarness h;
    h.set(tolvane::ids::quality, quality);
    h.prepare(48000.0, 512);
    const auto signal = orva::test::testSignal(2, 48000, 48000.0, 3);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
        for (int start = 0; start + 512 <= 48000; start += 512)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, signal[static_cast<size_t>(c)].data() + start, 512);
            h.processor->processBlock(buffer, midi);
        }

    double solves = 0.0, updates = 0.0, grid = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto& channel = h.processor->getChannel(c);
        for (const auto* tubes : { channel.ultraTubes.get(), channel.ecoTubes.get() })
            for (const auto* stage : { &tubes->stage1, &tubes->stage2 })
            {
                solves += static_cast<double>(stage->root.stats.solves);
                updates += static_cast<double>(stage->root.stats.updates);
                grid += static_cast<double>(stage->root.stats.gridEvaluations);
            }
    }
    state.counters["updates/solve"] = updates / solves;
    state.counters["grid share"] = grid / updates;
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

BENCHMARK_CAPTURE(tubePathOneSecond, Ultra, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tubePathOneSecond, Eco, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pluginNewtonStatistics, StereoModUltra, 1.0f)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(pluginNewtonStatistics, StereoModEco, 0.0f)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(prepareAtANewRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(calibrateNewRate)->Unit(benchmark::kMillisecond);
