#pragma once

// The sources the LINE programs are made for, synthesized: a synth bass line (a saw through a resonant
// low-pass), an 808 line (sines that drop in pitch and ring long), a kick drum pattern and a drum-bus
// loop (kick, snare, hats). Each is two bars at the bass line's tempo, mono, peaking at -6 dBFS and the
// same on every run.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

#include "bassline/PluckedBass.h"
#include "processor/FactoryPresets.h"

namespace orva::bassline
{
constexpr int kStepsPerBeat = 4;   // the patterns count sixteenths
constexpr int kPatternSteps = 32;  // two bars of 4/4
constexpr double kSourceTail = 0.8; // s after the second bar, for the last notes to ring out

inline double stepSeconds() { return 60.0 / kTempo / kStepsPerBeat; }
inline int sourceLength(double rate) { return static_cast<int>((kPatternSteps * stepSeconds() + kSourceTail) * rate); }

// A state-variable filter in trapezoidal (zero-delay feedback) form: low-, band- and high-pass of one
// input, with a corner that may move every sample.
struct StateVariable
{
    struct Outputs
    {
        double low, band, high;
    };

    Outputs process(double x, double hz, double q, double rate)
    {
        const double g = std::tan(std::numbers::pi * std::min(hz, 0.45 * rate) / rate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1, a3 = g * a2;
        const double v3 = x - s2;
        const double v1 = a1 * s1 + a2 * v3;
        const double v2 = s2 + a2 * s1 + a3 * v3;
        s1 = 2.0 * v1 - s1;
        s2 = 2.0 * v2 - s2;
        return { v2, v1, x - k * v1 - v2 };
    }

    double s1 = 0.0, s2 = 0.0;
};

// ---- synth bass: one saw through a resonant low-pass whose corner falls after each note's start

struct SynthNote
{
    int midi;
    int steps;     // sixteenths
    double accent; // 0..1: how far the filter opens
};

// Two bars of a driving sixteenth line in E.
inline constexpr SynthNote kSynthLine[] = {
    { 28, 2, 1.0 }, { 28, 1, 0.4 }, { 40, 1, 0.7 }, { 28, 2, 0.5 }, { 31, 2, 0.8 },
    { 33, 2, 1.0 }, { 28, 1, 0.4 }, { 35, 1, 0.6 }, { 38, 2, 0.7 }, { 35, 2, 0.5 },
    { 28, 2, 1.0 }, { 28, 1, 0.4 }, { 40, 1, 0.7 }, { 28, 2, 0.5 }, { 31, 2, 0.8 },
    { 36, 2, 1.0 }, { 35, 2, 0.8 }, { 33, 2, 0.7 }, { 31, 1, 0.5 }, { 30, 1, 0.6 },
};

struct SynthPatch
{
    double cutoffRest;   // Hz, where the corner settles
    double cutoffOpen;   // Hz above the rest at a full accent
    double cutoffDecay;  // s, time constant of the corner's fall
    double resonance;    // Q of the low-pass
    double gate;         // fraction of the note held before the release
    double attack;       // s, time constant of the level's rise
    double release;      // s, and of its fall
};

inline constexpr SynthPatch kSynthPatch { 180.0, 2600.0, 0.09, 4.5, 0.85, 0.003, 0.025 };

// A naive saw minus its discontinuity, rounded over one sample on either side (polynomial band-limited
// step): the saw stays free of aliasing at these pitches.
inline double bandLimitedSaw(double phase, double increment)
{
    double saw = 2.0 * phase - 1.0;
    if (phase < increment)
    {
        const double t = phase / increment;
        saw -= t + t - t * t - 1.0;
    }
    else if (phase > 1.0 - increment)
    {
        const double t = (phase - 1.0) / increment;
        saw -= t * t + t + t + 1.0;
    }
    return saw;
}

inline std::vector<double> renderSynthBass(double rate)
{
    const auto& patch = kSynthPatch;
    std::vector<double> out(static_cast<size_t>(sourceLength(rate)), 0.0);
    StateVariable filter;
    double phase = 0.0, level = 0.0;
    int start = 0;
    for (size_t k = 0; k < std::size(kSynthLine); ++k)
    {
        // one oscillator, one level: each note takes over from the last; only the last one rings out
        const auto& note = kSynthLine[k];
        const int length = static_cast<int>(note.steps * stepSeconds() * rate);
        const int held = static_cast<int>(patch.gate * length);
        const int end = k + 1 == std::size(kSynthLine) ? static_cast<int>(out.size()) - start : length;
        const double increment = frequency(note.midi) / rate;
        for (int n = 0; n < end && start + n < static_cast<int>(out.size()); ++n)
        {
            const double t = n / rate;
            const double target = n < held ? 1.0 : 0.0;
            level += (target - level) * (1.0 - std::exp(-1.0 / ((target > level ? patch.attack : patch.release) * rate)));
            const double cutoff = patch.cutoffRest + note.accent * patch.cutoffOpen * std::exp(-t / patch.cutoffDecay);
            const double saw = bandLimitedSaw(phase, increment);
            phase += increment;
            phase -= std::floor(phase);
            out[static_cast<size_t>(start + n)] = level * filter.process(saw, cutoff, patch.resonance, rate).low;
        }
        start += length;
    }
    normalise(out, kPeakDb);
    return out;
}

// ---- 808: a sine that starts high and drops to its note, then rings with a long decay

struct SubNote
{
    int midi;  // 0: rest
    int steps;
};

inline constexpr SubNote kSubLine[] = {
    { 28, 6 }, { 28, 2 }, { 31, 4 }, { 0, 2 }, { 33, 2 },
    { 28, 6 }, { 28, 2 }, { 26, 4 }, { 31, 2 }, { 30, 2 },
};

struct SubPatch
{
    double dropSemitones; // the pitch starts this far above the note
    double dropTime;      // s, time constant of the fall
    double decay;         // s, time constant of the level
    double attack;        // s
    double choke;         // s: a new note fades the last one out over this
};

inline constexpr SubPatch kSubPatch { 12.0, 0.05, 0.9, 0.002, 0.01 };

inline std::vector<double> render808(double rate)
{
    const auto& patch = kSubPatch;
    std::vector<double> out(static_cast<size_t>(sourceLength(rate)), 0.0);
    int start = 0;
    for (size_t k = 0; k < std::size(kSubLine); ++k)
    {
        const auto& note = kSubLine[k];
        const int length = static_cast<int>(note.steps * stepSeconds() * rate);
        const bool last = k + 1 == std::size(kSubLine);
        if (note.midi != 0)
        {
            const double f0 = frequency(note.midi);
            const int end = last ? static_cast<int>(out.size()) - start : length;
            double phase = 0.0;
            for (int n = 0; n < end + static_cast<int>(patch.choke * rate) && start + n < static_cast<int>(out.size()); ++n)
            {
                const double t = n / rate;
                const double f = f0 * std::pow(2.0, patch.dropSemitones / 12.0 * std::exp(-t / patch.dropTime));
                const double choke = n < end ? 1.0 : 1.0 - (n - end) / (patch.choke * rate);
                const double level = std::min(1.0, t / patch.attack) * std::exp(-t / patch.decay) * choke;
                out[static_cast<size_t>(start + n)] += level * std::sin(2.0 * std::numbers::pi * phase);
                phase += f / rate;
                phase -= std::floor(phase);
            }
        }
        start += length;
    }
    normalise(out, kPeakDb);
    return out;
}

// ---- drums: kick, snare and hats, played from step patterns

// A kick drum: the head's tone sweeps down from `sweepFrom` to `tone`, and the beater's click.
struct KickPatch
{
    double tone, sweepFrom, sweepTime; // Hz, Hz, s
    double decay;                      // s, time constant of the level
    double click, clickDecay, clickHz; // level, s, high-pass corner of the beater's click
    double length;                     // s rendered per hit
};

// A snare: two head modes and the wires' noise.
struct SnarePatch
{
    double tone1, tone2, toneDecay;   // Hz, Hz, s
    double wires, wiresDecay, wiresHz; // level, s, band-pass centre
    double length;
};

// A hat: noise through a band-pass high up, closed or open.
struct HatPatch
{
    double hz, q, closedDecay, openDecay; // band centre, its Q, s, s
    double length;
};

inline constexpr KickPatch kKick { 50.0, 180.0, 0.03, 0.16, 0.6, 0.002, 2500.0, 0.8 };
inline constexpr SnarePatch kSnare { 185.0, 330.0, 0.07, 1.8, 0.12, 2000.0, 0.5 };
inline constexpr HatPatch kHat { 9000.0, 0.8, 0.03, 0.22, 0.5 };

// One character per sixteenth over two bars: 'X' accented, 'x' a normal hit, 'o' an open hat, '.' none.
struct DrumPattern
{
    const char* kick;
    const char* snare;
    const char* hat;
    double kickLevel, snareLevel, hatLevel;
};

inline constexpr DrumPattern kKickPattern {
    "X...x...X..x..x.X...x...X..x.xx.", "................................", "................................",
    1.0, 0.0, 0.0,
};
inline constexpr DrumPattern kDrumLoop {
    "X.....x...x.....X.....x.x.x.....", "....X.......X.......X.......X..x", "x.x.X.x.x.x.X.x.x.x.X.x.x.x.X.o.",
    1.0, 0.8, 0.25,
};

inline void addKick(std::vector<double>& out, int start, double velocity, double rate, juce::Random& random)
{
    const auto& k = kKick;
    StateVariable click;
    double phase = 0.0;
    for (int n = 0; n < static_cast<int>(k.length * rate) && start + n < static_cast<int>(out.size()); ++n)
    {
        const double t = n / rate;
        const double f = k.tone + (k.sweepFrom - k.tone) * std::exp(-t / k.sweepTime);
        const double body = std::min(1.0, t / 0.001) * std::exp(-t / k.decay) * std::sin(2.0 * std::numbers::pi * phase);
        const double beater = k.click * std::exp(-t / k.clickDecay)
                              * click.process(2.0 * random.nextDouble() - 1.0, k.clickHz, 0.7, rate).high;
        out[static_cast<size_t>(start + n)] += velocity * (body + beater);
        phase += f / rate;
        phase -= std::floor(phase);
    }
}

inline void addSnare(std::vector<double>& out, int start, double velocity, double rate, juce::Random& random)
{
    const auto& s = kSnare;
    StateVariable wires;
    for (int n = 0; n < static_cast<int>(s.length * rate) && start + n < static_cast<int>(out.size()); ++n)
    {
        const double t = n / rate;
        const double heads = std::exp(-t / s.toneDecay)
                             * (std::sin(2.0 * std::numbers::pi * s.tone1 * t) + 0.5 * std::sin(2.0 * std::numbers::pi * s.tone2 * t));
        const double noise = s.wires * std::exp(-t / s.wiresDecay)
                             * wires.process(2.0 * random.nextDouble() - 1.0, s.wiresHz, 0.4, rate).band;
        out[static_cast<size_t>(start + n)] += velocity * std::min(1.0, t / 0.0005) * (0.8 * heads + noise);
    }
}

inline void addHat(std::vector<double>& out, int start, double velocity, bool open, double rate, juce::Random& random)
{
    const auto& h = kHat;
    StateVariable filter;
    const double decay = open ? h.openDecay : h.closedDecay;
    for (int n = 0; n < static_cast<int>(h.length * rate) && start + n < static_cast<int>(out.size()); ++n)
    {
        const double t = n / rate;
        out[static_cast<size_t>(start + n)]
            += velocity * std::exp(-t / decay) * filter.process(2.0 * random.nextDouble() - 1.0, h.hz, h.q, rate).band;
    }
}

inline std::vector<double> renderDrums(const DrumPattern& pattern, double rate, juce::int64 seed)
{
    std::vector<double> out(static_cast<size_t>(sourceLength(rate)), 0.0);
    juce::Random random(seed);
    const auto velocity = [](char c) { return c == 'X' ? 1.0 : 0.75; };
    for (int step = 0; step < kPatternSteps; ++step)
    {
        const int start = static_cast<int>(step * stepSeconds() * rate);
        if (pattern.kick[step] != '.')
            addKick(out, start, pattern.kickLevel * velocity(pattern.kick[step]), rate, random);
        if (pattern.snare[step] != '.')
            addSnare(out, start, pattern.snareLevel * velocity(pattern.snare[step]), rate, random);
        if (pattern.hat[step] != '.')
            addHat(out, start, pattern.hatLevel * velocity(pattern.hat[step]), pattern.hat[step] == 'o', rate, random);
    }
    normalise(out, kPeakDb);
    return out;
}

// ---- the demo's sources, and which program plays which

struct Source
{
    const char* name; // the file stem in the demo folder and the name on the command line
    const char* what;
    std::vector<double> (*render)(double rate);
};

inline const Source kSources[] = {
    { "bassline", "plucked bass line, recorded straight into a high-impedance input", [](double rate) { return render(rate); } },
    { "synth-bass", "synth bass line: a saw through a resonant low-pass", renderSynthBass },
    { "808", "808 line: sines that drop in pitch and ring long", render808 },
    { "kick", "kick drum pattern", [](double rate) { return renderDrums(kKickPattern, rate, 808); } },
    { "drum-bus", "drum-bus loop: kick, snare and hats", [](double rate) { return renderDrums(kDrumLoop, rate, 909); } },
};

inline const Source* findSource(std::string_view name)
{
    for (const auto& source : kSources)
        if (name == source.name)
            return &source;
    return nullptr;
}

// The LINE programs by the source each one's name and description promise; every PASSIVE program
// plays the bass line.
struct LineProgramSource
{
    const char* program;
    const char* source;
};

inline constexpr LineProgramSource kLineProgramSources[] = {
    { "SYNTH WEIGHT", "synth-bass" },
    { "808 GLUE", "808" },
    { "KICK BODY", "kick" },
    { "DRUM BUS IRON", "drum-bus" },
};

// nullptr for a LINE program with no source of its own
inline const Source* sourceFor(const tolvane::FactoryPreset& program)
{
    if (program.source == 0)
        return findSource("bassline");
    for (const auto& entry : kLineProgramSources)
        if (std::strcmp(entry.program, program.name) == 0)
            return findSource(entry.source);
    return nullptr;
}
} // namespace orva::bassline
