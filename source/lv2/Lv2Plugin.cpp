#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Features.h"
#include "lv2/Lv2MessageLoop.h"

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

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// A host value handed back as the one saved, allowing for a host that keeps its port values as text
// with fewer digits than a float has.
bool sameHostValue(float handed, float saved) noexcept
{
    return std::abs(handed - saved) <= 1.0e-5f * std::max(1.0f, std::abs(saved));
}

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

Lv2Plugin::Lv2Plugin(const Layout& layoutIn, double rate, const LV2_Feature* const* features)
    : layout(layoutIn),
      firstAudioIn(*layout.firstPortOf(PortKind::audioIn)),
      firstAudioOut(*layout.firstPortOf(PortKind::audioOut)),
      freeWheelingPort(*layout.firstPortOf(PortKind::freeWheeling)),
      latencyPort(*layout.firstPortOf(PortKind::latency)),
      sampleRate(rate)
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
    portsKey = urid(kPortsKey);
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
    // the mono box is one channel of the circuit, not a stereo pair fed twice
    const auto channelSet = layout.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(channelSet);
    buses.outputBuses.add(channelSet);
    if (! processor->setBusesLayout(buses))
        throw std::runtime_error("the processor refused the plug-in's channels");

    for (uint32_t i = 0; i < layout.numPorts(); ++i)
    {
        const auto& port = layout.ports[i];
        if (port.kind == PortKind::parameter)
            parameters[i] = processor->apvts.getParameter(port.symbol);
        else if (port.kind == PortKind::enabled)
            parameters[i] = processor->apvts.getParameter(ids::bypass);
        jassert(parameters[i] != nullptr || (port.kind != PortKind::parameter && port.kind != PortKind::enabled));
    }
    for (auto& a : applied)
        a.store(kNone);
    restoredPorts.fill(kNone);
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

float Lv2Plugin::parameterPortValue(uint32_t port) const noexcept
{
    return parameters[port] != nullptr ? portValueOf(*parameters[port], layout.ports[port].kind) : kNone;
}

float Lv2Plugin::accountedHostValue(uint32_t port) const noexcept
{
    return port < layout.numPorts() ? applied[port].load(std::memory_order_relaxed) : kNone;
}

void Lv2Plugin::connect(uint32_t port, void* data) noexcept
{
    if (port < layout.numPorts())
        ports[port] = static_cast<float*>(data);
}

