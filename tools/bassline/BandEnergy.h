#pragma once

// How a bass's energy splits between the low end and the top: the fractions of a stretch's energy
// below 250 Hz and above 1 kHz, and the bounds a plucked bass recorded straight into a high-impedance
// input keeps on its opening low E and over the whole line.

#include <algorithm>
#include <cmath>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "bassline/PluckedBass.h"

namespace orva::bassline
{
constexpr double kLowBandHz = 250.0;   // the fundamental and the first harmonics of the low notes
constexpr double kHighBandHz = 1000.0; // the upper partials, the finger's click and the pickup's peak

struct BandShares
{
    double below; // fraction of the energy below kLowBandHz
    double above; // fraction above kHighBandHz
};

// The stretch's power spectrum as cut (no window: by Parseval the bins add up to the stretch's energy),
// zero-padded to a power of two. Both 0 for a silent stretch.
inline BandShares bandShares(const double* x, int length, double rate)
{
    int order = 1;
    while ((1 << order) < length)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> data(static_cast<size_t>(2 * size), 0.0f);
    std::transform(x, x + length, data.begin(), [](double v) { return static_cast<float>(v); });
    fft.performRealOnlyForwardTransform(data.data(), true);

    double total = 0.0, below = 0.0, above = 0.0;
    for (int bin = 0; bin <= size / 2; ++bin)
    {
        const double re = data[static_cast<size_t>(2 * bin)], im = data[static_cast<size_t>(2 * bin + 1)];
        // the bins between DC and Nyquist stand for their negative twins too
        const double energy = (bin == 0 || bin == size / 2 ? 1.0 : 2.0) * (re * re + im * im);
        const double f = bin * rate / size;
        total += energy;
        below += f < kLowBandHz ? energy : 0.0;
        above += f > kHighBandHz ? energy : 0.0;
    }
    return total > 0.0 ? BandShares { below / total, above / total } : BandShares { 0.0, 0.0 };
}

// One measured stretch of the line and the bound it keeps, if any.
struct Stretch
{
    const char* name;
    double from, to;     // s from the opening note's start; to < 0: to the opening note's end; whole: the file
    bool whole;
    enum Bound { none, belowAtLeast, aboveAtMost } bound;
    double limit;        // fraction
};

inline constexpr Stretch kStretches[] = {
    { "whole line", 0.0, 0.0, true, Stretch::belowAtLeast, 0.5 },
    { "opening low E, first 50 ms", 0.0, 0.05, false, Stretch::none, 0.0 },
    { "opening low E, first 100 ms", 0.0, 0.1, false, Stretch::belowAtLeast, 0.5 },
    { "opening low E, 50 ms to its end", 0.05, -1.0, false, Stretch::aboveAtMost, 0.1 },
    { "opening low E, 0.4 s to its end", 0.4, -1.0, false, Stretch::belowAtLeast, 0.8 },
};

struct Measured
{
    const Stretch* stretch;
    BandShares shares;
    bool holds;
};

// Measures a rendered bass line (mono, `rate`) stretch by stretch. Empty when the signal is shorter than
// the opening note.
inline std::vector<Measured> measureLine(const std::vector<double>& line, double rate)
{
    std::vector<Measured> figures;
    const auto at = [rate](double seconds) { return static_cast<int>(std::lround(seconds * rate)); };
    const int noteStart = at(openingNoteStart()), noteEnd = at(openingNoteEnd());
    if (static_cast<int>(line.size()) < noteEnd)
        return figures;
    for (const auto& stretch : kStretches)
    {
        const int from = stretch.whole ? 0 : noteStart + at(stretch.from);
        const int to = stretch.whole ? static_cast<int>(line.size()) : stretch.to < 0.0 ? noteEnd : noteStart + at(stretch.to);
        const auto shares = bandShares(line.data() + from, to - from, rate);
        const bool holds = stretch.bound == Stretch::belowAtLeast   ? shares.below >= stretch.limit
                           : stretch.bound == Stretch::aboveAtMost ? shares.above <= stretch.limit
                                                                    : true;
        figures.push_back({ &stretch, shares, holds });
    }
    return figures;
}
} // namespace orva::bassline
