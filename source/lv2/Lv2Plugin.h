#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/Lv2MessageLoop.h"
#include "lv2/Lv2Ports.h"

class TolvaneProcessor;

// One instance of the LV2 plug-in: a TolvaneProcessor behind the ports of Lv2Ports.h.
//
// The host's control ports are where a host keeps the parameters: run() reads each once per cycle and
// hands a value that changed since it last looked to the processor's parameter, as the other formats
// do, before the block is processed. The processor's own changes (the editor, its program menu) reach
// the host through the editor's UI, as port writes.
//
// A restored state and the host's ports: the host's ports win. After a state of this client or a
// factory preset is restored, each port that holds another value than the restored parameter is
// applied at the next cycle, so what the host shows is what plays (a host restores its port values
// with the state, so the two agree). A state saved by the earlier client carries no port values, so
// after such a restore the ports' current values are taken as already applied and the restored sound
// stays until the host moves a control.
namespace tolvane::lv2
{
class Lv2Plugin
{
public:
    Lv2Plugin(double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connect(uint32_t port, void* data) noexcept;
    void activate();
    void run(uint32_t numSamples) noexcept;
    void deactivate();

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    TolvaneProcessor& getProcessor() noexcept { return *processor; }

    // The host value a parameter port stands for, from the parameter's value, and back; the enabled
    // port is the power switch upside down (1 = playing = bypass off).
    static float portValueOf(const juce::RangedAudioParameter& param, PortKind kind) noexcept;
    // the parameter behind a control input port, or null
    juce::RangedAudioParameter* parameterAt(uint32_t port) const noexcept;

    static const LV2_Descriptor* descriptor() noexcept;

private:
    enum class PortSync : int
    {
        none,
        fromParameters, // after a restore: a port that holds another value than the parameter wins
        adoptPorts,     // after an earlier client's state: the ports' values count as applied
    };

    void applyPorts() noexcept;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<SharedMessageThread> messageThread;
    std::unique_ptr<TolvaneProcessor> processor;
    double sampleRate;
    int maxBlockSize = 4096;
    bool active = false;

    LV2_URID stateKey = 0, legacyStateKey = 0, programKey = 0;
    LV2_URID atomChunk = 0, atomString = 0, atomInt = 0;

    std::array<float*, kNumPorts> ports {};
    std::array<juce::RangedAudioParameter*, kNumPorts> parameters {};
    std::array<float, kNumPorts> applied {}; // the port value last handed to its parameter (NaN: none yet)
    std::atomic<PortSync> pendingSync { PortSync::none };

    std::array<float*, kNumChannels> channelData {};
    juce::MidiBuffer noMidi;
};
} // namespace tolvane::lv2
