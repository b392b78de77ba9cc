#include "processor/TolvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "processor/ParameterIDs.h"

namespace
{
constexpr double kMaxOversampledHostRate = 100000.0; // above this the circuits run at the host rate
constexpr float kWetClip = 8.0f;                     // the circuit never sees more than +-8 (16 V)
constexpr double kOutputRampSeconds = 0.02;
constexpr double kBypassFadeSeconds = 0.005;

// A host never receives a NaN or an infinity: such a sample becomes silence and is reported.
float finiteOrSilent(double y, bool& fault) noexcept
{
    const auto f = static_cast<float>(y);
    if (std::isfinite(f))
        return f;
    fault = true;
    return 0.0f;
}
} // namespace

TolvaneProcessor::TolvaneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "ORVADI", createLayout())
{
    using namespace tolvane;
    driveValue = apvts.getRawParameterValue(ids::drive);
    sourceValue = apvts.getRawParameterValue(ids::source);
    loadValue = apvts.getRawParameterValue(ids::load);
    outputValue = apvts.getRawParameterValue(ids::output);
    pickupValue = apvts.getRawParameterValue(ids::pickup);
    cableValue = apvts.getRawParameterValue(ids::cable);
    modValue = apvts.getRawParameterValue(ids::mod);
    qualityValue = apvts.getRawParameterValue(ids::quality);
    bypassParam = dynamic_cast<juce::AudioParameterBool*>(apvts.getParameter(ids::bypass));
    jassert(bypassParam != nullptr);
    programParams = { apvts.getParameter(ids::drive), apvts.getParameter(ids::source), apvts.getParameter(ids::load),
                      apvts.getParameter(ids::output), apvts.getParameter(ids::mod) };
}

TolvaneProcessor::~TolvaneProcessor() = default;

const juce::String TolvaneProcessor::getName() const { return "Orva DI"; }

float TolvaneProcessor::outputGainTarget() const
{
    const float db = outputValue->load();
    return db > -100.0f ? std::pow(10.0f, db / 20.0f) : 0.0f;
}

void TolvaneProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    maxBlockSize = std::max(1, maximumExpectedSamplesPerBlock);
    oversamplingOrder = sampleRate <= kMaxOversampledHostRate ? 1 : 0;

    const int numChannels = std::max(1, getTotalNumOutputChannels());

    // One 2x half-band polyphase IIR stage at maximum quality, without the integer-latency delay:
    // the circuits hear the host rate doubled, the host hears the stage's rounded latency.
    auto newOversampler = std::make_unique<juce::dsp::Oversampling<float>>(
        static_cast<size_t>(numChannels), static_cast<size_t>(oversamplingOrder),
        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    newOversampler->initProcessing(static_cast<size_t>(maxBlockSize));
    oversampler = std::move(newOversampler);

    // each channel prepared with the parameters as they stand, heard at once; a prepared box is at
    // rest until its input is not silent
    tolvane::Channel::Preparation preparation;
    preparation.rate = sampleRate * static_cast<double>(1 << oversamplingOrder);
    preparation.postFilter = oversamplingOrder > 0;
    preparation.exactSolvers = exactSolvers;
    preparation.settings = channelSettings();
    for (auto& channel : channels)
        channel.prepare(preparation);
    samplerResting = false;

    reportedLatency = juce::roundToInt(oversampler->getLatencyInSamples());
    setLatencySamples(reportedLatency);

    dryDelay.setSize(numChannels, std::max(1, reportedLatency) + 1);
    dryDelay.clear();
    dryWritePos = 0;
    dryBlock.setSize(numChannels, maxBlockSize);
    dryBlock.clear();

    outputGain.reset(sampleRate, kOutputRampSeconds);
    outputGain.setCurrentAndTargetValue(outputGainTarget());

    bypassStep = static_cast<float>(1.0 / (kBypassFadeSeconds * sampleRate));
    bypassMix = bypassParam->get() ? 1.0f : 0.0f;

    resetRequested = false;
}

void TolvaneProcessor::releaseResources() {}

void TolvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processAudio(buffer);
    // last, after every change the host handed in for this block and just before the plug-in client
    // reports the block's own changes back to the host
    announceProgramParameters();
}

