#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bassdi/HermiteCurve.h"
#include "bassdi/Lanes.h"
#include "bassdi/SharedTable.h"

// Look-up tables for the two transcendental functions of a triode's plate current: the softplus
// ln(1 + e^x) that rounds the grid's cut-off knee, and the fractional power u^(2 ex) of the
// three-halves-like law. Both are sampled on a fine grid together with their exact slopes and read
// back with cubic Hermite interpolation, so value and slope stay consistent for Newton's method.
// One set per exponent, built once under a lock and shared by every stage of every instance.

namespace bassdi
{
struct KorenTables
{
    static constexpr double softplusMin = -32.0;
    static constexpr double softplusStep = 0.02;
    static constexpr double softplusInvStep = 50.0;
    static constexpr int softplusCount = 3201;

    static constexpr double powerMin = 0.0;
    static constexpr double powerStep = 0.00125;
    static constexpr double powerInvStep = 800.0;
    static constexpr int powerCount = 4801;

    std::vector<double> softplus;   // ln(1 + e^x) at x = -32 + 0.02 i
    std::vector<double> logistic;   // 1 / (1 + e^-x), the slope of softplus
    std::vector<double> power;      // u^(2 ex) at u = 0.00125 j (the table is indexed by u = sqrt(E1))
    std::vector<double> powerSlope; // 2 ex u^(2 ex - 1)
    double exponent = 0.0;

    HermiteCurve softplusCurve;
    HermiteCurve powerCurve;

    // For the fast solver, Koren's law split the other way: E1^ex = (Vpk / kp)^ex softplus(knee)^ex,
    // so the plate voltage's power and the knee's power are two look-ups side by side instead of
    // the softplus, E1 and E1's power one after another.
    //
    // x^ex tabulated in x itself, 64 even steps per octave from 2^-47 to 2^9 (the plate voltage
    // stays under B+): the interval and the position in it come from x's bits alone, and the slope
    // is read from the interval's own cubic. Hermite cubics in steps of 1/64 of an octave follow the
    // power law to about 1e-10 of its value.
    static constexpr int kOctaveSteps = 64;
    static constexpr int kStepBits = 6; // log2 of kOctaveSteps
    static constexpr int kFirstOctave = -47;
    static constexpr int kOctaves = 56;
    static constexpr double kOctavesEnd = 512.0; // 2^(kFirstOctave + kOctaves)

    // softplus(x)^ex on the softplus grid, and its slope in x
    HermiteCurve kneeCurve;
    struct alignas(64) OctavePiece
    {
        double c0, c1, c2, c3; // P = c0 + c1 t + c2 t^2 + c3 t^3
        double d1, d2, d3;     // dP/dE1 = d1 + d2 t + d3 t^2
    };
    std::vector<OctavePiece> octavePieces;

    explicit KorenTables(double ex) : exponent(ex)
    {
        softplus.resize(softplusCount);
        logistic.resize(softplusCount);
        for (int i = 0; i < softplusCount; ++i)
        {
            const double x = softplusMin + softplusStep * i;
            softplus[i] = x <= 30.0 ? std::log1p(std::exp(x)) : x + std::log1p(std::exp(-x));
            logistic[i] = 1.0 / (1.0 + std::exp(-x));
        }
        softplusCurve = HermiteCurve(softplus, logistic, softplusMin, softplusStep, softplusInvStep);

        power.resize(powerCount);
        powerSlope.resize(powerCount);
        for (int j = 0; j < powerCount; ++j)
        {
            const double u = powerMin + powerStep * j;
            power[j] = j == 0 ? 0.0 : std::pow(u, 2.0 * ex);
            powerSlope[j] = j == 0 ? 0.0 : 2.0 * ex * std::pow(u, 2.0 * ex - 1.0);
        }
        powerCurve = HermiteCurve(power, powerSlope, powerMin, powerStep, powerInvStep);

        std::vector<double> bend(softplusCount), bendSlope(softplusCount);
        for (size_t i = 0; i < bend.size(); ++i)
        {
            bend[i] = std::pow(softplus[i], ex);
            bendSlope[i] = ex * std::pow(softplus[i], ex - 1.0) * logistic[i];
        }
        kneeCurve = HermiteCurve(bend, bendSlope, softplusMin, softplusStep, softplusInvStep);

        octavePieces.resize(static_cast<size_t>(kOctaves * kOctaveSteps));
        for (int o = 0; o < kOctaves; ++o)
            for (int j = 0; j < kOctaveSteps; ++j)
            {
                const double base = std::ldexp(1.0, kFirstOctave + o), h = base / kOctaveSteps;
                const double x0 = base + j * h, x1 = x0 + h;
                const double f0 = std::pow(x0, ex), f1 = std::pow(x1, ex);
                const double m0 = h * ex * std::pow(x0, ex - 1.0), m1 = h * ex * std::pow(x1, ex - 1.0);
                const double c2 = 3.0 * (f1 - f0) - 2.0 * m0 - m1, c3 = 2.0 * (f0 - f1) + m0 + m1;
                octavePieces[static_cast<size_t>(o * kOctaveSteps + j)] = { f0, m0, c2, c3, m0 / h, 2.0 * c2 / h, 3.0 * c3 / h };
            }
    }

