#pragma once

#include <vector>

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include "bassline/PluckedBass.h"
#include "processor/TolvaneProcessor.h"

// The speed benchmarks' signal: the demo's plucked bass line, played twice for a stereo track (two
// takes of the same notes, so the channels differ as two real takes do), rendered through the
// processor in 512-sample host blocks like a host at 48 kHz.

namespace orva::bench
{
constexpr double kHostRate = 48000.0;
constexpr int kHostBlock = 512;

// Both takes, cut to whole host blocks.
inline std::vector<std::vector<float>> stereoBassLine(double rate = kHostRate, int block = kHostBlock)
{
    std::vector<std::vector<float>> takes;
    for (const juce::int64 seed : { orva::bassline::kSeed, orva::bassline::kSeed + 1 })
    {
        const auto line = orva::bassline::render(rate, seed);
        const size_t length = line.size() / static_cast<size_t>(block) * static_cast<size_t>(block);
        takes.emplace_back(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return takes;
}

// The plucked line alone at a circuit's own rate, one take.
inline std::vector<double> monoBassLine(double rate)
{
    return orva::bassline::render(rate);
}

// Runs the whole line through the processor once, as many takes as the buffer has channels;
// returns its length in seconds.
inline double renderLine(TolvaneProcessor& processor, const std::vector<std::vector<float>>& signal,
                         juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    const int length = static_cast<int>(signal[0].size());
    for (int start = 0; start + kHostBlock <= length; start += kHostBlock)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, signal[static_cast<size_t>(c)].data() + start, kHostBlock);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    return static_cast<double>(length) / kHostRate;
}

// CPU seconds per second of audio, from the benchmark's own CPU time: the counter is the time per
// iteration divided by the audio seconds each iteration renders.
inline benchmark::Counter cpuPerAudioSecond(double audioSeconds)
{
    return benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace orva::bench
