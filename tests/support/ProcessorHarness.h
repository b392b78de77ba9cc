/*
 * Runs the processor through the calls a host makes and supplies a repeatable signal to feed it.
 * The constructor creates the processor and picks its bus layout; a test then calls prepare,
 * changes parameters with set, and sends audio through process or render. These calls share one
 * processor object, so its state carries over between them. testSignal returns one vector per
 * channel, the shape render takes and returns.
 */
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "processor/TolvaneProcessor.h"

namespace orva::test
{
// Drives a TolvaneProcessor the way a host does: layout, prepare, parameter changes, blocks.
struct ProcessorHarness
{
    explicit ProcessorHarness(int numChannels = 2) : processor(std::make_unique<TolvaneProcessor>())
    {
        setLayout(numChannels);
    }

    void setLayout(int numChannels)
    {
        // A count other than 1 selects stereo, and input and output get the same set.
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor->setBusesLayout(layout);
    }

    void prepare(double rate, int blockSize, bool offline = false)
    {
        // The offline flag, rate and block size are stored first, so prepareToPlay can already
        // read them from the processor.
        processor->setNonRealtime(offline);
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
    }

    // Sets a parameter to a raw (denormalised) value, as the host would.
    void set(const char* id, float rawValue)
    {
        // The host interface takes 0 to 1, hence the conversion. The id must exist, as the pointer
        // is used unchecked.
        auto* param = processor->apvts.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(rawValue));
    }

    float get(const char* id) const { return processor->apvts.getRawParameterValue(id)->load(); }

    void process(juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    // Renders a whole signal in host blocks of blockSize; `before` runs before each block with its start.
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input, int blockSize,
                                           const std::function<void(int)>& before = {})
    {
        const int numChannels = static_cast<int>(input.size());
        // Needs at least one channel; the others must be no shorter than the first.
        const int length = static_cast<int>(input[0].size());
        std::vector<std::vector<float>> output(input.size(), std::vector<float>(static_cast<size_t>(length)));
        juce::AudioBuffer<float> buffer(numChannels, blockSize);
        for (int start = 0; start < length; start += blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 256 give 256, 256, 256 and
            // 232.
            const int n = std::min(blockSize, length - start);
            buffer.setSize(numChannels, n, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, n);
            // Runs ahead of processBlock, so a parameter set here already applies to the block
            // beginning at start.
            if (before)
                before(start);
            process(buffer);
            for (int c = 0; c < numChannels; ++c)
                std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                          output[static_cast<size_t>(c)].begin() + start);
        }
        return output;
    }

    std::unique_ptr<TolvaneProcessor> processor;
};

// A plucked-bass-like test signal: decaying low notes with some noise, different per channel.
inline std::vector<std::vector<float>> testSignal(int numChannels, int length, double rate, unsigned seed = 1)
{
    std::vector<std::vector<float>> signal(static_cast<size_t>(numChannels),
                                           std::vector<float>(static_cast<size_t>(length)));
    // One generator serves the channels in turn, so the second channel's noise also depends on
    // length.
    juce::Random random(static_cast<juce::int64>(seed));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Channel 0 plays 55 Hz and channel 1 82.5 Hz. The decay restarts every half second,
            // having fallen to exp(-1.5), about 0.22.
            const double note = std::sin(2.0 * juce::MathConstants<double>::pi * (55.0 + 27.5 * c) * t)
                                * std::exp(-3.0 * std::fmod(t, 0.5));
            signal[static_cast<size_t>(c)][static_cast<size_t>(i)]
                = static_cast<float>(0.4 * note + 0.05 * (random.nextFloat() * 2.0f - 1.0f));
        }
    return signal;
}
} // namespace orva::test
