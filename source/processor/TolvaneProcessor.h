#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "circuits/Channel.h"

// The plug-in object the host talks to: nine parameters, two channel chains behind a 2x block
// oversampler, a bypass that crossfades to a latency-matched copy of the input, nine factory
// programs and the saved state.
class TolvaneProcessor : public juce::AudioProcessor
{
public:
    TolvaneProcessor();
    ~TolvaneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Every circuit solved in the reference arithmetic instead of the fast one, from the next
    // prepareToPlay: the oracle that checks the fast box (tests, and the renderer's --exact).
    void setExactSolvers(bool on) noexcept { exactSolvers = on; }
    bool getExactSolvers() const noexcept { return exactSolvers; }

    // read-only view of a channel chain, for the renderer's statistics and the tests
    const tolvane::Channel& getChannel(int index) const { return channels[static_cast<size_t>(index & 1)]; }
    // the same, writable: for tests that break a circuit on purpose, never while processing
    tolvane::Channel& getChannelForTesting(int index) { return channels[static_cast<size_t>(index & 1)]; }

    juce::AudioProcessorValueTreeState apvts;
    std::atomic<int> editorWidth { 0 };     // pixels; 0 = open at the user's default
    std::atomic<int> currentProgram { 0 };  // factory program chosen last, 0..8
    std::atomic<bool> ultraOnExport { true };

private:
    // the channels' switches and DRIVE as the parameters stand
    tolvane::Channel::Settings channelSettings() const;
    void applyParameters();
    void announceProgramParameters();
    void processAudio(juce::AudioBuffer<float>& buffer);
    void processWet(juce::dsp::AudioBlock<float>& block, int numProcessed);
    float outputGainTarget() const;

    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* sourceValue = nullptr;
    std::atomic<float>* loadValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* pickupValue = nullptr;
    std::atomic<float>* cableValue = nullptr;
    std::atomic<float>* modValue = nullptr;
    std::atomic<float>* qualityValue = nullptr;
    juce::AudioParameterBool* bypassParam = nullptr;
    // the five parameters a program sets: drive, source, load, output, mod
    std::array<juce::RangedAudioParameter*, 5> programParams {};
    // a program was chosen off the message thread: the next block tells the host the five values again
    std::atomic<bool> programAnnouncePending { false };

    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::array<tolvane::Channel, 2> channels;
    int oversamplingOrder = 1;
    int maxBlockSize = 512;
    int reportedLatency = 0;
    double hostSampleRate = 48000.0;

    juce::AudioBuffer<float> dryDelay; // ring of the cleaned, unclipped input
    int dryWritePos = 0;
    juce::AudioBuffer<float> dryBlock; // the delayed dry samples of the current sub-block

    juce::LinearSmoothedValue<float> outputGain { 1.0f };
    float bypassMix = 0.0f;  // 0 processed, 1 dry
    float bypassStep = 0.01f;
    std::atomic<bool> resetRequested { false };
    bool exactSolvers = false;
    std::array<bool, 2> channelFault {}; // a channel's circuits gave a non-finite sample in this block
    bool samplerFault = false;           // the output after the block down-sampler was not finite
    bool samplerResting = false;         // the block oversampler stands still while the channels rest

    // Saving and restoring may come from different host threads; this keeps each save and each
    // restore whole (parameters and the three settings together). The audio thread never takes it.
    juce::CriticalSection stateLock;

public:
    std::atomic<float> coreMeter { 0.0f }; // core activity for the CORE lamp, once per block

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TolvaneProcessor)
};