    // The shared set for `ex` (see sharedTable).
    static const KorenTables* get(double ex) { return sharedTable<KorenTables>(ex); }
    bool isFor(double ex) const noexcept { return exponent == ex; }

    // ln(1 + e^x) and its slope for -32 < x < 32; u^(2 ex) and its derivative with respect to u
    // for 0 <= u < 6; softplus(x)^ex and its slope for -32 < x < 32. One circuit (V = double) or
    // two in lanes (V = Lanes), each lane read exactly as alone.
    template <typename V>
    [[gnu::always_inline]] void softplusAt(V x, V& value, V& slope) const noexcept
    {
        softplusCurve.at(x, value, slope);
    }

    template <typename V>
    [[gnu::always_inline]] void powerAt(V u, V& value, V& slope) const noexcept
    {
        powerCurve.at(u, value, slope);
    }

    template <typename V>
    [[gnu::always_inline]] void kneePowerAt(V x, V& value, V& slope) const noexcept
    {
        kneeCurve.at(x, value, slope);
    }

    // x^ex and its slope for 2^-47 <= x < 2^9, one circuit or two in lanes; outside, the end
    // pieces (the caller takes x beyond the table elsewhere)
    [[gnu::always_inline]] void octavePowerAt(double e1, double& value, double& slope) const noexcept
    {
        const auto bits = std::bit_cast<std::uint64_t>(e1);
        const OctavePiece& p = octavePieces[octaveIndex(bits)];
        const double t = positionInStep(bits);
        value = p.c0 + t * (p.c1 + t * (p.c2 + t * p.c3));
        slope = p.d1 + t * (p.d2 + t * p.d3);
    }

    [[gnu::always_inline]] void octavePowerAt(Lanes e1, Lanes& value, Lanes& slope) const noexcept
    {
        const auto bits = std::bit_cast<LaneBits>(e1);
        const OctavePiece& p = octavePieces[octaveIndex(static_cast<std::uint64_t>(bits[0]))];
        const OctavePiece& q = octavePieces[octaveIndex(static_cast<std::uint64_t>(bits[1]))];
        const Lanes t = std::bit_cast<Lanes>(((bits << kStepBits) & static_cast<long long>(kMantissa))
                                             | static_cast<long long>(kOne))
                        - 1.0;
        value = pack(p.c0, q.c0) + t * (pack(p.c1, q.c1) + t * (pack(p.c2, q.c2) + t * pack(p.c3, q.c3)));
        slope = pack(p.d1, q.d1) + t * (pack(p.d2, q.d2) + t * pack(p.d3, q.d3));
    }

    // The same with a table set per lane (one triode's in every lane, or different triodes side by
    // side), each lane read exactly as its set alone reads it.
    template <typename V, int N>
    [[gnu::always_inline]] static void octavePowerAt(const KorenTables* const (&sets)[N], V e1, V& value,
                                                     V& slope) noexcept
    {
        if constexpr (N == 1)
        {
            sets[0]->octavePowerAt(e1, value, slope);
        }
        else
        {
            using Bits = MaskOf<V>;
            const auto bits = std::bit_cast<Bits>(e1);
            V c0 {}, c1 {}, c2 {}, c3 {}, d1 {}, d2 {}, d3 {};
            for (int i = 0; i < N; ++i)
            {
                const OctavePiece& p = sets[i]->octavePieces[octaveIndex(static_cast<std::uint64_t>(bits[i]))];
                setLane(c0, i, p.c0);
                setLane(c1, i, p.c1);
                setLane(c2, i, p.c2);
                setLane(c3, i, p.c3);
                setLane(d1, i, p.d1);
                setLane(d2, i, p.d2);
                setLane(d3, i, p.d3);
            }
            const V t = std::bit_cast<V>(((bits << kStepBits) & static_cast<long long>(kMantissa))
                                         | static_cast<long long>(kOne))
                        - 1.0;
            value = c0 + t * (c1 + t * (c2 + t * c3));
            slope = d1 + t * (d2 + t * d3);
        }
    }

private:
    using LaneBits = long long __attribute__((vector_size(16)));
    static constexpr std::uint64_t kMantissa = 0x000FFFFFFFFFFFFFull;
    static constexpr std::uint64_t kOne = 0x3FF0000000000000ull; // the bits of 1.0
    static constexpr std::uint64_t kFirstStep = static_cast<std::uint64_t>(1023 + kFirstOctave) << kStepBits;

    // the step of the octave grid holding a positive E1, clamped to the table (a lane whose result
    // is thrown away may hold anything)
    static size_t octaveIndex(std::uint64_t bits) noexcept
    {
        const std::uint64_t step = bits >> (52 - kStepBits);
        const std::uint64_t last = static_cast<std::uint64_t>(kOctaves * kOctaveSteps - 1);
        return static_cast<size_t>(step < kFirstStep ? 0 : std::min(step - kFirstStep, last));
    }

    // where E1 lies within its step, 0 to 1: the mantissa bits below the step's, as a fraction
    static double positionInStep(std::uint64_t bits) noexcept
    {
        return std::bit_cast<double>(((bits << kStepBits) & kMantissa) | kOne) - 1.0;
    }

};
} // namespace bassdi
