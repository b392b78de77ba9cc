#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "bassline/PluckedBass.h"
#include "circuits/Channel.h"
#include "processor/ParameterIDs.h"
#include "support/ProcessorHarness.h"

// The box in its fast arithmetic against the same box in the reference arithmetic (the C library's
// functions, the tightest stop tests, never resting on silence): the whole plug-in, stereo and mono,
// on the signals it is built for, in every quality and at the common host rates. The fast box may
// differ from the reference by at most 1e-5 of full scale (-100 dBFS) anywhere, and the harmonics it
// makes of a 55 Hz note by at most 0.1 dB. The fast box runs the lane build the processor chooses:
// the wide one where the processor has AVX2 and FMA; CI runs this suite a second time with
// ORVA_LANES=baseline.

using orva::test::ProcessorHarness;
namespace ids = tolvane::ids;

namespace
{
constexpr double kBound = 1.0e-5;     // of full scale
constexpr double kHarmonicDb = 0.1;   // dB
constexpr double kPlotFloorDb = -140; // the harmonics plot shows nothing below this

using Stereo = std::vector<std::vector<float>>;

// the demo's bass line, two takes for the two channels
Stereo bassLine(double rate)
{
    Stereo takes;
    for (const juce::int64 seed : { orva::bassline::kSeed, orva::bassline::kSeed + 1 })
    {
        const auto line = orva::bassline::render(rate, seed);
        takes.emplace_back(line.begin(), line.end());
    }
    return takes;
}

// 20 Hz to 20 kHz in 4 s at -20 dBFS, exponentially; the right channel a quarter second behind
Stereo sweep(double rate)
{
    const double seconds = 4.0, f0 = 20.0, f1 = 20000.0, level = 0.1;
    const double k = std::log(f1 / f0);
    const auto length = static_cast<size_t>(seconds * rate);
    Stereo x(2, std::vector<float>(length));
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < length; ++n)
        {
            const double t = std::max(0.0, static_cast<double>(n) / rate - 0.25 * static_cast<double>(c));
            const double phase = 2.0 * std::numbers::pi * f0 * seconds / k * (std::exp(k * t / seconds) - 1.0);
            x[c][n] = static_cast<float>(level * std::sin(phase));
        }
    return x;
}

// a loud low note: 40 Hz at -1 dBFS for two seconds, the right channel a little quieter
Stereo loudSine(double rate)
{
    const auto length = static_cast<size_t>(2.0 * rate);
    Stereo x(2, std::vector<float>(length));
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < length; ++n)
            x[c][n] = static_cast<float>((c == 0 ? 0.89 : 0.7)
                                         * std::sin(2.0 * std::numbers::pi * 40.0 * static_cast<double>(n) / rate));
    return x;
}

struct Mode
{
    const char* name;
    float mod, quality;
};
// MOD off (in ECO, where only the heard source circuit runs), and MOD in both qualities; MOD off in
// ULTRA (both source circuits running) is the same circuits' arithmetic, checked at 48 kHz.
constexpr Mode kModes[] = { { "STOCK", 0.0f, 0.0f }, { "MOD ECO", 1.0f, 0.0f }, { "MOD ULTRA", 1.0f, 1.0f } };
constexpr Mode kStockUltra { "STOCK ULTRA", 0.0f, 1.0f };

Stereo render(bool exact, double rate, const Mode& mode, float drive, const Stereo& input)
{
    ProcessorHarness h(static_cast<int>(input.size()));
    h.processor->setExactSolvers(exact);
    h.set(ids::drive, drive);
    h.set(ids::mod, mode.mod);
    h.set(ids::quality, mode.quality);
    h.prepare(rate, 512);
    return h.render(input, 512);
}

double worstDifference(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t n = 0; n < a[c].size(); ++n)
            worst = std::max(worst, static_cast<double>(std::abs(a[c][n] - b[c][n])));
    return worst;
}

