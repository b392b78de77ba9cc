// orva-plotdata: measures the box's channel chain and writes the curves as CSV files, for the plots
// in docs/ (tools/plots/plot_box.py draws them).
//
//   orva-plotdata <output directory>
//
// Frequency responses are stepped low-level sines through one channel at drive 0, MOD off, at the
// 96 kHz channel rate of a 48 kHz host, in dB relative to the input. The core loop is the flux and
// magnetizing current of the PASSIVE transformer over one period of a loud low E.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "circuits/Channel.h"

namespace
{
constexpr double kRate = 96000.0;
constexpr double kLevel = 0.01; // -40 dBFS: the core stays linear

struct Settings
{
    bool line;
    tolvane::ChannelSetup setup;
    double drive;
};

std::unique_ptr<tolvane::Channel> makeChannel(const Settings& s)
{
    auto ch = std::make_unique<tolvane::Channel>();
    // ECO: one source circuit at a time is all a response needs
    ch->prepare({ kRate, true, false, { s.setup, s.line, true, false, s.drive } });
    return ch;
}

// gain in dB at f: least-squares fit of a sine, a cosine and an offset after the circuit settles
double gainDb(const Settings& s, double f)
{
    auto ch = makeChannel(s);
    const int settle = static_cast<int>(kRate * 0.5 + 20.0 * kRate / f);
    const int measure = static_cast<int>(std::lround(std::max(10.0, std::ceil(0.1 * f)) * kRate / f));
    double m[3][3] = {}, r[3] = {};
    for (int n = 0; n < settle + measure; ++n)
    {
        const double phase = 2.0 * std::numbers::pi * f * n / kRate;
        const double y = ch->processSample(kLevel * std::sin(phase));
        if (n < settle)
            continue;
        const double basis[3] = { std::sin(phase), std::cos(phase), 1.0 };
        for (int i = 0; i < 3; ++i)
        {
            r[i] += basis[i] * y;
            for (int k = 0; k < 3; ++k)
                m[i][k] += basis[i] * basis[k];
        }
    }
    auto det = [](const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double coef[2];
    for (int c = 0; c < 2; ++c)
    {
        double mc[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                mc[i][k] = k == c ? r[i] : m[i][k];
        coef[c] = det(mc) / det(m);
    }
    return 20.0 * std::log10(std::hypot(coef[0], coef[1]) / kLevel);
}

std::vector<double> frequencies()
{
    std::vector<double> f;
    for (int k = 0; k <= 72; ++k)
        f.push_back(10.0 * std::pow(2000.0, k / 72.0)); // 10 Hz to 20 kHz, 24 points per decade
    return f;
}

bool writeResponses(const std::filesystem::path& file, const std::vector<std::string>& names,
                    const std::vector<Settings>& settings)
{
    std::ofstream out(file);
    if (! out)
        return false;
    out << "frequency_hz";
    for (const auto& name : names)
        out << "," << name;
    out << "\n";
    for (const double f : frequencies())
    {
        out << f;
        for (const auto& s : settings)
            out << "," << gainDb(s, f);
        out << "\n";
        std::fprintf(stderr, ".");
    }
    std::fprintf(stderr, " %s\n", file.filename().c_str());
    return static_cast<bool>(out);
}

// flux and magnetizing current of the PASSIVE core over the last two periods of a sustained note
bool writeCoreLoop(const std::filesystem::path& file)
{
    std::ofstream out(file);
    if (! out)
        return false;
    constexpr double note = 41.2;     // Hz, low E
    constexpr double amplitude = 0.4; // a firm pluck, -8 dBFS
    const double drives[] = { 0.25, 0.5, 1.0 };
    out << "drive,time_s,flux_vs,current_a\n";
    for (const double drive : drives)
    {
        auto ch = makeChannel({ false, { 1, 0, 1 }, drive });
        const int length = static_cast<int>(1.5 * kRate);
        const int keep = static_cast<int>(2.0 * kRate / note);
        for (int n = 0; n < length; ++n)
        {
            ch->processSample(amplitude * std::sin(2.0 * std::numbers::pi * note * n / kRate));
            if (n >= length - keep)
            {
                const auto& core = ch->passive().core;
                out << drive * 10.0 << "," << n / kRate << "," << core.flux << "," << core.current() << "\n";
            }
        }
    }
    std::fprintf(stderr, "core loop: %s\n", file.filename().c_str());
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")
    {
        std::fprintf(stderr, "usage: orva-plotdata <output directory>\n"
                             "Measures the box's responses and core loop and writes them as CSV files.\n");
        return argc == 2 ? 0 : 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
    {
        std::fprintf(stderr, "orva-plotdata: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }

    using tolvane::ChannelSetup;
    const bool ok
        = writeResponses(dir / "response_line.csv", { "150 ohm", "600 ohm", "1.5k ohm" },
                         { { true, { 0, 0, 1 }, 0.0 }, { true, { 1, 0, 1 }, 0.0 }, { true, { 2, 0, 1 }, 0.0 } })
          && writeResponses(dir / "response_pickups.csv", { "Precision", "Jazz", "Passive Humbucker" },
                            { { false, { 1, 0, 1 }, 0.0 }, { false, { 1, 1, 1 }, 0.0 }, { false, { 1, 2, 1 }, 0.0 } })
          && writeResponses(dir / "response_cables.csv", { "Modern Short", "Modern Long", "Vintage Coiled" },
                            { { false, { 1, 0, 0 }, 0.0 }, { false, { 1, 0, 1 }, 0.0 }, { false, { 1, 0, 2 }, 0.0 } })
          && writeResponses(dir / "response_passive_loads.csv", { "150 ohm", "600 ohm", "1.5k ohm" },
                            { { false, { 0, 0, 1 }, 0.0 }, { false, { 1, 0, 1 }, 0.0 }, { false, { 2, 0, 1 }, 0.0 } })
          && writeCoreLoop(dir / "core_loop.csv");
    if (! ok)
    {
        std::fprintf(stderr, "orva-plotdata: cannot write into %s\n", dir.c_str());
        return 1;
    }
    std::fprintf(stderr, "orva-plotdata: 5 files in %s\n", dir.c_str());
    return 0;
}
