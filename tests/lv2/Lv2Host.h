/*
 * Builds a plug-in instance through its C descriptor and connects each port to memory the struct
 * owns, so a test sets a control by writing a float that the plug-in can read through the
 * connected pointer. Call activate() before run(), as LV2 requires; the destructor undoes both
 * steps. save() and restore() carry state through callbacks into and out of a map whose keys are
 * numbers from the struct's own URID table. earlierClientsState() fills such a map from a separate
 * processor, ready for restore().
 */
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Ports.h"
#include "lv2host/UridTable.h"
#include "processor/TolvaneProcessor.h"

// The LV2 client driven in-process the way a host drives it: features, ports, activate, run, state.
namespace orva::test
{
// what a host keeps of a saved state: key -> (type, bytes)
using SavedState = std::map<LV2_URID, std::pair<LV2_URID, std::vector<char>>>;

struct Lv2TestHost
{
    static constexpr int kBlock = 256;
    using Plugin = tolvane::lv2::Lv2Plugin;

    // map, mapFeature and features point into this object, and the ports into its buffers, so a
    // host has to stay at the address where it was built.
    UridTable urids;
    LV2_URID_Map map { &urids, UridTable::mapFn };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[2] = { &mapFeature, nullptr };
    const tolvane::lv2::Layout& layout;
    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;

    std::array<float, tolvane::lv2::kNumPorts> controls {};
    std::array<std::vector<float>, 4> audio; // in 1, in 2, out 1, out 2 (the mono plug-in: in 1, out 1)

    // the stereo plug-in, or the mono one
    explicit Lv2TestHost(const tolvane::lv2::Layout& l = tolvane::lv2::kStereo)
        : layout(l), descriptor(Plugin::descriptor(l))
    {
        handle = descriptor->instantiate(descriptor, 48000.0, "", features);
        for (uint32_t i = 0; i < layout.numPorts(); ++i)
        {
            const auto kind = layout.ports[i].kind;
            if (kind == tolvane::lv2::PortKind::audioIn || kind == tolvane::lv2::PortKind::audioOut)
            {
                // Inputs start at slot 0 and outputs at slot 2: output channel 1 lands in 2 + 1 =
                // 3, while the mono layout leaves slots 1 and 3 empty.
                auto& buffer = audio[static_cast<size_t>(kind == tolvane::lv2::PortKind::audioIn ? 0 : 2)
                                     + static_cast<size_t>(layout.ports[i].channel)];
                buffer.assign(kBlock, 0.0f);
                descriptor->connect_port(handle, i, buffer.data());
                continue;
            }
            // every control at the default the Turtle gives it (the parameter's default)
            if (auto* param = plugin().parameterAt(i))
                controls[i] = Plugin::portValueOf(*param, kind);
            // A port with no parameter keeps the 0 from the array's initialiser.
            descriptor->connect_port(handle, i, &controls[i]);
        }
    }
    ~Lv2TestHost()
    {
        if (active)
            descriptor->deactivate(handle);
        descriptor->cleanup(handle);
    }

    Plugin& plugin() { return *static_cast<Plugin*>(handle); }
    TolvaneProcessor& processor() { return plugin().getProcessor(); }
    float& port(const char* symbol) { return controls[*layout.portIndex(symbol)]; }
    // Reads the parameter itself, not the port: after restore() the two can differ, since controls
    // is left as it was.
    float raw(const char* id) { return processor().apvts.getRawParameterValue(id)->load(); }

    void activate()
    {
        descriptor->activate(handle);
        active = true;
    }
    void run(int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            descriptor->run(handle, kBlock);
    }

    const LV2_State_Interface& stateInterface()
    {
        return *static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
    }

    SavedState save()
    {
        SavedState saved;
        stateInterface().save(
            handle,
            [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                // The bytes are copied because the plug-in's buffer need only last for this call;
                // a key stored twice keeps its last value.
                const auto* bytes = static_cast<const char*>(value);
                (*static_cast<SavedState*>(h))[key] = { type, std::vector<char>(bytes, bytes + size) };
                return LV2_STATE_SUCCESS;
            },
            &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return saved;
    }

    LV2_State_Status restore(const SavedState& saved)
    {
        return stateInterface().restore(
            handle,
            [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                const auto& s = *static_cast<const SavedState*>(h);
                const auto it = s.find(key);
                if (it == s.end())
                    return nullptr;
                *size = it->second.second.size();
                *type = it->second.first;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                // Points straight into saved, which stays alive until restore() returns.
                return it->second.second.data();
            },
            const_cast<SavedState*>(&saved), 0, features);
    }

    bool active = false;
};

// What the earlier client stored for a processor with these settings and this program: the blob in
// the framework's base64 text under "<URI>:StateString".
inline SavedState earlierClientsState(Lv2TestHost& host, std::initializer_list<std::pair<const char*, float>> settings,
                               int program)
{
    juce::MemoryBlock blob;
    {
        TolvaneProcessor earlier;
        if (program >= 0)
            earlier.setCurrentProgram(program);
        // Settings go in after the program so they win over it: program 3 with only drive set to
        // 7.25 keeps the preset's other values.
        for (const auto& [id, value] : settings)
        {
            auto* p = earlier.apvts.getParameter(id);
            p->setValueNotifyingHost(p->convertTo0to1(value));
        }
        earlier.getStateInformation(blob);
    }
    const auto text = blob.toBase64Encoding();
    SavedState saved;
    // Uses the host's own table so the plug-in finds the key under the same number. The + 1 stores
    // the terminating zero, which the byte count leaves out: 10 bytes of text become 11.
    saved[host.urids.map(tolvane::lv2::kLegacyStateKey)] = {
        host.urids.map(LV2_ATOM__String),
        std::vector<char>(text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8() + 1)
    };
    return saved;
}

} // namespace orva::test