// One case of the table: a signal at a host rate, in every mode. Each case is a test of its own, so
// ctest spreads the table over the cores.
struct Case
{
    const char* name; // as gtest names the case
    const char* signal;
    float drive;
    Stereo (*make)(double);
    double rate;
};

std::vector<Case> cases()
{
    const Case signals[] = { { "BassLineDrive0", "bass line", 0.0f, bassLine, 0.0 },
                             { "BassLineDrive5", "bass line", 5.0f, bassLine, 0.0 },
                             { "BassLineDrive10", "bass line", 10.0f, bassLine, 0.0 },
                             { "SweepDrive5", "sweep", 5.0f, sweep, 0.0 },
                             { "Loud40HzDrive10", "loud 40 Hz", 10.0f, loudSine, 0.0 } };
    std::vector<Case> table;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (Case c : signals)
        {
            c.rate = rate;
            table.push_back(c);
        }
    return table;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.signal << ", drive " << c.drive << ", " << c.rate << " Hz";
}

class Signal : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P(Signal, StayWithinMinus100dBFSOfTheReference)
{
    const Case& c = GetParam();
    const auto input = c.make(c.rate);
    std::vector<Mode> modes(std::begin(kModes), std::end(kModes));
    if (c.rate == 48000.0)
        modes.push_back(kStockUltra);

    double overall = 0.0;
    for (const auto& mode : modes)
    {
        const double worst =
            worstDifference(render(false, c.rate, mode, c.drive, input), render(true, c.rate, mode, c.drive, input));
        EXPECT_LE(worst, kBound) << mode.name;
        overall = std::max(overall, worst);

        // a mono track: its one channel fills the lanes with its own circuits
        if (c.drive == 5.0f)
        {
            const Stereo mono { input[0] };
            const double worstMono =
                worstDifference(render(false, c.rate, mode, c.drive, mono), render(true, c.rate, mode, c.drive, mono));
            EXPECT_LE(worstMono, kBound) << "mono, " << mode.name;
            overall = std::max(overall, worstMono);
        }
    }
    ProcessorHarness probe;
    probe.prepare(c.rate, 512);
    std::printf("%s, drive %g, %g Hz, lane build %s: largest difference from the reference %.3g of full "
                "scale (%.1f dBFS)\n",
                c.signal, static_cast<double>(c.drive), c.rate,
                probe.processor->getChannel(0).runsWideLanes() ? "wide (AVX2, FMA)" : "baseline", overall,
                20.0 * std::log10(std::max(overall, 1e-30)));
}

INSTANTIATE_TEST_SUITE_P(FastSolvers, Signal, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name) + "At" + std::to_string(static_cast<int>(info.param.rate)); });

namespace
{
// one channel at the 96 kHz channel rate of a 48 kHz host, ULTRA, PASSIVE, as the harmonics plot
// renders it: a 55 Hz note at -12 dBFS for two seconds
std::vector<double> channelNote(bool exact, bool mod, double drive)
{
    constexpr double rate = 96000.0;
    auto ch = std::make_unique<tolvane::Channel>();
    tolvane::Channel::Preparation preparation { rate, true, exact };
    preparation.settings.mod = mod;
    preparation.settings.drive = drive / 10.0;
    ch->prepare(preparation);
    std::vector<double> y(static_cast<size_t>(2.0 * rate));
    for (size_t n = 0; n < y.size(); ++n)
        y[n] = ch->processSample(0.25 * std::sin(2.0 * std::numbers::pi * 55.0 * static_cast<double>(n) / rate));
    return y;
}

// level of harmonic k of 55 Hz over the second second, Hann-windowed, in dB re the fundamental
std::vector<double> harmonicsDb(const std::vector<double>& y)
{
    constexpr double rate = 96000.0;
    auto amplitude = [&](double f)
    {
        const size_t from = y.size() / 2;
        const double length = static_cast<double>(y.size() - from);
        std::complex<double> sum = 0.0;
        for (size_t n = from; n < y.size(); ++n)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / length);
            sum += w * y[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / rate);
        }
        return std::abs(sum);
    };
    const double fundamental = amplitude(55.0);
    std::vector<double> db;
    for (int k = 2; k <= 20; ++k)
        db.push_back(20.0 * std::log10(std::max(amplitude(55.0 * k) / fundamental, 1e-12)));
    return db;
}
} // namespace

