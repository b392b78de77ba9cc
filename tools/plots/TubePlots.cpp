// orva-tube-plots: measures one channel of the box with and without the tube mod (the 96 kHz channel
// rate of a 48 kHz host, ULTRA, PASSIVE, 600 ohm, Precision, modern long cable) and prints two
// tables as CSV on stdout:
//   harmonics,<mode>,<drive>,<harmonic>,<dB re fundamental>  for a 55 Hz note at drive 0, 5 and 10
//   compression,<mode>,<drive>,<input dBFS>,<output dBFS>    output level against input level
// tools/plots/tube_plots.py turns them into the PNGs in docs/.

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "circuits/Channel.h"

namespace
{
constexpr double kRate = 96000.0;       // channel rate
constexpr double kNote = 55.0;          // Hz, A1
constexpr double kNoteLevel = 0.25;     // peak, -12 dBFS: a bass played firmly into the box
constexpr double kSeconds = 2.0;        // rendered per point
constexpr double kMeasureFrom = 1.0;    // s: the first second settles
constexpr int kHarmonics = 20;

struct Setting
{
    const char* mode;
    bool mod;
};
constexpr Setting kModes[] = { { "STOCK", false }, { "MOD", true } };

// Renders a sine through a freshly prepared channel, set up as the processor does it.
std::vector<double> render(bool mod, double drive, double frequency, double peak)
{
    auto ch = std::make_unique<tolvane::Channel>();
    tolvane::Channel::Preparation preparation { kRate, true };
    preparation.settings.mod = mod;
    preparation.settings.drive = drive / 10.0;
    ch->prepare(preparation);

    const int total = static_cast<int>(kSeconds * kRate);
    std::vector<double> out(static_cast<size_t>(total));
    for (int n = 0; n < total; ++n)
        out[static_cast<size_t>(n)] = ch->processSample(peak * std::sin(2.0 * std::numbers::pi * frequency * n / kRate));
    return out;
}

// Peak amplitude of the component at f over the measured second (a whole number of periods of
// every harmonic of 55 Hz), Hann-windowed.
double amplitudeAt(const std::vector<double>& y, double f)
{
    const auto from = static_cast<size_t>(kMeasureFrom * kRate);
    const double length = static_cast<double>(y.size() - from);
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (size_t n = from; n < y.size(); ++n)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n - from) / length);
        sum += w * y[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / kRate);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("usage: orva-tube-plots > tube.csv\n"
                    "Renders a 55 Hz note and a level sweep through one channel, STOCK and MOD, and prints\n"
                    "harmonic levels and the compression curve as CSV (see tools/plots/tube_plots.py).\n");
        return 0;
    }
    std::printf("table,mode,drive,x,y\n");
    int rendered = 0;
    for (const auto& mode : kModes)
        for (const double drive : { 0.0, 5.0, 10.0 })
        {
            const auto y = render(mode.mod, drive, kNote, kNoteLevel);
            const double fundamental = amplitudeAt(y, kNote);
            for (int k = 1; k <= kHarmonics; ++k)
                std::printf("harmonics,%s,%g,%d,%.3f\n", mode.mode, drive, k, db(amplitudeAt(y, k * kNote) / fundamental));
            std::fprintf(stderr, "\rrendered %d", ++rendered);
        }

    for (const auto& mode : kModes)
        for (const double drive : { 0.0, 5.0, 10.0 })
            for (double inDb = -48.0; inDb <= 6.01; inDb += 3.0)
            {
                const auto y = render(mode.mod, drive, 100.0, std::pow(10.0, inDb / 20.0));
                std::printf("compression,%s,%g,%g,%.3f\n", mode.mode, drive, inDb, db(amplitudeAt(y, 100.0)));
                std::fprintf(stderr, "\rrendered %d", ++rendered);
            }
    std::fprintf(stderr, "\rrendered %d measurements\n", rendered);
    return 0;
}
