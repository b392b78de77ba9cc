// The demo's sources: the plucked bass sounds like a bass (its spectrum, decay and tuning), every
// source is repeatable at -6 dBFS, and each LINE program gets the source it is made for.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "bassline/BandEnergy.h"
#include "bassline/LineSources.h"
#include "bassline/PluckedBass.h"

namespace
{
using namespace orva::bassline;

// Level in dB of the component at `hz` in x[start, start + length), Hann-windowed.
double levelDb(const std::vector<double>& x, double start, double seconds, double hz, double rate)
{
    const int from = static_cast<int>(start * rate), length = static_cast<int>(seconds * rate);
    double re = 0.0, im = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / length);
        const double phase = 2.0 * std::numbers::pi * hz * n / rate;
        re += window * x[static_cast<size_t>(from + n)] * std::cos(phase);
        im -= window * x[static_cast<size_t>(from + n)] * std::sin(phase);
    }
    return 10.0 * std::log10(re * re + im * im + 1e-300);
}

// The frequency of the strongest component within `spread` (relative) of `near`, by golden section.
double peakHz(const std::vector<double>& x, double start, double seconds, double near, double spread, double rate)
{
    double a = near * (1.0 - spread), b = near * (1.0 + spread);
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 30; ++i)
    {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (levelDb(x, start, seconds, c, rate) > levelDb(x, start, seconds, d, rate))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

std::vector<double> ringingNote(int midi, double rate, double seconds)
{
    juce::Random random(kSeed);
    const int length = static_cast<int>(seconds * rate);
    return pluck(rate, frequency(midi), 1.0, length, length, random);
}

TEST(PluckedBass, OpeningLowEAndWholeLineKeepTheSpectrumOfARealBass)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        const auto figures = measureLine(render(rate), rate);
        ASSERT_EQ(figures.size(), std::size(kStretches));
        for (const auto& m : figures)
            EXPECT_TRUE(m.holds) << rate << " Hz, " << m.stretch->name << ": " << 100.0 * m.shares.below
                                 << " % below 250 Hz, " << 100.0 * m.shares.above << " % above 1 kHz";
    }
}

TEST(PluckedBass, LowEFundamentalRingsForSecondsAndItsPartialsNear1kHzForTenthsOfASecond)
{
    const double rate = 48000.0;
    const auto note = ringingNote(28, rate, 4.0);
    const double f0 = frequency(28);

    // T60 from the fall of the level between two frames
    const auto t60 = [&](double hz, double seconds, double t1, double t2)
    { return 60.0 * (t2 - t1) / (levelDb(note, t1, seconds, hz, rate) - levelDb(note, t2, seconds, hz, rate)); };

    const double fundamental = peakHz(note, 0.2, 1.0, f0, 0.02, rate);
    const double fundamentalT60 = t60(fundamental, 0.5, 0.5, 2.5);
    EXPECT_GT(fundamentalT60, 3.0);
    EXPECT_LT(fundamentalT60, 4.0);

    const int k = static_cast<int>(std::lround(1000.0 / f0));
    const double partial = peakHz(note, 0.05, 0.1, k * f0 * 1.01, 0.015, rate); // the stiff string runs sharp
    const double partialT60 = t60(partial, 0.1, 0.1, 0.3);
    EXPECT_GT(partialT60, 0.2) << partial << " Hz";
    EXPECT_LT(partialT60, 0.4) << partial << " Hz";

    // the stiffness stretches the upper partials, a few cents to a few tens of cents
    const double cents = 1200.0 * std::log2(partial / (k * fundamental));
    EXPECT_GT(cents, 5.0);
    EXPECT_LT(cents, 60.0);
}

TEST(PluckedBass, NotesAreInTune)
{
    for (const double rate : { 48000.0, 96000.0 })
        for (const int midi : { 28, 33, 38, 45 })
        {
            const auto note = ringingNote(midi, rate, 1.5);
            const double f0 = frequency(midi);
            const double cents = 1200.0 * std::log2(peakHz(note, 0.2, 1.0, f0, 0.02, rate) / f0);
            EXPECT_LT(std::abs(cents), 2.0) << "midi " << midi << " at " << rate << " Hz";
        }
}

