// orva-lv2host: a small offline LV2 host on lilv. It loads an LV2 plug-in with control ports, lists
// what it offers, and renders a WAV file through it, as a host that knows nothing of the plug-in does:
// control ports set by symbol, presets and saved states restored through lilv, the host's bypass on
// the lv2:enabled port, an export on the lv2:freeWheeling port.
//
//   orva-lv2host --info [--bundle DIR] [--uri URI]
//   orva-lv2host [--bundle DIR] [--uri URI] [--state DIR|FILE] [--preset LABEL|N] [--set SYMBOL=VALUE]...
//                [--block N] [--offline] [--bypass] [--save-state DIR] IN.wav OUT.wav
// After a render it prints the control ports' values as the host holds them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "UridTable.h"
#include "Wav.h"

namespace
{
constexpr const char* kDefaultUri = "https://wendrel-dsp.example/plugins/orva-di";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// What the command line asked for. An empty string means the option was not given, so run() tests
// these for emptiness instead of carrying flags. `sets` keeps the order of the command line.
struct Args
{
    std::string bundle, uri = kDefaultUri, preset, state, saveState, in, out;
    std::vector<std::pair<std::string, float>> sets;
    int block = 512;
    bool info = false, offline = false, bypass = false;
};

// Turns the arguments into Args in one pass and throws std::runtime_error on bad usage, which
// main() prints. Names of plug-in ports and presets are not checked here, since they are known
// only once run() has loaded the plug-in.
Args parse(int argc, char** argv)
{
    Args a;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string s = argv[i];
        // Takes the following argument as the option's value, whatever it looks like. It advances
        // the loop's own `i` through the reference capture, so the value is not parsed again as an
        // option or a file name.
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
        else if (s == "--state")
            a.state = next();
        else if (s == "--save-state")
            a.saveState = next();
        else if (s == "--block")
        {
            // atoi gives 0 for text that does not start with a number, so the lower bound rejects
            // that as well as zero and negative sizes.
            a.block = std::atoi(next().c_str());
            if (a.block < 1 || a.block > 65536)
                throw std::runtime_error("--block must be 1 to 65536");
        }
        else if (s == "--set")
        {
            const auto kv = next();
            const auto eq = kv.find('=');
            char* end = nullptr;
            // The value is parsed from just behind the '='. With "gain=-3.5", eq is 4, the symbol
            // becomes "gain" and v is -3.5. With "gain=3dB" the parse stops at the 'd', so *end is
            // not the terminator and the setting is refused. Without any '=' `end` stays null.
            const float v = eq == std::string::npos ? 0.0f : std::strtof(kv.c_str() + eq + 1, &end);
            if (eq == std::string::npos || end == nullptr || *end != '\0')
                throw std::runtime_error("--set wants SYMBOL=VALUE, not " + kv);
            a.sets.emplace_back(kv.substr(0, eq), v);
        }
        else if (s == "-h" || s == "--help")
        {
            std::puts("usage: orva-lv2host --info [--bundle DIR] [--uri URI]\n"
                      "       orva-lv2host [--bundle DIR] [--uri URI] [--state DIR|FILE] [--preset LABEL|N]\n"
                      "                    [--set SYMBOL=VALUE]... [--block N] [--offline] [--bypass]\n"
                      "                    [--save-state DIR] IN.wav OUT.wav");
            // Help ends the process here with status 0, wherever it stands among the arguments,
            // provided nothing before it was refused.
            std::exit(0);
        }
        else if (! s.empty() && s[0] == '-')
            throw std::runtime_error("unknown option " + s);
        else
            positional.push_back(s);
    }
    // A render needs exactly two file names; --info accepts any number, because run() does not
    // read or write audio in that mode.
    if (! a.info && positional.size() != 2)
        throw std::runtime_error("expected IN.wav and OUT.wav (or --info)");
    if (positional.size() == 2)
        a.in = positional[0], a.out = positional[1];
    return a;
}

// Copies the text out, so the node may be freed straight afterwards. Null, which is how lilv
// reports an absent property, becomes an empty string. The node is not freed here: that stays with
// the caller.
std::string nodeString(const LilvNode* n) { return n != nullptr ? lilv_node_as_string(n) : ""; }

// Owns one lilv node and frees it at the end of the scope, also when an exception leaves run(). It
// may hold null, which lilv_node_free accepts. Copying is deleted because two owners would free
// the same node twice. Use it just for nodes that lilv hands over, not for those it lends, such as
// a port's symbol.
struct Node
{
    LilvNode* n;
    explicit Node(LilvNode* node) : n(node) {}
    ~Node() { lilv_node_free(n); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return n; }
};

