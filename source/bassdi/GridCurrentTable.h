#pragma once

#include <cmath>
#include <vector>

#include "bassdi/HermiteCurve.h"
#include "bassdi/SharedTable.h"

// The conducting grid of a triode, Ig = gain (softplus(w) / sharpness)^xi with w = sharpness Vgk,
// as a table in w for the fast solver, which would otherwise evaluate exp, log1p and pow on every
// Newton update with the grid near or above its cathode. Tabulated from w = -70, below the point
// where the solver counts the grid as dead (g = softplus / sharpness under 1e-30), so the table
// and the exact law agree on where the current stops, to w = 30 (the grid about 2.2 V above the
// cathode); above that the solver evaluates the asymptote itself. The gain stays outside the
// table, so one table serves every triode with the same knee and power law.

namespace bassdi
{
struct GridCurrentTable
{
    static constexpr double kMin = -70.0;
    static constexpr double kMax = 30.0;
    static constexpr double kStep = 0.04;
    static constexpr double kInvStep = 25.0;
    static constexpr int kCount = 2501;

    double sharpness = 0.0; // 1/V
    double exponent = 0.0;  // xi
    HermiteCurve curve;     // g^xi with g = softplus(w) / sharpness, and its slope in w

    GridCurrentTable(double gridSharpness, double gridExponent) : sharpness(gridSharpness), exponent(gridExponent)
    {
        std::vector<double> f(kCount), d(kCount);
        for (int i = 0; i < kCount; ++i)
        {
            const double w = kMin + kStep * i;
            const double soft = std::log1p(std::exp(w));
            const double g = soft / sharpness;
            f[static_cast<size_t>(i)] = std::pow(g, exponent);
            d[static_cast<size_t>(i)] = exponent * std::pow(g, exponent - 1.0) / (1.0 + std::exp(-w)) / sharpness;
        }
        curve = HermiteCurve(f, d, kMin, kStep, kInvStep);
    }

    // The shared table for a knee and power law (see sharedTable).
    static const GridCurrentTable* get(double gridSharpness, double gridExponent)
    {
        return sharedTable<GridCurrentTable>(gridSharpness, gridExponent);
    }
    bool isFor(double gridSharpness, double gridExponent) const noexcept
    {
        return sharpness == gridSharpness && exponent == gridExponent;
    }
};
} // namespace bassdi
