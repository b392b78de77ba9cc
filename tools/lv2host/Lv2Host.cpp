// orva-lv2host: a small offline LV2 host on lilv. It loads an LV2 plug-in that keeps its parameters
// behind an atom port (patch:Set messages) and needs urid:map, options and boundedBlockLength,
// lists what it offers, and renders a WAV file through it.
//
//   orva-lv2host --info [--bundle DIR] [--uri URI]
//   orva-lv2host [--bundle DIR] [--uri URI] [--preset LABEL|N] [--set ID=VALUE]... [--block N] [--offline]
//                [--bypass] IN.wav OUT.wav

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include "Wav.h"

namespace
{
constexpr const char* kDefaultUri = "https://wendrel-dsp.example/plugins/orva-di";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// urid:map and urid:unmap over one table
struct UridTable
{
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map(const char* uri)
    {
        if (auto it = ids.find(uri); it != ids.end())
            return it->second;
        uris.emplace_back(uri);
        return ids[uri] = static_cast<LV2_URID>(uris.size());
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*>(h)->map(uri); }
    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*>(h)->unmap(id); }
};

struct Args
{
    std::string bundle, uri = kDefaultUri, preset, in, out;
    std::vector<std::pair<std::string, float>> sets;
    int block = 512;
    bool info = false, offline = false, bypass = false;
};

Args parse(int argc, char** argv)
{
    Args a;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string s = argv[i];
        auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw std::runtime_error(s + " needs a value");
            return argv[++i];
        };
        if (s == "--info")
            a.info = true;
        else if (s == "--offline")
            a.offline = true;
        else if (s == "--bypass")
            a.bypass = true;
        else if (s == "--bundle")
            a.bundle = next();
        else if (s == "--uri")
            a.uri = next();
        else if (s == "--preset")
            a.preset = next();
        else if (s == "--block")
        {
            a.block = std::atoi(next().c_str());
            if (a.block < 1 || a.block > 65536)
                throw std::runtime_error("--block must be 1 to 65536");
        }
        else if (s == "--set")
        {
            const auto kv = next();
            const auto eq = kv.find('=');
            char* end = nullptr;
            const float v = eq == std::string::npos ? 0.0f : std::strtof(kv.c_str() + eq + 1, &end);
            if (eq == std::string::npos || end == nullptr || *end != '\0')
                throw std::runtime_error("--set wants ID=VALUE, not " + kv);
            a.sets.emplace_back(kv.substr(0, eq), v);
        }
        else if (s == "-h" || s == "--help")
        {
            std::puts("usage: orva-lv2host --info [--bundle DIR] [--uri URI]\n"
                      "       orva-lv2host [--bundle DIR] [--uri URI] [--preset LABEL|N] [--set ID=VALUE]...\n"
                      "                    [--block N] [--offline] [--bypass] IN.wav OUT.wav");
            std::exit(0);
        }
        else if (! s.empty() && s[0] == '-')
            throw std::runtime_error("unknown option " + s);
        else
            positional.push_back(s);
    }
    if (! a.info && positional.size() != 2)
        throw std::runtime_error("expected IN.wav and OUT.wav (or --info)");
    if (positional.size() == 2)
        a.in = positional[0], a.out = positional[1];
    return a;
}

std::string nodeString(const LilvNode* n) { return n != nullptr ? lilv_node_as_string(n) : ""; }

struct Node
{
    LilvNode* n;
    explicit Node(LilvNode* node) : n(node) {}
    ~Node() { lilv_node_free(n); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return n; }
};

struct Parameter
{
    std::string uri, id, label;
    float min = 0, max = 0, def = 0;
    std::vector<std::pair<float, std::string>> points; // scale points: value, label
};

