#pragma once

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "bassdi/Lanes.h"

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

    // The same cubic Hermite pieces in power form, one per interval, for the look-up: on
    // [x_i, x_i+1] with t in [0, 1], value = c0 + c1 t + c2 t^2 + c3 t^3 where c0 = f_i,
    // c1 = m_i, c2 = 3 (f_i+1 - f_i) - 2 m_i - m_i+1, c3 = 2 (f_i - f_i+1) + m_i + m_i+1, with
    // m = step times the tabulated slope. One interval is one 32-byte record.
    struct alignas(32) Piece
    {
        double c0, c1, c2, c3;
    };
    std::vector<Piece> softplusPieces;
    std::vector<Piece> powerPieces;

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
        softplusPieces = pieces(softplus, logistic, softplusStep);

        power.resize(powerCount);
        powerSlope.resize(powerCount);
        for (int j = 0; j < powerCount; ++j)
        {
            const double u = powerMin + powerStep * j;
            power[j] = j == 0 ? 0.0 : std::pow(u, 2.0 * ex);
            powerSlope[j] = j == 0 ? 0.0 : 2.0 * ex * std::pow(u, 2.0 * ex - 1.0);
        }
        powerPieces = pieces(power, powerSlope, powerStep);
    }

    // The shared set for `ex`, built on first use. Sets are never removed, so the pointer stays
    // valid for the life of the process. Not for the audio thread: it locks and may allocate.
    static const KorenTables* get(double ex)
    {
        static std::mutex m;
        static std::vector<std::unique_ptr<KorenTables>> cache;

        const std::lock_guard<std::mutex> lock(m);
        for (const auto& set : cache)
            if (set->exponent == ex)
                return set.get();
        cache.push_back(std::make_unique<KorenTables>(ex));
        return cache.back().get();
    }

    // ln(1 + e^x) and its slope for -32 < x < 32
    void softplusAt(double x, double& value, double& slope) const noexcept
    {
        hermite(softplusPieces.data(), softplusCount, softplusMin, softplusInvStep, x, value, slope);
    }

    // u^(2 ex) and its derivative with respect to u, for 0 <= u < 6
    void powerAt(double u, double& value, double& slope) const noexcept
    {
        hermite(powerPieces.data(), powerCount, powerMin, powerInvStep, u, value, slope);
    }

    // the same look-ups for two circuits at once, each lane read exactly as above
    void softplusAt(Lanes x, Lanes& value, Lanes& slope) const noexcept
    {
        hermite(softplusPieces.data(), softplusCount, softplusMin, softplusInvStep, x, value, slope);
    }

    void powerAt(Lanes u, Lanes& value, Lanes& slope) const noexcept
    {
        hermite(powerPieces.data(), powerCount, powerMin, powerInvStep, u, value, slope);
    }

private:
    static std::vector<Piece> pieces(const std::vector<double>& f, const std::vector<double>& d, double step)
    {
        std::vector<Piece> result(f.size() - 1);
        for (size_t i = 0; i + 1 < f.size(); ++i)
        {
            const double m0 = step * d[i], m1 = step * d[i + 1];
            result[i] = { f[i], m0, 3.0 * (f[i + 1] - f[i]) - 2.0 * m0 - m1, 2.0 * (f[i] - f[i + 1]) + m0 + m1 };
        }
        return result;
    }

    // The interval holding `position`, clamped to the table. The clamp is done on the double: a lane
    // whose result is thrown away (a plate in cut-off beside one that conducts) may carry a NaN or a
    // position far beyond what an int holds, and only an in-range value may be converted.
    static int interval(double position, int count) noexcept
    {
        if (! (position > 0.0))
            return 0;
        if (position >= static_cast<double>(count - 2))
            return count - 2;
        return static_cast<int>(position);
    }

    // Cubic Hermite interpolation of value and slope at x; the interval index is clamped to the table.
    static void hermite(const Piece* table, int count, double min, double invStep, double x, double& value,
                        double& slope) noexcept
    {
        const double position = (x - min) * invStep;
        const int i = interval(position, count);
        const double t = position - i;
        const Piece& p = table[i];
        value = p.c0 + t * (p.c1 + t * (p.c2 + t * p.c3));
        slope = invStep * (p.c1 + t * (2.0 * p.c2 + t * (3.0 * p.c3)));
    }

    static void hermite(const Piece* table, int count, double min, double invStep, Lanes x, Lanes& value,
                        Lanes& slope) noexcept
    {
        const Lanes position = (x - min) * invStep;
        const int i0 = interval(position[0], count), i1 = interval(position[1], count);
        const Lanes t = position - pack(i0, i1);
        const Piece& p = table[i0];
        const Piece& q = table[i1];
        const Lanes c0 = pack(p.c0, q.c0), c1 = pack(p.c1, q.c1), c2 = pack(p.c2, q.c2), c3 = pack(p.c3, q.c3);
        value = c0 + t * (c1 + t * (c2 + t * c3));
        slope = invStep * (c1 + t * (2.0 * c2 + t * (3.0 * c3)));
    }
};
} // namespace bassdi