// One control port as the plug-in's Turtle describes it.
struct Control
{
    // The port's index in the plug-in, which is also its place in ControlValues::values. It
    // differs from the position in the list of controls as soon as an audio port comes before it.
    uint32_t index = 0;
    std::string symbol, name, designation;
    bool output = false, notAutomatic = false, enumeration = false;
    // Each of these stays 0 when the Turtle gives no such value.
    float min = 0, max = 0, def = 0;
    std::vector<std::pair<float, std::string>> points; // scale points: value, label
};

struct Preset
{
    std::string uri, label;
};

// Collects the plug-in's presets with their labels, sorted by the number at the end of the URI.
// The position in this list is what --preset N refers to, so a change to the sorting changes what
// N selects.
std::vector<Preset> presets(LilvWorld* world, const LilvPlugin* plugin)
{
    Node presetClass(lilv_new_uri(world, LV2_PRESETS__Preset));
    Node label(lilv_new_uri(world, kRdfsLabel));
    std::vector<Preset> result;
    LilvNodes* related = lilv_plugin_get_related(plugin, presetClass);
    LILV_FOREACH(nodes, it, related)
    {
        const LilvNode* p = lilv_nodes_get(related, it);
        // The plug-in's own description may do no more than point to the preset's file. The file
        // has to be loaded before its label can be looked up, and before run() builds a state from
        // the preset.
        lilv_world_load_resource(world, p);
        LilvNode* l = lilv_world_get(world, p, label, nullptr);
        result.push_back({ lilv_node_as_uri(p), nodeString(l) });
        lilv_node_free(l);
    }
    lilv_nodes_free(related);
    // lilv hands presets over unordered; the plug-in numbers its programs in the URI (":preset1" ...)
    auto number = [](const Preset& p)
    {
        // Finds the last character that is not a digit; what follows is the number. ":preset12"
        // gives 12, and a URI without trailing digits gives 0. Comparing numbers puts preset2
        // before preset10, which comparing text would not.
        const auto digits = p.uri.find_last_not_of("0123456789");
        return digits + 1 < p.uri.size() ? std::stol(p.uri.substr(digits + 1)) : 0L;
    };
    // The stable sort leaves presets with equal numbers in the order lilv gave them.
    std::stable_sort(result.begin(), result.end(), [&](const Preset& x, const Preset& y) { return number(x) < number(y); });
    return result;
}

// Owns the lilv world; declared first in run() so every node and instance is gone before it.
double threadCpuSeconds()
{
    // The thread's CPU clock stands still while the thread waits or is preempted, so a busy
    // machine disturbs the measurement less than wall time would.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Ties the world's lifetime to a scope. Locals are destroyed in reverse order, so whatever run()
// declares after it is released while the world still exists.
struct World
{
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free(world); }
};

// The host's side of the control ports: one value per port, found by symbol.
struct ControlValues
{
    std::vector<Control> controls;
    // Has a slot for every port, audio ports included, so a port index can be used directly. The
    // plug-in holds pointers into this vector once its ports are connected: it must not be resized
    // after that.
    std::vector<float> values; // by port index

    // Returns null for an unknown symbol, which callers must check. The pointer goes into
    // `controls` and would dangle if a control were added later.
    Control* find(const std::string& symbol)
    {
        const auto it = std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.symbol == symbol; });
        return it != controls.end() ? &*it : nullptr;
    }
    // Finds a port by the role its Turtle gives it, so the host need not know what symbol the
    // plug-in chose for bypass, free-wheeling or latency.
    Control* designated(const char* uri)
    {
        const auto it = std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.designation == uri; });
        return it != controls.end() ? &*it : nullptr;
    }
    float& operator[](const Control& c) { return values[c.index]; }

    // lilv's callback for a preset's or a saved state's port values
    static void setFromState(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        // `self` is the ControlValues that run() passes to lilv along with the callback.
        auto& v = *static_cast<ControlValues*>(self);
        // A value is taken over only if the symbol is known and it is a float. The size alone
        // would not do: a four-byte integer would pass and its bits would be read as a float.
        // Anything else is skipped and the port keeps its value.
        if (Control* c = v.find(symbol); c != nullptr && size == sizeof(float) && type == v.floatType)
            std::memcpy(&v.values[c->index], value, sizeof(float));
    }
    // The counterpart for saving: hands lilv a pointer to the port's current value. An unknown
    // symbol or an output port yields null, with size and type left untouched.
    static const void* getForState(const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& v = *static_cast<ControlValues*>(self);
        Control* c = v.find(symbol);
        if (c == nullptr || c->output)
            return nullptr;
        *size = sizeof(float);
        *type = v.floatType;
        return &v.values[c->index];
    }
    // The number this host's URID table gives to atom:Float. run() must set it before any state is
    // restored or saved, since both callbacks compare or report types with it.
    LV2_URID floatType = 0;
};