TEST(FastSolvers, HarmonicsOfThe55HzNoteWithinATenthOfADecibel)
{
    double worst = 0.0;
    for (const bool mod : { false, true })
        for (const double drive : { 0.0, 5.0, 10.0 })
        {
            const auto fast = harmonicsDb(channelNote(false, mod, drive));
            const auto exact = harmonicsDb(channelNote(true, mod, drive));
            for (size_t k = 0; k < fast.size(); ++k)
            {
                if (std::max(fast[k], exact[k]) < kPlotFloorDb)
                    continue;
                EXPECT_NEAR(fast[k], exact[k], kHarmonicDb)
                    << (mod ? "MOD" : "STOCK") << ", drive " << drive << ", harmonic " << k + 2;
                worst = std::max(worst, std::abs(fast[k] - exact[k]));
            }
        }
    std::printf("largest harmonic difference: %.4f dB\n", worst);
}

TEST(FastSolvers, RestingThroughSilenceStaysWithinTheBound)
{
    // Silence, a note, silence long enough to rest, MOD switched on while at rest, a note, silence,
    // ULTRA switched on while at rest, a note with bypass on and off across it, silence. The fast
    // box rests in every long silence (and wakes for each note and switch) and stays within the
    // bound of the reference, which never rests.
    const double rate = 48000.0;
    const int block = 512;
    const auto line = orva::bassline::render(rate);
    Stereo input(2, std::vector<float>(static_cast<size_t>(10.0 * rate), 0.0f));
    const auto note = static_cast<size_t>(0.6 * rate);
    for (const double at : { 0.5, 3.5, 6.5 })
        for (size_t n = 0; n < note; ++n)
            for (size_t c = 0; c < 2; ++c)
                input[c][static_cast<size_t>(at * rate) + n]
                    = static_cast<float>((c == 0 ? 1.0 : 0.7) * line[n + static_cast<size_t>(0.25 * rate)]);

    auto at = [&](int start, double t) { return start <= t * rate && t * rate < start + block; };
    std::vector<bool> resting;
    auto render = [&](bool exact)
    {
        ProcessorHarness h;
        h.processor->setExactSolvers(exact);
        h.set(ids::mod, 0.0f);
        h.prepare(rate, block);
        return h.render(input, block, [&](int start)
                        {
                            if (at(start, 3.0))
                                h.set(ids::mod, 1.0f);
                            if (at(start, 6.0))
                                h.set(ids::quality, 1.0f);
                            if (at(start, 6.7))
                                h.set(ids::bypass, 1.0f);
                            if (at(start, 6.9))
                                h.set(ids::bypass, 0.0f);
                            if (! exact)
                                resting.push_back(h.processor->getChannel(0).isResting()
                                                  && h.processor->getChannel(1).isResting());
                        });
    };
    const auto fast = render(false);
    const auto exact = render(true);
    EXPECT_LE(worstDifference(fast, exact), kBound);

    auto restingAt = [&](double t) { return static_cast<bool>(resting[static_cast<size_t>(t * rate / block)]); };
    const std::pair<double, bool> expected[] = {
        { 0.2, true },  { 0.8, false },                 // at rest from the start, awake for the note
        { 2.9, true },  { 3.012, false }, { 3.3, true }, // at rest again; MOD fades in, at rest again
        { 3.8, false }, { 5.9, true },  { 6.012, false }, { 6.3, true }, // the note; the ULTRA switch
        { 6.8, false }, { 9.9, true },
    };
    for (const auto& [t, rests] : expected)
        EXPECT_EQ(restingAt(t), rests) << "at " << t << " s";
}