// Hands every control port whose value moved since the last look to its parameter, the way the
// other formats hand a host's parameter changes over before a block.
void Lv2Plugin::applyPorts() noexcept
{
    const auto sync = pendingSync.exchange(PortSync::none);
    for (uint32_t i = 0; i < layout.numPorts(); ++i)
    {
        auto* param = parameters[i];
        const float* port = ports[i];
        if (param == nullptr || port == nullptr)
            continue;

        const float value = *port;
        if (sync == PortSync::adoptPorts)
        {
            applied[i].store(value, std::memory_order_relaxed);
            continue;
        }
        if (sync == PortSync::fromRestore)
        {
            // the host value the restored state was saved with: handed back, it is no change
            const float restored = restoredPorts[i];
            applied[i].store(std::isnan(restored)             ? parameterPortValue(i)
                             : sameHostValue(value, restored) ? value
                                                              : restored,
                             std::memory_order_relaxed);
        }
        if (! std::isfinite(value) || value == applied[i].load(std::memory_order_relaxed))
            continue;
        applied[i].store(value, std::memory_order_relaxed);

        const float normalised =
            layout.ports[i].kind == PortKind::enabled ? (value >= 0.5f ? 0.0f : 1.0f) : param->convertTo0to1(value);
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
    if (ports[freeWheelingPort] != nullptr)
        processor->setNonRealtime(*ports[freeWheelingPort] > 0.5f);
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
    if (const float* freeWheeling = ports[freeWheelingPort]; freeWheeling != nullptr)
        processor->setNonRealtime(*freeWheeling > 0.5f); // "Ultra on export" hears of a host's export here

    for (int c = 0; c < layout.channels; ++c)
    {
        const float* in = ports[firstAudioIn + static_cast<uint32_t>(c)];
        float* out = ports[firstAudioOut + static_cast<uint32_t>(c)];
        if (out == nullptr)
            return;
        // a host may hand the same buffer for input and output; the processor works in place
        if (in == nullptr)
            std::fill(out, out + numSamples, 0.0f);
        else if (in != out)
            std::copy(in, in + numSamples, out);
        channelData[static_cast<size_t>(c)] = out;
    }

    juce::AudioBuffer<float> buffer(channelData.data(), layout.channels, static_cast<int>(numSamples));
    processor->processBlock(buffer, noMidi);

    if (float* latency = ports[latencyPort]; latency != nullptr)
        *latency = static_cast<float>(processor->getLatencySamples());
}

// The host value each parameter port's parameter accounts for, as "symbol=value" words: what the
// last cycle took in, or what the next one will take after a restore that it has not seen yet.
std::string Lv2Plugin::accountedPortsText() const
{
    const auto sync = pendingSync.load();
    std::string text;
    for (uint32_t i = 0; i < layout.numPorts(); ++i)
    {
        if (parameters[i] == nullptr)
            continue;
        float value = applied[i].load(std::memory_order_relaxed);
        if (sync == PortSync::adoptPorts && ports[i] != nullptr)
            value = *ports[i];
        else if (sync == PortSync::fromRestore)
            value = restoredPorts[i];
        if (! std::isfinite(value))
            value = parameterPortValue(i);
        char word[64];
        std::snprintf(word, sizeof(word), "%s%s=%.9g", text.empty() ? "" : " ", layout.ports[i].symbol,
                      static_cast<double>(value));
        text += word;
    }
    return text;
}

// The host values a saved state accounts for, from its "symbol=value" words; ports it does not name
// account for the parameter's own value.
void Lv2Plugin::takeRestoredPorts(const char* text, size_t size)
{
    restoredPorts.fill(kNone);
    const auto words =
        juce::StringArray::fromTokens(juce::String::fromUTF8(text, static_cast<int>(strnlen(text, size))), " ", "");
    for (const auto& word : words)
    {
        const auto symbol = word.upToFirstOccurrenceOf("=", false, false);
        const auto valueText = word.fromFirstOccurrenceOf("=", false, false);
        const auto port = layout.portIndex(symbol.toRawUTF8());
        if (! port || parameters[*port] == nullptr || valueText.isEmpty())
            continue;
        char* end = nullptr;
        const float value = std::strtof(valueText.toRawUTF8(), &end);
        if (end != nullptr && *end == '\0' && std::isfinite(value))
            restoredPorts[*port] = value;
    }
}

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock blob;
    processor->getStateInformation(blob);
    const auto status =
        store(handle, stateKey, blob.getData(), blob.getSize(), atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS)
        return status;
    const auto accounted = accountedPortsText();
    return store(handle, portsKey, accounted.c_str(), accounted.size() + 1, atomString,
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
        restoredPorts.fill(kNone);
        if (const void* words = retrieve(handle, portsKey, &size, &type, &flags);
            words != nullptr && type == atomString)
            takeRestoredPorts(static_cast<const char*>(words), size);
        pendingSync = PortSync::fromRestore;
        return LV2_STATE_SUCCESS;
    }

    // a factory preset: the program number (its five settings come as port values too)
    if (const void* data = retrieve(handle, programKey, &size, &type, &flags); data != nullptr)
    {
        if (type != atomInt || size != sizeof(int32_t))
            return LV2_STATE_ERR_BAD_TYPE;
        int32_t program = 0;
        std::memcpy(&program, data, sizeof(program));
        // the settings the program leaves alone keep the host values they account for (after an
        // earlier client's state, stale ones); the ones it sets account for their new values
        std::array<float, kNumPorts> before {};
        const auto sync = pendingSync.load();
        for (uint32_t i = 0; i < layout.numPorts(); ++i)
        {
            before[i] = parameterPortValue(i);
            restoredPorts[i] = sync == PortSync::adoptPorts && ports[i] != nullptr ? *ports[i]
                               : sync == PortSync::fromRestore                     ? restoredPorts[i]
                                                                                   : applied[i].load();
        }
        processor->setCurrentProgram(program);
        for (uint32_t i = 0; i < layout.numPorts(); ++i)
            if (parameterPortValue(i) != before[i])
                restoredPorts[i] = kNone;
        pendingSync = PortSync::fromRestore;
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

const LV2_Descriptor* Lv2Plugin::descriptor(const Layout& layout) noexcept
{
    static const LV2_State_Interface stateInterface {
        [](LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
        { return static_cast<Lv2Plugin*>(h)->save(store, handle); },
        [](LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
           const LV2_Feature* const*) { return static_cast<Lv2Plugin*>(h)->restore(retrieve, handle); },
    };

    auto instantiate = [](const LV2_Descriptor* d, double rate, const char*,
                          const LV2_Feature* const* features) -> LV2_Handle
    {
        try
        {
            const auto* of = layoutOf(d->URI);
            return of != nullptr ? new Lv2Plugin(*of, rate, features) : nullptr;
        }
        catch (...)
        {
            return nullptr; // nothing crosses the plug-in's boundary; the host sees a failed instance
        }
    };
    auto connect = [](LV2_Handle h, uint32_t port, void* data) { static_cast<Lv2Plugin*>(h)->connect(port, data); };
    auto activate = [](LV2_Handle h) { static_cast<Lv2Plugin*>(h)->activate(); };
    auto run = [](LV2_Handle h, uint32_t n) { static_cast<Lv2Plugin*>(h)->run(n); };
    auto deactivate = [](LV2_Handle h) { static_cast<Lv2Plugin*>(h)->deactivate(); };
    auto cleanup = [](LV2_Handle h) { delete static_cast<Lv2Plugin*>(h); };
    auto extensionData = [](const char* uri) -> const void*
    { return std::strcmp(uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; };

    static const LV2_Descriptor stereo { kStereo.uri, instantiate, connect, activate,
                                         run,         deactivate,  cleanup, extensionData };
    static const LV2_Descriptor mono { kMono.uri, instantiate, connect, activate,
                                       run,       deactivate,  cleanup, extensionData };
    return &layout == &kMono ? &mono : &stereo;
}
} // namespace tolvane::lv2
