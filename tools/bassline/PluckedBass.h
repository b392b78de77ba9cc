#pragma once

// A plucked electric bass as it sounds recorded straight into a high-impedance input.
//
// The string is a waveguide loop: a delay line closed by a loss filter whose decay time falls with
// frequency (the fundamental of the low E rings about 3.5 s, partials near 1 kHz about 0.3 s), two
// dispersion allpasses for the stiffness of the wound strings (upper partials a little sharp), and an
// allpass tuner for the fraction of a sample. A finger plucks a fifth of the string's length from the
// bridge and lets go softly; the magnetic pickup senses the string's velocity where it sits under the
// string; the fingers mute each note before the next. The recording is the pickup with its controls and
// cable into the 1 Mohm input: the divider that the box's PASSIVE source undoes.
//
// The demo's bass line (orva-bassline) and the speed benchmarks play the same notes through it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <juce_core/juce_core.h>

#include "circuits/InputUndoFilter.h"

namespace orva::bassline
{
constexpr double kTempo = 96.0;      // beats per minute
constexpr double kLeadIn = 0.25;     // s of silence before the first note
constexpr double kRingOut = 1.0;     // s added to the notes' length, lead-in included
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

// The string, the finger and the pickup. Values between the lowest and the highest note of the line
// are interpolated by frequency: the thick low strings ring longer and are stiffer.
struct StringSet
{
    double lowHz, highHz;        // E1 and A2, the line's range
    double decayLow, decayHigh;  // s: T60 of the fundamental at lowHz and at highHz
    double partialHz;            // Hz where the upper partials' decay is set
    double partialDecay;         // s: T60 there, on every string
    double stiffnessLow, stiffnessHigh; // inharmonicity B: partial k at k f0 sqrt(1 + B k^2)
    double stretchFromHz;        // the dispersion is matched at the partial nearest this
    double pluckPoint;           // the finger, as a fraction of the string's length from the bridge
    double pickupPoint;          // the pickup's centre under the E and A strings, likewise
    double fingerHz;             // corner of a soft finger's rounded release (second order)
    double fingerHzPerVelocity;  // a firmer pluck lets go sharper
    double pluckJitter;          // relative spread of the pluck point from note to note
    double velocityJitter;       // relative spread of the finger's strength
    double muteTime;             // s: the fingers damp a note over this before the next
    double mutedLoopGain;        // what is left of the loop gain at the end of the mute
};

inline constexpr StringSet kStrings {
    .lowHz = 41.2,
    .highHz = 110.0,
    .decayLow = 3.5,
    .decayHigh = 2.5,
    .partialHz = 1000.0,
    .partialDecay = 0.3,
    .stiffnessLow = 1.0e-4,
    .stiffnessHigh = 0.4e-4,
    .stretchFromHz = 500.0,
    .pluckPoint = 0.2,
    .pickupPoint = 0.18,
    .fingerHz = 1500.0,
    .fingerHzPerVelocity = 1000.0,
    .pluckJitter = 0.05,
    .velocityJitter = 0.04,
    .muteTime = 0.04,
    .mutedLoopGain = 0.6,
};

inline double frequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// Phase delay in samples of b0 / (1 - p z^-1) (the loss filter, b0 > 0) at w radians per sample.
inline double lossPhaseDelay(double p, double w)
{
    return std::arg(1.0 - p * std::polar(1.0, -w)) / w;
}

// Phase delay in samples of the first-order allpass (a + z^-1) / (1 + a z^-1) at w.
inline double allpassPhaseDelay(double a, double w)
{
    const auto z = std::polar(1.0, -w);
    return -std::arg((a + z) / (1.0 + a * z)) / w;
}

// The loop's loss filter g (1 - p) / (1 - p z^-1): its gain per round trip sets the decay time of each
// partial, T60(f) = -3 / (f0 log10 |H(f)|). Matched at the fundamental and at partialHz.
struct LossFilter
{
    double b0, pole;
};

inline LossFilter designLoss(double rate, double f0, double fundamentalDecay, double partialHz, double partialDecay)
{
    const double g0 = std::pow(10.0, -3.0 / (fundamentalDecay * f0));
    const double g1 = std::pow(10.0, -3.0 / (partialDecay * f0));
    const double c0 = 1.0 - std::cos(2.0 * std::numbers::pi * f0 / rate);
    const double c1 = 1.0 - std::cos(2.0 * std::numbers::pi * partialHz / rate);
    // |H|^2 = g^2 (1-p)^2 / ((1-p)^2 + 2 p (1 - cos w)); the ratio r2 of the two gains squared gives
    // (1 - r2) p^2 + (2 (c0 - r2 c1) - 2 (1 - r2)) p + (1 - r2) = 0, the root inside the unit circle
    const double r2 = (g1 / g0) * (g1 / g0);
    const double a = 1.0 - r2, b = 2.0 * (c0 - r2 * c1) - 2.0 * a;
    const double pole = (-b - std::sqrt(b * b - 4.0 * a * a)) / (2.0 * a);
    const double g = g0 * std::sqrt((1.0 - pole) * (1.0 - pole) + 2.0 * pole * c0) / (1.0 - pole);
    return { g * (1.0 - pole), pole };
}

// Coefficient of the two equal dispersion allpasses that delay the fundamental more than the partial
// nearest stretchFromHz by as much as a stiff string does (the loss filter's own spread counted), found
// by bisection; 0 (a plain unit delay) when the loss filter already spreads enough.
inline double designDispersion(double rate, double f0, double stiffness, double stretchFromHz, double lossPole)
{
    const double period = rate / f0;
    const double k = std::max(2.0, std::round(stretchFromHz / f0));
    const double w1 = 2.0 * std::numbers::pi * f0 / rate;
    const double wk = w1 * k * std::sqrt(1.0 + stiffness * k * k);
    const double wanted = period / std::sqrt(1.0 + stiffness) - period / std::sqrt(1.0 + stiffness * k * k)
                          - (lossPhaseDelay(lossPole, w1) - lossPhaseDelay(lossPole, wk));
    if (wanted <= 0.0)
        return 0.0;
    double low = -0.999, high = 0.0;
    for (int i = 0; i < 60; ++i)
    {
        const double a = 0.5 * (low + high);
        const double spread = 2.0 * (allpassPhaseDelay(a, w1) - allpassPhaseDelay(a, wk));
        (spread > wanted ? low : high) = a;
    }
    return 0.5 * (low + high);
}

// One period of the string's velocity at the pluck, as the finger lets go: a string pulled aside at
// pluckPoint has partials in sin(k pi pluckPoint) / k^2 of displacement, k times that of velocity; the
// finger's flesh rounds the corner (a second-order low-pass at fingerHz). Peaks at `strength`.
inline std::vector<double> fingerPluck(double rate, double f0, double strength, double pluckPoint, double fingerHz)
{
    const double period = rate / f0;
    const int partials = static_cast<int>(0.5 * rate / f0);
    std::vector<double> wave(static_cast<size_t>(std::ceil(period)), 0.0);
    for (int k = 1; k <= partials; ++k)
    {
        const double f = k * f0 / fingerHz;
        const double amplitude = std::sin(k * std::numbers::pi * pluckPoint) / k / std::sqrt(1.0 + f * f * f * f);
        // sin(k w n) by rotation: exact to rounding over one period
        const auto step = std::polar(1.0, 2.0 * std::numbers::pi * k / period);
        std::complex<double> phasor { 1.0, 0.0 };
        for (double& v : wave)
        {
            v += amplitude * phasor.imag();
            phasor *= step;
        }
    }
    double peak = 0.0;
    for (const double v : wave)
        peak = std::max(peak, std::abs(v));
    for (double& v : wave)
        v *= strength / peak;
    return wave;
}

// One plucked note of `length` samples at `rate`: the string's velocity under the pickup, muted from
// sample `mute` on. The pluck point and strength vary a little with `random`, as a player's do.
inline std::vector<double> pluck(double rate, double f0, double velocity, int length, int mute, juce::Random& random)
{
    const auto& s = kStrings;
    const double along = std::clamp((f0 - s.lowHz) / (s.highHz - s.lowHz), 0.0, 1.0);
    const double pluckPoint = s.pluckPoint * (1.0 + s.pluckJitter * (2.0 * random.nextDouble() - 1.0));
    const double strength = velocity * (1.0 + s.velocityJitter * (2.0 * random.nextDouble() - 1.0));

    const auto loss = designLoss(rate, f0, s.decayLow + along * (s.decayHigh - s.decayLow), s.partialHz, s.partialDecay);
    const double dispersion
        = designDispersion(rate, f0, s.stiffnessLow + along * (s.stiffnessHigh - s.stiffnessLow), s.stretchFromHz, loss.pole);

    // the delay line takes what the filters leave of the period; the tuner the last fraction of a sample
    const double period = rate / f0;
    const double w0 = 2.0 * std::numbers::pi * f0 / rate;
    const double rest = period - lossPhaseDelay(loss.pole, w0) - 2.0 * allpassPhaseDelay(dispersion, w0);
    const int delay = static_cast<int>(std::floor(rest - 0.5));
    const double frac = rest - delay; // 0.5 .. 1.5: the first-order tuner stays well behaved
    const double tuner = (1.0 - frac) / (1.0 + frac);

    const auto excitation = fingerPluck(rate, f0, strength, pluckPoint, s.fingerHz + s.fingerHzPerVelocity * velocity);

    // the pickup senses the sum of the waves passing under it: a comb with its notches at the partials
    // whose node sits over the pickup
    const double pickupDelay = s.pickupPoint * period;
    const int pickupWhole = static_cast<int>(pickupDelay);
    const double pickupFrac = pickupDelay - pickupWhole;

    std::vector<double> loop(static_cast<size_t>(delay), 0.0);
    std::vector<double> string(static_cast<size_t>(std::max(0, length)), 0.0);
    std::vector<double> out(string.size(), 0.0);
    int pos = 0;
    double lowpass = 0.0, tunerState = 0.0, dispersionState[2] = { 0.0, 0.0 };
    const double muteLength = s.muteTime * rate;
    for (int n = 0; n < length; ++n)
    {
        const auto i = static_cast<size_t>(n);
        // the finger's pluck enters the loop over the first period
        const double v = loop[static_cast<size_t>(pos)] + (i < excitation.size() ? excitation[i] : 0.0);
        string[i] = v;

        double x = lowpass = loss.b0 * v + loss.pole * lowpass;
        for (double& state : dispersionState)
        {
            const double y = dispersion * x + state;
            state = x - dispersion * y;
            x = y;
        }
        const double tuned = tuner * x + tunerState;
        tunerState = x - tuner * tuned;

        // the fingers settle on the string: the loop loses more each trip until the note is gone
        const double damping = n < mute ? 1.0 : std::max(0.0, 1.0 - (n - mute) / muteLength);
        loop[static_cast<size_t>(pos)] = damping > 0.0 ? tuned * (s.mutedLoopGain + (1.0 - s.mutedLoopGain) * damping) : 0.0;
        pos = (pos + 1) % delay;

        const double delayed = (n >= pickupWhole ? (1.0 - pickupFrac) * string[i - static_cast<size_t>(pickupWhole)] : 0.0)
                               + (n > pickupWhole ? pickupFrac * string[i - static_cast<size_t>(pickupWhole) - 1] : 0.0);
        out[i] = (v - delayed) * damping;
    }
    return out;
}

// The pickup's voltage as the recording input saw it: the Precision pickup with its controls fully up
// and the long modern cable into 1 Mohm (the box's default recorded bass and cable). This is the
// inverse of the box's input-undo filter, so PASSIVE turns it back into the pickup's own voltage.
inline void recordIntoHighImpedance(std::vector<double>& signal, double rate)
{
    const auto undo = tolvane::designInputUndo(tolvane::kPickups[0], tolvane::kCables[1], rate);
    // the undo filter's numerator is the recording divider's denominator, and the other way round
    const double scale = 1.0 / undo.b[0];
    double x[4] = {}, y[4] = {};
    for (double& sample : signal)
    {
        x[3] = x[2], x[2] = x[1], x[1] = x[0], x[0] = sample;
        y[3] = y[2], y[2] = y[1], y[1] = y[0];
        y[0] = scale * (undo.a[0] * x[0] + undo.a[1] * x[1] + undo.a[2] * x[2] + undo.a[3] * x[3]
                        - undo.b[1] * y[1] - undo.b[2] * y[2] - undo.b[3] * y[3]);
        sample = y[0];
    }
}

// Scales a signal so that its largest sample sits at `peakDb` dBFS.
inline void normalise(std::vector<double>& signal, double peakDb)
{
    double peak = 0.0;
    for (const double x : signal)
        peak = std::max(peak, std::abs(x));
    const double gain = peak > 0.0 ? std::pow(10.0, peakDb / 20.0) / peak : 0.0;
    for (double& x : signal)
        x *= gain;
}

// Where the opening note of the line lies, in seconds: from the lead-in to the second note.
inline double openingNoteStart() { return kLeadIn; }
inline double openingNoteEnd() { return kLeadIn + kLine[0].beats * 60.0 / kTempo; }

// The whole line at `rate`, one take per seed (the plucks vary), peaking at kPeakDb.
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
        const int mute = duration - static_cast<int>(kStrings.muteTime * rate);
        const int ring = std::min(length - static_cast<int>(start), duration + static_cast<int>(0.05 * rate));
        const auto tone = pluck(rate, frequency(note.midi), note.velocity, ring, mute, random);
        for (int i = 0; i < ring; ++i)
            mix[static_cast<size_t>(start) + static_cast<size_t>(i)] += tone[static_cast<size_t>(i)];
        start += duration;
    }

    recordIntoHighImpedance(mix, rate);
    // no DC from the loop into the recording
    double dcX = 0.0, dcY = 0.0;
    for (double& x : mix)
    {
        dcY = x - dcX + 0.9995 * dcY;
        dcX = x;
        x = dcY;
    }
    normalise(mix, kPeakDb);
    return mix;
}
} // namespace orva::bassline