TEST(DemoSources, EachIsAFewSecondsAtMinus6dBFSPeakAndTheSameOnEveryRun)
{
    for (const auto& source : kSources)
    {
        SCOPED_TRACE(source.name);
        const auto signal = source.render(48000.0);
        EXPECT_EQ(signal, source.render(48000.0));
        EXPECT_GE(signal.size(), 4u * 48000u);
        EXPECT_LE(signal.size(), 12u * 48000u);
        double peak = 0.0;
        for (const double x : signal)
        {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::abs(x));
        }
        EXPECT_NEAR(20.0 * std::log10(peak), -6.0, 1e-9);
    }
}

TEST(DemoSources, BassLineTakesDiffer)
{
    const auto take1 = render(48000.0, kSeed), take2 = render(48000.0, kSeed + 1);
    ASSERT_EQ(take1.size(), take2.size());
    EXPECT_NE(take1, take2);
}

// Where each source's energy lies: catches a voice gone silent or a filter that stays shut or open.
TEST(DemoSources, EachSourceHasItsEnergyWhereItsInstrumentHasIt)
{
    struct Expected
    {
        const char* source;
        double belowMin, belowMax, aboveMin, aboveMax; // fractions below 250 Hz and above 1 kHz
    };
    constexpr Expected kExpected[] = {
        { "synth-bass", 0.5, 0.9, 0.01, 0.1 },  // the filter opens on every note and closes again
        { "808", 0.99, 1.0, 0.0, 0.001 },       // a sine in the sub
        { "kick", 0.95, 1.0, 0.0005, 0.02 },    // the head, and the beater's click
        { "drum-bus", 0.7, 0.97, 0.015, 0.2 },  // the kick under the snare's wires and the hats
    };
    for (const auto& e : kExpected)
    {
        const auto* source = findSource(e.source);
        ASSERT_NE(source, nullptr) << e.source;
        const auto signal = source->render(48000.0);
        const auto shares = bandShares(signal.data(), static_cast<int>(signal.size()), 48000.0);
        EXPECT_GE(shares.below, e.belowMin) << e.source;
        EXPECT_LE(shares.below, e.belowMax) << e.source;
        EXPECT_GE(shares.above, e.aboveMin) << e.source;
        EXPECT_LE(shares.above, e.aboveMax) << e.source;
    }
}

// The 808 and the kick start high and drop: their first hit's pitch, from its rising zero crossings,
// is well above where it settles.
TEST(DemoSources, EightOhEightAndKickDropInPitch)
{
    for (const char* name : { "808", "kick" })
    {
        const auto signal = findSource(name)->render(48000.0);
        const auto pitch = [&](double from, double to)
        {
            std::vector<size_t> rising;
            for (auto i = static_cast<size_t>(from * 48000.0); i < static_cast<size_t>(to * 48000.0); ++i)
                if (signal[i] < 0.0 && signal[i + 1] >= 0.0)
                    rising.push_back(i);
            return rising.size() < 2 ? 0.0 : (rising.size() - 1) * 48000.0 / static_cast<double>(rising.back() - rising.front());
        };
        const double early = pitch(0.003, 0.05), settled = pitch(0.2, 0.4);
        EXPECT_GT(settled, 30.0) << name;
        EXPECT_GT(early, 1.3 * settled) << name;
    }
}

TEST(DemoSources, PassiveProgramsPlayTheBassLineAndEachLineProgramASourceOfItsOwn)
{
    std::set<std::string> lineSources;
    for (const auto& program : tolvane::kFactoryPresets)
    {
        const auto* source = sourceFor(program);
        ASSERT_NE(source, nullptr) << program.name;
        if (program.source == 0)
            EXPECT_STREQ(source->name, "bassline") << program.name;
        else
        {
            EXPECT_STRNE(source->name, "bassline") << program.name;
            EXPECT_TRUE(lineSources.insert(source->name).second) << program.name << " shares " << source->name;
        }
    }
    EXPECT_EQ(lineSources.size() + 1, std::size(kSources)); // every source is heard
}
} // namespace
