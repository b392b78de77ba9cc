#include "lv2/Lv2Features.h"
#include "lv2/Lv2MessageLoop.h"
#include "lv2/Lv2Plugin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/StateBlob.h"
#include "processor/TolvaneProcessor.h"

namespace tolvane::lv2
{
namespace
{
// The largest block the host promises, from its options (maximum, else nominal length); hosts that
// say nothing get a common size, and longer blocks are cut into pieces by the processor itself.
int blockSizeFrom(const LV2_Options_Option* options, LV2_URID_Map* map, int fallback)
{
    if (options == nullptr)
        return fallback;
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalLength = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    int nominal = 0;
    for (auto o = options; o->key != 0; ++o)
        if (o->type == atomInt && o->size == sizeof(int32_t) && o->value != nullptr)
        {
            int32_t value = 0;
            std::memcpy(&value, o->value, sizeof(value));
            if (o->key == maxLength && value > 0)
                return value;
            if (o->key == nominalLength && value > 0)
                nominal = value;
        }
    return nominal > 0 ? nominal : fallback;
}

constexpr int kDefaultBlockSize = 4096;

// A blob the processor's own screened state parser accepts, with the processor's root element. The
// processor ignores any other in silence; the host is told the restore failed.
bool isOurState(const void* data, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX))
        return false;
    const auto xml = tolvane::StateBlob::parse(data, static_cast<int>(size));
    return xml != nullptr && xml->hasTagName("ORVADI");
}
} // namespace

Lv2Plugin::Lv2Plugin(double rate, const LV2_Feature* const* features) : sampleRate(rate)
{
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(featureData(features, LV2_URID__map)));
    if (map == nullptr)
        throw std::runtime_error("the host offers no urid:map");

    juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    // the processor's timers and the editor's updates need a message loop; until the editor's UI
    // takes over, it runs on a thread of its own
    messageThread = std::make_unique<SharedMessageThread>();

    auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
    stateKey = urid(kStateKey);
    legacyStateKey = urid(kLegacyStateKey);
    programKey = urid(kProgramKey);
    atomChunk = urid(LV2_ATOM__Chunk);
    atomString = urid(LV2_ATOM__String);
    atomInt = urid(LV2_ATOM__Int);

    maxBlockSize = blockSizeFrom(static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options)),
                                 map, kDefaultBlockSize);

    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    processor = std::make_unique<TolvaneProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    for (uint32_t i = 0; i < kNumPorts; ++i)
    {
        const auto& port = kPorts[i];
        if (port.kind == PortKind::parameter)
            parameters[i] = processor->apvts.getParameter(port.symbol);
        else if (port.kind == PortKind::enabled)
            parameters[i] = processor->apvts.getParameter(ids::bypass);
        jassert(parameters[i] != nullptr || (port.kind != PortKind::parameter && port.kind != PortKind::enabled));
    }
    applied.fill(std::numeric_limits<float>::quiet_NaN());
}

Lv2Plugin::~Lv2Plugin()
{
    processor.reset();
    messageThread.reset();
    juceInit.reset();
}

juce::RangedAudioParameter* Lv2Plugin::parameterAt(uint32_t port) const noexcept
{
    return port < kNumPorts ? parameters[port] : nullptr;
}

float Lv2Plugin::portValueOf(const juce::RangedAudioParameter& param, PortKind kind) noexcept
{
    if (kind == PortKind::enabled)
        return param.getValue() >= 0.5f ? 0.0f : 1.0f; // bypassed = not enabled
    return param.convertFrom0to1(param.getValue());
}

void Lv2Plugin::connect(uint32_t port, void* data) noexcept
{
    if (port < kNumPorts)
        ports[port] = static_cast<float*>(data);
}

// Hands every control port whose value moved since the last look to its parameter, the way the
// other formats hand a host's parameter changes over before a block.
void Lv2Plugin::applyPorts() noexcept
{
    const auto sync = pendingSync.exchange(PortSync::none);
    for (uint32_t i = 0; i < kNumPorts; ++i)
    {
        auto* param = parameters[i];
        const float* port = ports[i];
        if (param == nullptr || port == nullptr)
            continue;

        const float value = *port;
        if (sync == PortSync::adoptPorts)
        {
            applied[i] = value;
            continue;
        }
        if (sync == PortSync::fromParameters)
            applied[i] = portValueOf(*param, kPorts[i].kind);
        if (! std::isfinite(value) || value == applied[i])
            continue;
        applied[i] = value;

        const float normalised = kPorts[i].kind == PortKind::enabled ? (value >= 0.5f ? 0.0f : 1.0f)
                                                                      : param->convertTo0to1(value);
        if (normalised != param->getValue())
        {
            param->setValue(normalised);
            param->sendValueChangedMessageToListeners(normalised);
        }
    }
}