std::vector<Parameter> parameters(LilvWorld* world, const LilvPlugin* plugin)
{
    Node writable(lilv_new_uri(world, LV2_PATCH__writable));
    Node label(lilv_new_uri(world, kRdfsLabel));
    Node minimum(lilv_new_uri(world, LV2_CORE__minimum));
    Node maximum(lilv_new_uri(world, LV2_CORE__maximum));
    Node deflt(lilv_new_uri(world, LV2_CORE__default));
    Node scalePoint(lilv_new_uri(world, LV2_CORE__scalePoint));
    Node rdfValue(lilv_new_uri(world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));

    std::vector<Parameter> result;
    LilvNodes* params = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable, nullptr);
    LILV_FOREACH(nodes, it, params)
    {
        const LilvNode* p = lilv_nodes_get(params, it);
        auto value = [&](const LilvNode* pred)
        {
            LilvNode* v = lilv_world_get(world, p, pred, nullptr);
            const float f = v != nullptr ? lilv_node_as_float(v) : 0.0f;
            lilv_node_free(v);
            return f;
        };
        Parameter param;
        param.uri = lilv_node_as_uri(p);
        param.id = param.uri.substr(param.uri.find_last_of(":#/") + 1);
        LilvNode* l = lilv_world_get(world, p, label, nullptr);
        param.label = nodeString(l);
        lilv_node_free(l);
        param.min = value(minimum);
        param.max = value(maximum);
        param.def = value(deflt);
        LilvNodes* points = lilv_world_find_nodes(world, p, scalePoint, nullptr);
        LILV_FOREACH(nodes, pi, points)
        {
            const LilvNode* point = lilv_nodes_get(points, pi);
            LilvNode* v = lilv_world_get(world, point, rdfValue, nullptr);
            LilvNode* text = lilv_world_get(world, point, label, nullptr);
            param.points.emplace_back(v != nullptr ? lilv_node_as_float(v) : 0.0f, nodeString(text));
            lilv_node_free(v);
            lilv_node_free(text);
        }
        lilv_nodes_free(points);
        std::sort(param.points.begin(), param.points.end());
        result.push_back(param);
    }
    lilv_nodes_free(params);
    return result;
}

struct Preset
{
    std::string uri, label;
};

std::vector<Preset> presets(LilvWorld* world, const LilvPlugin* plugin)
{
    Node presetClass(lilv_new_uri(world, LV2_PRESETS__Preset));
    Node label(lilv_new_uri(world, kRdfsLabel));
    std::vector<Preset> result;
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, it, related)
    {
        const LilvNode* p = lilv_nodes_get(related, it);
        lilv_world_load_resource(world, p);
        LilvNode* l = lilv_world_get(world, p, label, nullptr);
        result.push_back({ lilv_node_as_uri(p), nodeString(l) });
        lilv_node_free(l);
    }
    lilv_nodes_free(related);
    // lilv hands presets over unordered; JUCE numbers its programs in the URI (":preset1" ...)
    auto number = [](const Preset& p)
    {
        const auto digits = p.uri.find_last_not_of("0123456789");
        return digits + 1 < p.uri.size() ? std::stol(p.uri.substr(digits + 1)) : 0L;
    };
    std::stable_sort(result.begin(), result.end(), [&](const Preset& x, const Preset& y) { return number(x) < number(y); });
    return result;
}

void setPortValue(const char*, void*, const void*, uint32_t, uint32_t) {}

// Owns the lilv world; declared first in run() so every node and instance is gone before it.
struct World
{
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free(world); }
};

