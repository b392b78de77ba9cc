#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/Lv2MessageLoop.h"
#include "lv2/Lv2Ports.h"

class TolvaneProcessor;

// One instance of an LV2 plug-in of the bundle (the stereo box or the mono one): a TolvaneProcessor
// behind the ports of its Layout (Lv2Ports.h).
//
// The host's control ports are where a host keeps the parameters: run() reads each once per cycle and
// hands a value that changed since it last looked to the processor's parameter, as the other formats
// do, before the block is processed. The processor's own changes (the editor, its program menu) reach
// the host through the editor's UI, as port writes.
//
// A restored state and the host's ports. The client keeps, per port, the host value the processor's
// parameters already account for; a port wins only when the host hands another value. A saved state
// carries these values beside the blob, so a host that restores the state and hands back the port
// values it saved with it changes nothing, and a port it moved since (a preset, automation, a control)
// wins. A factory preset, or a state of this client without those values, accounts for the
// parameters' own values: a port that disagrees wins, so what the host shows is what plays. A state
// saved by the earlier client carries no port values: the ports' values at the next cycle count as
// accounted for (the host's defaults, stale), so the restored sound stays until the host moves a
// control, and the next save records those stale values for the next reopening.
namespace tolvane::lv2
{
class Lv2Plugin
{
public:
    Lv2Plugin(const Layout& layout, double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connect(uint32_t port, void* data) noexcept;
    void activate();
    void run(uint32_t numSamples) noexcept;
    void deactivate();

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    TolvaneProcessor& getProcessor() noexcept { return *processor; }
    const Layout& getLayout() const noexcept { return layout; }

    // The host value of a control port the processor's parameters account for (NaN: none yet). A UI
    // that hears the host hold this value knows it for stale when it differs from the parameter.
    float accountedHostValue(uint32_t port) const noexcept;

    // The host value a parameter port stands for, from the parameter's value, and back; the enabled
    // port is the power switch upside down (1 = playing = bypass off).
    static float portValueOf(const juce::RangedAudioParameter& param, PortKind kind) noexcept;
    // the parameter behind a control input port, or null
    juce::RangedAudioParameter* parameterAt(uint32_t port) const noexcept;

    // the descriptor of the stereo plug-in (kStereo) or of the mono one (kMono)
    static const LV2_Descriptor* descriptor(const Layout& layout) noexcept;

private:
    enum class PortSync : int
    {
        none,
        fromRestore, // after a restore: the restored host values count as applied (the parameter's where none)
        adoptPorts,  // after an earlier client's state: the ports' values count as applied
    };

    void applyPorts() noexcept;
    float parameterPortValue(uint32_t port) const noexcept;
    std::string accountedPortsText() const;
    void takeRestoredPorts(const char* text, size_t size);

    const Layout& layout;
    uint32_t firstAudioIn = 0, firstAudioOut = 0, freeWheelingPort = 0, latencyPort = 0;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
    std::unique_ptr<SharedMessageThread> messageThread;
    std::unique_ptr<TolvaneProcessor> processor;
    double sampleRate;
    int maxBlockSize = 4096;
    bool active = false;

    LV2_URID stateKey = 0, portsKey = 0, legacyStateKey = 0, programKey = 0;
    LV2_URID atomChunk = 0, atomString = 0, atomInt = 0;

    std::array<float*, kNumPorts> ports {};
    std::array<juce::RangedAudioParameter*, kNumPorts> parameters {};
    // the host value each port's parameter accounts for (NaN: none yet); written by run(), read by save()
    std::array<std::atomic<float>, kNumPorts> applied {};
    // the host values a restored state accounts for (NaN: not given), taken over by the next run()
    std::array<float, kNumPorts> restoredPorts {};
    std::atomic<PortSync> pendingSync { PortSync::none };

    std::array<float*, kMaxChannels> channelData {};
    juce::MidiBuffer noMidi;
};
} // namespace tolvane::lv2