void Lv2Plugin::activate()
{
    // the ports' values are in before preparing, so the box starts at them without a fade
    applyPorts();
    if (ports[kFreeWheelingPort] != nullptr)
        processor->setNonRealtime(*ports[kFreeWheelingPort] > 0.5f);
    processor->setRateAndBufferSizeDetails(sampleRate, maxBlockSize);
    processor->prepareToPlay(sampleRate, maxBlockSize);
    active = true;
}

void Lv2Plugin::deactivate()
{
    active = false;
    processor->releaseResources();
}

void Lv2Plugin::run(uint32_t numSamples) noexcept
{
    if (! active || numSamples > static_cast<uint32_t>(INT_MAX))
        return;

    applyPorts();
    if (const float* freeWheeling = ports[kFreeWheelingPort]; freeWheeling != nullptr)
        processor->setNonRealtime(*freeWheeling > 0.5f); // "Ultra on export" hears of a host's export here

    for (int c = 0; c < kNumChannels; ++c)
    {
        const float* in = ports[kFirstAudioIn + static_cast<uint32_t>(c)];
        float* out = ports[kFirstAudioOut + static_cast<uint32_t>(c)];
        if (out == nullptr)
            return;
        // a host may hand the same buffer for input and output; the processor works in place
        if (in == nullptr)
            std::fill(out, out + numSamples, 0.0f);
        else if (in != out)
            std::copy(in, in + numSamples, out);
        channelData[static_cast<size_t>(c)] = out;
    }

    juce::AudioBuffer<float> buffer(channelData.data(), kNumChannels, static_cast<int>(numSamples));
    processor->processBlock(buffer, noMidi);

    if (float* latency = ports[kLatencyPort]; latency != nullptr)
        *latency = static_cast<float>(processor->getLatencySamples());
}

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock blob;
    processor->getStateInformation(blob);
    return store(handle, stateKey, blob.getData(), blob.getSize(), atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // this client's state: the blob as it is
    if (const void* data = retrieve(handle, stateKey, &size, &type, &flags); data != nullptr)
    {
        if (type != atomChunk)
            return LV2_STATE_ERR_BAD_TYPE;
        if (! isOurState(data, size))
            return LV2_STATE_ERR_UNKNOWN;
        processor->setStateInformation(data, static_cast<int>(size));
        pendingSync = PortSync::fromParameters;
        return LV2_STATE_SUCCESS;
    }

    // a factory preset: the program number (its five settings come as port values too)
    if (const void* data = retrieve(handle, programKey, &size, &type, &flags); data != nullptr)
    {
        if (type != atomInt || size != sizeof(int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        int32_t program = 0;
        std::memcpy(&program, data, sizeof(program));
        processor->setCurrentProgram(program);
        pendingSync = PortSync::fromParameters;
        return LV2_STATE_SUCCESS;
    }

    // a state the earlier client saved: the same blob in the framework's base64 text
    if (const void* data = retrieve(handle, legacyStateKey, &size, &type, &flags); data != nullptr)
    {
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;
        const auto* text = static_cast<const char*>(data);
        juce::MemoryBlock blob;
        if (! blob.fromBase64Encoding(juce::String::fromUTF8(text, static_cast<int>(strnlen(text, size))))
            || ! isOurState(blob.getData(), blob.getSize()))
            return LV2_STATE_ERR_UNKNOWN;
        processor->setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        pendingSync = PortSync::adoptPorts;
        return LV2_STATE_SUCCESS;
    }

    return LV2_STATE_ERR_NO_PROPERTY;
}

const LV2_Descriptor* Lv2Plugin::descriptor() noexcept
{
    static const LV2_State_Interface stateInterface {
        [](LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return static_cast<Lv2Plugin*>(h)->save(store, handle); },
        [](LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return static_cast<Lv2Plugin*>(h)->restore(retrieve, handle); },
    };

    static const LV2_Descriptor descriptor {
        kPluginUri,
        [](const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            try
            {
                return new Lv2Plugin(rate, features);
            }
            catch (...)
            {
                return nullptr; // nothing crosses the plug-in's boundary; the host sees a failed instance
            }
        },
        [](LV2_Handle h, uint32_t port, void* data) { static_cast<Lv2Plugin*>(h)->connect(port, data); },
        [](LV2_Handle h) { static_cast<Lv2Plugin*>(h)->activate(); },
        [](LV2_Handle h, uint32_t n) { static_cast<Lv2Plugin*>(h)->run(n); },
        [](LV2_Handle h) { static_cast<Lv2Plugin*>(h)->deactivate(); },
        [](LV2_Handle h) { delete static_cast<Lv2Plugin*>(h); },
        [](const char* uri) -> const void*
        { return std::strcmp(uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; },
    };
    return &descriptor;
}
} // namespace tolvane::lv2