int run(const Args& args)
{
    World owner;
    LilvWorld* world = owner.world;
    if (! args.bundle.empty())
    {
        std::string dir = args.bundle;
        if (dir.back() != '/')
            dir += '/';
        Node bundleUri(lilv_new_file_uri(world, nullptr, dir.c_str()));
        lilv_world_load_bundle(world, bundleUri);
    }
    else
        lilv_world_load_all(world);

    Node pluginUri(lilv_new_uri(world, args.uri.c_str()));
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    if (plugin == nullptr)
        throw std::runtime_error("no LV2 plug-in " + args.uri + (args.bundle.empty() ? " on LV2_PATH" : " in " + args.bundle));

    lilv_plugin_get_num_ports(plugin); // makes lilv load the plug-in's own data (dsp.ttl)
    const auto params = parameters(world, plugin);
    const auto programs = presets(world, plugin);

    UridTable urids;
    LV2_URID_Map map { &urids, UridTable::mapFn };
    LV2_URID_Unmap unmap { &urids, UridTable::unmapFn };

    orva::wav::Audio input;
    if (! args.info)
        input = orva::wav::read(args.in);
    const double rate = args.info ? 48000.0 : input.sampleRate;

    const int32_t block = args.block;
    const float sampleRate = static_cast<float>(rate);
    const LV2_URID atomInt = urids.map(LV2_ATOM__Int), atomFloat = urids.map(LV2_ATOM__Float);
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
    if (instance == nullptr)
        throw std::runtime_error("cannot instantiate " + args.uri);

    // ports
    Node audioClass(lilv_new_uri(world, LV2_CORE__AudioPort)), controlClass(lilv_new_uri(world, LV2_CORE__ControlPort));
    Node atomClass(lilv_new_uri(world, LV2_ATOM__AtomPort)), inputClass(lilv_new_uri(world, LV2_CORE__InputPort));
    Node latencyDesignation(lilv_new_uri(world, LV2_CORE__latency)), enabledDesignation(lilv_new_uri(world, LV2_CORE_PREFIX "enabled"));
    Node freewheelDesignation(lilv_new_uri(world, LV2_CORE__freeWheeling)), designation(lilv_new_uri(world, LV2_CORE__designation));

    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<float> controls(numPorts, 0.0f);
    constexpr size_t kAtomBytes = 1 << 16;
    std::vector<uint64_t> atomIn(kAtomBytes / 8), atomOut(kAtomBytes / 8);
    int latencyPort = -1;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass))
            (isInput ? audioIn : audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, atomClass))
            lilv_instance_connect_port(instance, i, isInput ? atomIn.data() : atomOut.data());
        else if (lilv_port_is_a(plugin, port, controlClass))
        {
            LilvNode* d = lilv_port_get(plugin, port, designation);
            if (d != nullptr && lilv_node_equals(d, latencyDesignation))
                latencyPort = static_cast<int>(i);
            // the host's own bypass is the lv2:enabled port (the plug-in maps it to its bypass switch)
            controls[i] = d != nullptr && lilv_node_equals(d, enabledDesignation) && ! args.bypass ? 1.0f : 0.0f;
            if (d != nullptr && lilv_node_equals(d, freewheelDesignation))
                controls[i] = args.offline ? 1.0f : 0.0f; // a host's offline bounce runs free-wheeling
            lilv_node_free(d);
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
    }

    if (! args.preset.empty())
    {
        const Preset* chosen = nullptr;
        char* end = nullptr;
        const long index = std::strtol(args.preset.c_str(), &end, 10);
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].label == args.preset || (*end == '\0' && static_cast<long>(i) == index))
                chosen = &programs[i];
        if (chosen == nullptr)
            throw std::runtime_error("no preset " + args.preset);
        Node presetNode(lilv_new_uri(world, chosen->uri.c_str()));
        LilvState* state = lilv_state_new_from_world(world, &map, presetNode);
        if (state == nullptr)
            throw std::runtime_error("cannot read preset " + chosen->uri);
        lilv_state_restore(state, instance, setPortValue, nullptr, 0, features);
        lilv_state_free(state);
    }

    // the parameter changes go in as patch:Set messages at the start of the first block
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    const LV2_URID patchSet = urids.map(LV2_PATCH__Set), patchProperty = urids.map(LV2_PATCH__property);
    const LV2_URID patchValue = urids.map(LV2_PATCH__value), chunk = urids.map(LV2_ATOM__Chunk);
    auto fillInput = [&](bool withSets)
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atomIn.data()), kAtomBytes);
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        if (withSets)
            for (const auto& [id, value] : args.sets)
            {
                const auto it = std::find_if(params.begin(), params.end(), [&](const Parameter& p) { return p.id == id; });
                if (it == params.end())
                    throw std::runtime_error("the plug-in has no parameter " + id);
                lv2_atom_forge_frame_time(&forge, 0);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object(&forge, &object, 0, patchSet);
                lv2_atom_forge_key(&forge, patchProperty);
                lv2_atom_forge_urid(&forge, urids.map(it->uri.c_str()));
                lv2_atom_forge_key(&forge, patchValue);
                lv2_atom_forge_float(&forge, value);
                lv2_atom_forge_pop(&forge, &object);
            }
        lv2_atom_forge_pop(&forge, &seq);
        auto* out = reinterpret_cast<LV2_Atom*>(atomOut.data());
        out->size = kAtomBytes - sizeof(LV2_Atom);
        out->type = chunk;
    };

    const size_t inChannels = audioIn.size(), outChannels = audioOut.size();
    std::vector<std::vector<float>> inBuf(inChannels, std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> outBuf(outChannels, std::vector<float>(static_cast<size_t>(block)));
    for (size_t c = 0; c < inChannels; ++c)
        lilv_instance_connect_port(instance, audioIn[c], inBuf[c].data());
    for (size_t c = 0; c < outChannels; ++c)
        lilv_instance_connect_port(instance, audioOut[c], outBuf[c].data());

    lilv_instance_activate(instance);

    if (args.info)
    {
        fillInput(false);
        lilv_instance_run(instance, static_cast<uint32_t>(block));
        LilvNode* name = lilv_plugin_get_name(plugin);
        std::printf("plugin: %s <%s>\n", nodeString(name).c_str(), args.uri.c_str());
        lilv_node_free(name);
        const Node maker(lilv_plugin_get_author_name(plugin)), email(lilv_plugin_get_author_email(plugin));
        std::printf("maker: %s <%s>\n", nodeString(maker.n).c_str(), nodeString(email.n).c_str());
        std::printf("audio: %zu in, %zu out\n", inChannels, outChannels);
        std::printf("latency: %d\n", latencyPort >= 0 ? static_cast<int>(controls[static_cast<size_t>(latencyPort)]) : -1);
        std::printf("parameters: %zu\n", params.size());
        for (const auto& p : params)
        {
            std::printf("  %s \"%s\" min %g max %g default %g", p.id.c_str(), p.label.c_str(), double(p.min), double(p.max), double(p.def));
            for (const auto& [value, text] : p.points)
                std::printf(" [%g \"%s\"]", double(value), text.c_str());
            std::printf("\n");
        }
        std::printf("presets: %zu\n", programs.size());
        for (const auto& p : programs)
            std::printf("  \"%s\" <%s>\n", p.label.c_str(), p.uri.c_str());
    }
    else
    {
        const size_t length = input.length();
        orva::wav::Audio output;
        output.sampleRate = rate;
        output.channels.assign(outChannels, std::vector<float>(length));
        for (size_t start = 0; start < length; start += static_cast<size_t>(block))
        {
            const size_t n = std::min(static_cast<size_t>(block), length - start);
            for (size_t c = 0; c < inChannels; ++c)
            {
                const auto& source = input.channels[std::min(c, input.channels.size() - 1)]; // mono feeds both
                std::copy(source.begin() + static_cast<long>(start), source.begin() + static_cast<long>(start + n), inBuf[c].begin());
            }
            fillInput(start == 0);
            lilv_instance_run(instance, static_cast<uint32_t>(n));
            for (size_t c = 0; c < outChannels; ++c)
                std::copy(outBuf[c].begin(), outBuf[c].begin() + static_cast<long>(n), output.channels[c].begin() + static_cast<long>(start));
        }
        orva::wav::write(args.out, output);
        std::printf("%s: %zu samples at %g Hz, latency %d\n", args.out.c_str(), length, rate,
                    latencyPort >= 0 ? static_cast<int>(controls[static_cast<size_t>(latencyPort)]) : -1);
    }

    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return run(parse(argc, argv));
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "orva-lv2host: %s\n", e.what());
        return 1;
    }
}