// Formats the plug-in's ordinary parameters as one line. Outputs are left out, and so are ports
// with a designation, such as bypass and free-wheeling, which the host drives itself.
std::string controlLine(ControlValues& v)
{
    std::string line = "ports:";
    char text[64];
    for (const auto& c : v.controls)
        if (! c.output && c.designation.empty())
        {
            std::snprintf(text, sizeof(text), " %s=%g", c.symbol.c_str(), double(v[c]));
            line += text;
        }
    return line;
}

// Loads the plug-in, reads its ports, instantiates it, applies the settings, then prints the
// listing or renders, and saves the state last. Errors are thrown. The order matters: port values
// must exist before they are connected, and every port must be connected before the first run.
int run(const Args& args)
{
    World owner;
    LilvWorld* world = owner.world;
    if (! args.bundle.empty())
    {
        std::string dir = args.bundle;
        // A bundle's URI must end in a slash, because the files in its manifest are resolved
        // relative to it: "orva.lv2" becomes "orva.lv2/".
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

    const auto programs = presets(world, plugin);

    // The map and unmap structures point to this table and the features point to them, so all of
    // them must live as long as the instance does.
    UridTable urids;
    LV2_URID_Map map { &urids, UridTable::mapFn };
    LV2_URID_Unmap unmap { &urids, UridTable::unmapFn };

    orva::wav::Audio input;
    if (! args.info)
        input = orva::wav::read(args.in);
    // The plug-in runs at the file's own rate, with no resampling. The listing has no file and
    // uses 48 kHz, so the latency it shows is the one at that rate.
    const double rate = args.info ? 48000.0 : input.sampleRate;

    const int32_t block = args.block;
    const float sampleRate = static_cast<float>(rate);
    const LV2_URID atomInt = urids.map(LV2_ATOM__Int), atomFloat = urids.map(LV2_ATOM__Float);
    // The options carry pointers to `block` and `sampleRate`, not their values, so these locals
    // must stay in place. The entry with zero key and null value ends the array.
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
    // The null pointer ends the list. The bounded block length is a promise that no run() call
    // exceeds the announced maximum, which the render loop keeps by capping each block.
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    // ports, as the Turtle describes them
    Node audioClass(lilv_new_uri(world, LV2_CORE__AudioPort)), controlClass(lilv_new_uri(world, LV2_CORE__ControlPort));
    Node inputClass(lilv_new_uri(world, LV2_CORE__InputPort)), designation(lilv_new_uri(world, LV2_CORE__designation));
    Node notAutomatic(lilv_new_uri(world, LV2_PORT_PROPS__notAutomatic));
    Node enumeration(lilv_new_uri(world, LV2_CORE__enumeration));

    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<uint32_t> audioIn, audioOut;
    ControlValues controls;
    // Sized once for all ports before any address is taken from it.
    controls.values.assign(numPorts, 0.0f);
    controls.floatType = atomFloat;
    // Sorts the ports into audio inputs, audio outputs and controls. A port of another kind, an
    // atom port for example, stops the program, since nothing here would connect it.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass))
            (isInput ? audioIn : audioOut).push_back(i);
        else if (lilv_port_is_a(plugin, port, controlClass))
        {
            Control c;
            c.index = i;
            c.output = ! isInput;
            c.symbol = nodeString(lilv_port_get_symbol(plugin, port));
            const Node name(lilv_port_get_name(plugin, port));
            c.name = nodeString(name.n);
            const Node d(lilv_port_get(plugin, port, designation));
            c.designation = nodeString(d.n);
            c.notAutomatic = lilv_port_has_property(plugin, port, notAutomatic);
            c.enumeration = lilv_port_has_property(plugin, port, enumeration);
            // lilv allocates a node for each limit it finds and leaves the others null; the caller
            // has to free them.
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            c.def = def != nullptr ? lilv_node_as_float(def) : 0.0f;
            c.min = min != nullptr ? lilv_node_as_float(min) : 0.0f;
            c.max = max != nullptr ? lilv_node_as_float(max) : 0.0f;
            lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);
            if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port))
            {
                LILV_FOREACH(scale_points, it, points)
                {
                    const LilvScalePoint* p = lilv_scale_points_get(points, it);
                    // The value and label nodes belong to the scale point collection, so they are
                    // copied here and released with it.
                    c.points.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(p)),
                                          nodeString(lilv_scale_point_get_label(p)));
                }
                lilv_scale_points_free(points);
                std::sort(c.points.begin(), c.points.end());
            }
            // Every control starts at its default, so a port that no state, preset or setting
            // mentions keeps it.
            controls.values[i] = c.def;
            controls.controls.push_back(c);
        }
        else
            throw std::runtime_error("port " + std::to_string(i) + " is neither audio nor control");
    }

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
    if (instance == nullptr)
        throw std::runtime_error("cannot instantiate " + args.uri);
    // From here on the plug-in reads and writes the slots in `values` directly. Later changes to a
    // setting are plain assignments, with no need to connect again.
    for (auto& c : controls.controls)
        lilv_instance_connect_port(instance, c.index, &controls[c]);

    // a saved state, then a preset, then single settings, each over the one before
    auto restore = [&](LilvState* state, const std::string& what)
    {
        if (state == nullptr)
            throw std::runtime_error("cannot read " + what);
        // Port values arrive through setFromState, and lilv passes the plug-in's own stored data
        // to the instance. This happens before activation. The lambda owns the state it is given
        // and frees it.
        lilv_state_restore(state, instance, ControlValues::setFromState, &controls, 0, features);
        lilv_state_free(state);
    };
    if (! args.state.empty())
    {
        std::string file = args.state;
        // A path that does not end in ".ttl" is taken as a directory written by --save-state,
        // which uses this same file name: "take1" becomes "take1/state.ttl".
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".ttl") != 0)
            file += "/state.ttl";
        restore(lilv_state_new_from_file(world, &map, nullptr, file.c_str()), "the state " + file);
    }
    if (! args.preset.empty())
    {
        const Preset* chosen = nullptr;
        char* end = nullptr;
        // The whole text must be a number to count as an index, so "2" picks the third preset,
        // counting from zero, while "2 Warm" can match just as a label. The loop runs to the end,
        // so if several presets match, the last one wins.
        const long index = std::strtol(args.preset.c_str(), &end, 10);
        for (size_t i = 0; i < programs.size(); ++i)
            if (programs[i].label == args.preset || (*end == '\0' && static_cast<long>(i) == index))
                chosen = &programs[i];
        if (chosen == nullptr)
            throw std::runtime_error("no preset " + args.preset);
        Node presetNode(lilv_new_uri(world, chosen->uri.c_str()));
        restore(lilv_state_new_from_world(world, &map, presetNode), "the preset " + chosen->uri);
    }
    for (const auto& [symbol, value] : args.sets)
    {
        Control* c = controls.find(symbol);
        if (c == nullptr || c->output)
            throw std::runtime_error("the plug-in has no control input " + symbol);
        // Settings are applied in command-line order, so a symbol given twice ends with its later
        // value.
        controls[*c] = value;
    }
    // the host's own bypass is the lv2:enabled port; an export runs free-wheeling
    if (Control* enabled = controls.designated(LV2_CORE_PREFIX "enabled"))
        controls[*enabled] = args.bypass ? 0.0f : 1.0f;
    // This comes after the settings, so --offline or its absence decides the port's value even if
    // a state, a preset or --set has changed it. The same holds for --bypass and the enabled port.
    if (Control* freeWheeling = controls.designated(LV2_CORE__freeWheeling))
        controls[*freeWheeling] = args.offline ? 1.0f : 0.0f;
    Control* latency = controls.designated(LV2_CORE__latency);
    // Reads the slot anew at each call, because the plug-in may update its latency port whenever
    // it runs. -1 means that it has no such port.
    auto latencyNow = [&] { return latency != nullptr ? static_cast<int>(controls[*latency]) : -1; };

    const size_t inChannels = audioIn.size(), outChannels = audioOut.size();
    // Each buffer holds a full block and starts as silence. The plug-in keeps the data pointers,
    // so the buffers must not be resized while the instance lives.
    std::vector<std::vector<float>> inBuf(inChannels, std::vector<float>(static_cast<size_t>(block)));
    std::vector<std::vector<float>> outBuf(outChannels, std::vector<float>(static_cast<size_t>(block)));
    for (size_t c = 0; c < inChannels; ++c)
        lilv_instance_connect_port(instance, audioIn[c], inBuf[c].data());
    for (size_t c = 0; c < outChannels; ++c)
        lilv_instance_connect_port(instance, audioOut[c], outBuf[c].data());

    lilv_instance_activate(instance);

    if (args.info)
    {
        // One block of silence gives the plug-in the chance to fill its output ports; before a
        // run, the latency slot would still hold the default from the Turtle.
        lilv_instance_run(instance, static_cast<uint32_t>(block));
        LilvNode* name = lilv_plugin_get_name(plugin);
        std::printf("plugin: %s <%s>\n", nodeString(name).c_str(), args.uri.c_str());
        lilv_node_free(name);
        const Node maker(lilv_plugin_get_author_name(plugin)), email(lilv_plugin_get_author_email(plugin));
        std::printf("maker: %s <%s>\n", nodeString(maker.n).c_str(), nodeString(email.n).c_str());
        std::printf("audio: %zu in, %zu out\n", inChannels, outChannels);
        std::printf("latency: %d\n", latencyNow());
        std::printf("controls: %zu\n", controls.controls.size());
        for (const auto& c : controls.controls)
        {
            std::printf("  %u %s %s \"%s\"", c.index, c.output ? "out" : "in", c.symbol.c_str(), c.name.c_str());
            if (! c.output)
                std::printf(" min %g max %g default %g", double(c.min), double(c.max), double(c.def));
            if (! c.designation.empty())
                std::printf(" designation <%s>", c.designation.c_str());
            if (c.enumeration)
                std::printf(" enumeration");
            if (c.notAutomatic)
                std::printf(" not-automatic");
            for (const auto& [value, text] : c.points)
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
        // The output gets exactly as many samples as the input. The latency is reported, not
        // trimmed, so the plug-in's delay stays in the file.
        output.channels.assign(outChannels, std::vector<float>(length));
        double runSeconds = 0.0; // the plug-in's own work on this thread: its run() calls
        for (size_t start = 0; start < length; start += static_cast<size_t>(block))
        {
            // The last block may be shorter: 1200 samples in blocks of 512 run as 512, 512 and
            // 176. An empty input makes no run() call.
            const size_t n = std::min(static_cast<size_t>(block), length - start);
            for (size_t c = 0; c < inChannels; ++c)
            {
                // A plug-in input beyond the file's channels gets the last channel again; file
                // channels beyond the plug-in's inputs are not used.
                const auto& source = input.channels[std::min(c, input.channels.size() - 1)]; // mono feeds both
                std::copy(source.begin() + static_cast<long>(start), source.begin() + static_cast<long>(start + n), inBuf[c].begin());
            }
            // The clock is read right around run(), so the copying between buffers is not counted.
            const double before = threadCpuSeconds();
            lilv_instance_run(instance, static_cast<uint32_t>(n));
            runSeconds += threadCpuSeconds() - before;
            for (size_t c = 0; c < outChannels; ++c)
                std::copy(outBuf[c].begin(), outBuf[c].begin() + static_cast<long>(n), output.channels[c].begin() + static_cast<long>(start));
        }
        orva::wav::write(args.out, output);
        std::printf("%s: %zu samples at %g Hz, latency %d, %.3f CPU s in run()\n", args.out.c_str(), length, rate, latencyNow(),
                    runSeconds);
        std::printf("%s\n", controlLine(controls).c_str());
    }

    // Saving comes after the run, so the state holds what the plug-in has after processing. It
    // also works together with --info.
    if (! args.saveState.empty())
    {
        // as a host saves a project: the control ports' values and the plug-in's own state
        LilvState* state = lilv_state_new_from_instance(plugin, instance, &map, nullptr, nullptr, nullptr, args.saveState.c_str(),
                                                        ControlValues::getForState, &controls, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        // A state that could not be created counts as a failure too, and is never passed to the
        // save call. The state is freed before the error is thrown.
        const int failed = state == nullptr ? 1 : lilv_state_save(world, &map, &unmap, state, nullptr, args.saveState.c_str(), "state.ttl");
        lilv_state_free(state);
        if (failed != 0)
            throw std::runtime_error("cannot save the state into " + args.saveState);
    }

    lilv_instance_deactivate(instance);
    // The instance is freed by hand here, ahead of the world, which goes when `owner` leaves the
    // scope.
    lilv_instance_free(instance);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Usage errors from parse() and failures from run() both end here, as one line on stderr and
    // exit status 1, so a script can tell them from a finished render.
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