void TolvaneProcessor::processAudio(juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int usedChannels = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    const int processed = std::min(usedChannels, 2);

    for (int c = std::max(processed, 0); c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, numSamples);

    if (oversampler == nullptr || usedChannels <= 0 || numSamples == 0)
        return;

    // a layout grown without a new prepareToPlay: the extra channel has no buffers, so it stays silent
    for (int c = dryBlock.getNumChannels(); c < processed; ++c)
        buffer.clear(c, 0, numSamples);
    const int numProcessed = std::min(processed, dryBlock.getNumChannels());

    applyParameters();

    if (resetRequested.exchange(false))
    {
        oversampler->reset();
        for (auto& channel : channels)
            channel.resetState();
        dryDelay.clear();
    }

    outputGain.setTargetValue(outputGainTarget());

    const bool bypassed = bypassParam->get(); // the switch reads on at 0.5 and above
    const float bypassTarget = bypassed ? 1.0f : 0.0f;
    const int ringLength = dryDelay.getNumSamples();
    float meter = 0.0f;

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = std::min(maxBlockSize, numSamples - start);

        for (int c = 0; c < numProcessed; ++c)
        {
            float* x = buffer.getWritePointer(c, start);

            // clean: a non-finite sample is a dropout, not a signal
            for (int i = 0; i < length; ++i)
                if (! std::isfinite(x[i]))
                    x[i] = 0.0f;

            // dry path: write before read, so a latency of D delays by exactly D samples
            float* ring = dryDelay.getWritePointer(c);
            float* dry = dryBlock.getWritePointer(c);
            for (int i = 0; i < length; ++i)
            {
                const int p = (dryWritePos + i) % ringLength;
                ring[p] = x[i];
                dry[i] = ring[(p - reportedLatency + ringLength) % ringLength];
            }

            juce::FloatVectorOperations::clip(x, x, -kWetClip, kWetClip, length);
        }
        dryWritePos = (dryWritePos + length) % ringLength;

        auto block = juce::dsp::AudioBlock<float>(buffer)
                         .getSubsetChannelBlock(0, static_cast<size_t>(numProcessed))
                         .getSubBlock(static_cast<size_t>(start), static_cast<size_t>(length));

        // Silence into channels at rest: nothing to compute, the wet signal is that silence. The
        // block oversampler has long played out (the channels fell quiet a tail ago), so it
        // starts again from rest when the input comes back.
        bool resting = true;
        for (int c = 0; c < numProcessed; ++c)
            resting = resting && channels[static_cast<size_t>(c)].isResting()
                      && std::all_of(buffer.getReadPointer(c, start), buffer.getReadPointer(c, start) + length,
                                     [](float v) { return v == 0.0f; });
        if (resting)
        {
            if (! std::exchange(samplerResting, true))
                oversampler->reset();
            for (int c = 0; c < numProcessed; ++c)
                channels[static_cast<size_t>(c)].restFor(length << oversamplingOrder);
        }
        else
        {
            samplerResting = false;
            processWet(block, numProcessed);
        }
        for (int c = 0; c < numProcessed; ++c)
            meter = std::max(meter, static_cast<float>(channels[static_cast<size_t>(c)].getCoreLevel()));

        float* out[2] = { buffer.getWritePointer(0, start),
                          numProcessed > 1 ? buffer.getWritePointer(1, start) : nullptr };
        const float* dry[2] = { dryBlock.getReadPointer(0), numProcessed > 1 ? dryBlock.getReadPointer(1) : nullptr };

        for (int i = 0; i < length; ++i)
        {
            const float g = outputGain.getNextValue();
            if (bypassMix < bypassTarget)
                bypassMix = std::min(bypassTarget, bypassMix + bypassStep);
            else if (bypassMix > bypassTarget)
                bypassMix = std::max(bypassTarget, bypassMix - bypassStep);

            for (int c = 0; c < numProcessed; ++c)
            {
                const float y = out[c][i] * g; // the output gain never touches the dry signal
                const float d = dry[c][i];
                out[c][i] = finiteOrSilent(bypassMix > 0.0f ? (bypassMix >= 1.0f ? d : y + bypassMix * (d - y)) : y,
                                           samplerFault);
            }
        }
    }

    // A circuit that produced a non-finite value was silenced for the rest of the block; it starts
    // again from rest. Should the block down-sampler itself have run over, it is cleared as well.
    for (int c = 0; c < numProcessed; ++c)
        if (std::exchange(channelFault[static_cast<size_t>(c)], false))
            channels[static_cast<size_t>(c)].resetState();
    if (std::exchange(samplerFault, false))
        oversampler->reset();

    coreMeter.store(bypassed ? 0.0f : meter);
}

// The wet path of one sub-block: up to the channel rate, the channels, back down. A channel whose
// circuits gave a non-finite sample is marked and silenced.
void TolvaneProcessor::processWet(juce::dsp::AudioBlock<float>& block, int numProcessed)
{
    auto up = oversampler->processSamplesUp(block);
    const auto n = static_cast<int>(up.getNumSamples());
    if (numProcessed == 2)
    {
        // stereo: both chains step together, sharing their circuit solves (each channel's
        // output is what it would be alone)
        float* left = up.getChannelPointer(0);
        float* right = up.getChannelPointer(1);
        tolvane::Channel::processBlock(channels[0], left, channels[1], right, n);
        for (int i = 0; i < n; ++i)
        {
            left[i] = finiteOrSilent(left[i], channelFault[0]);
            right[i] = finiteOrSilent(right[i], channelFault[1]);
        }
    }
    else
    {
        float* s = up.getChannelPointer(0);
        tolvane::Channel::processBlock(channels[0], s, n);
        for (int i = 0; i < n; ++i)
            s[i] = finiteOrSilent(s[i], channelFault[0]);
    }
    oversampler->processSamplesDown(block);
}

// the box's tail: after it, silent input has left the circuits at rest
double TolvaneProcessor::getTailLengthSeconds() const { return tolvane::Channel::kRestSeconds; }
bool TolvaneProcessor::acceptsMidi() const { return false; }
bool TolvaneProcessor::producesMidi() const { return false; }

void TolvaneProcessor::reset() { resetRequested = true; }

juce::AudioProcessorParameter* TolvaneProcessor::getBypassParameter() const { return bypassParam; }

bool TolvaneProcessor::hasEditor() const { return true; }

bool TolvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}
