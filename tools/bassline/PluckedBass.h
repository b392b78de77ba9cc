#pragma once

// A plucked electric bass as it sounds recorded straight into a high-impedance input: a plucked
// string (Karplus-Strong loop with a fractional-delay tuner), the pluck position's comb, the
// finger's soft attack, and the fingers muting each note before the next. The demo's bass line
// (orva-bassline) and the speed benchmarks play the same notes through it.

#include <algorithm>
#include <cmath>
#include <vector>

#include <juce_core/juce_core.h>

namespace orva::bassline
{
constexpr double kTempo = 96.0;      // beats per minute
constexpr double kLeadIn = 0.25;     // s of silence before the first note
constexpr double kRingOut = 1.0;     // s after the last note starts its release
constexpr double kPeakDb = -6.0;     // dBFS of the rendered line
constexpr juce::int64 kSeed = 1960;  // the demo's take

struct Note
{
    int midi;       // 28 = E1 (41.2 Hz) ... 45 = A2 (110 Hz)
    double beats;   // length
    double velocity;
};

// Two bars of root-fifth-octave walking line and a fill, in E.
inline constexpr Note kLine[] = {
    { 28, 1.0, 1.0 },  { 28, 0.5, 0.7 }, { 35, 0.5, 0.8 }, { 40, 1.0, 0.9 }, { 38, 1.0, 0.8 },
    { 33, 1.0, 1.0 },  { 33, 0.5, 0.7 }, { 40, 0.5, 0.8 }, { 45, 1.0, 0.9 }, { 43, 1.0, 0.8 },
    { 31, 1.0, 1.0 },  { 35, 1.0, 0.8 }, { 36, 1.0, 0.85 }, { 37, 1.0, 0.9 },
    { 28, 0.75, 1.0 }, { 28, 0.25, 0.6 }, { 31, 0.5, 0.8 }, { 33, 0.5, 0.8 }, { 35, 1.0, 0.9 }, { 28, 2.0, 1.0 },
};

inline double frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// One plucked note of `length` samples at `rate`, muted from sample `mute` on: Karplus-Strong with a
// two-point averaging loop filter, a first-order allpass for the fractional part of the period, and
// a loop gain set for the note's decay time.
inline std::vector<double> pluck(double rate, double f, double velocity, int length, int mute, juce::Random& random)
{
    const double period = rate / f;
    const int delay = static_cast<int>(std::floor(period - 0.5)); // the averager adds half a sample
    const double frac = period - 0.5 - delay;
    const double allpass = (1.0 - frac) / (1.0 + frac);
    const double t60 = 4.0 - 1.5 * (f - 41.0) / 70.0;      // low strings ring longer
    const double loopGain = std::pow(10.0, -3.0 / (t60 * f)); // -60 dB after t60 seconds

    // excitation: a soft finger pluck, low-passed noise shaped by the pluck position (1/5 of the string)
    std::vector<double> line(static_cast<size_t>(delay + 1), 0.0);
    double lp = 0.0;
    std::vector<double> burst(static_cast<size_t>(delay));
    for (auto& b : burst)
    {
        lp += 0.25 * ((random.nextDouble() * 2.0 - 1.0) - lp);
        b = lp;
    }
    const int comb = std::max(1, delay / 5);
    for (int i = 0; i < delay; ++i)
        line[static_cast<size_t>(i)]
            = velocity * (burst[static_cast<size_t>(i)] - (i >= comb ? burst[static_cast<size_t>(i - comb)] : 0.0));

    std::vector<double> out(static_cast<size_t>(std::max(0, length)), 0.0);
    int pos = 0;
    double prev = 0.0, apState = 0.0, dcX = 0.0, dcY = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double current = line[static_cast<size_t>(pos)];
        const double averaged = 0.5 * (current + prev);
        prev = current;
        // fractional delay: y = a x + x1 - a y1
        const double tuned = allpass * averaged + apState;
        apState = averaged - allpass * tuned;
        // the fingers mute the string over the last 40 ms
        const double damping = n < mute ? 1.0 : std::max(0.0, 1.0 - (n - mute) / (0.04 * rate));
        line[static_cast<size_t>(pos)] = tuned * loopGain * (0.6 + 0.4 * damping) * (damping > 0.0 ? 1.0 : 0.0);
        pos = (pos + 1) % static_cast<int>(line.size());

        // no DC from the loop into the recording
        dcY = current - dcX + 0.9995 * dcY;
        dcX = current;
        out[static_cast<size_t>(n)] = dcY * damping;
    }
    return out;
}

// The whole line at `rate`, one take per seed (the excitation noise differs), peaking at kPeakDb.
inline std::vector<double> render(double rate, juce::int64 seed = kSeed)
{
    const double beat = 60.0 / kTempo;
    double totalBeats = 0.0;
    for (const auto& note : kLine)
        totalBeats += note.beats;
    const int length = static_cast<int>((totalBeats * beat + kRingOut) * rate);

    std::vector<double> mix(static_cast<size_t>(length), 0.0);
    juce::Random random(seed);
    double start = kLeadIn * rate;
    for (const auto& note : kLine)
    {
        const int duration = static_cast<int>(note.beats * beat * rate);
        const int ring = std::min(length - static_cast<int>(start), duration + static_cast<int>(0.05 * rate));
        const auto tone = pluck(rate, frequency(note.midi), note.velocity, ring,
                                duration - static_cast<int>(0.04 * rate), random);
        for (int i = 0; i < ring; ++i)
            mix[static_cast<size_t>(start) + static_cast<size_t>(i)] += tone[static_cast<size_t>(i)];
        start += duration;
    }

    double peak = 0.0;
    for (const double x : mix)
        peak = std::max(peak, std::abs(x));
    const double gain = peak > 0.0 ? std::pow(10.0, kPeakDb / 20.0) / peak : 0.0;
    for (double& x : mix)
        x *= gain;
    return mix;
}
} // namespace orva::bassline
