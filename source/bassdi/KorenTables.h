#pragma once

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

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

    // The same nodes packed for the look-up: value and step-scaled slope side by side, so one
    // interval is two adjacent cache-line-friendly pairs.
    struct Node
    {
        double f; // value
        double m; // slope times the grid step
    };
    std::vector<Node> softplusNodes;
    std::vector<Node> powerNodes;

    explicit KorenTables(double ex) : exponent(ex)
    {
        softplus.resize(softplusCount);
        logistic.resize(softplusCount);
        softplusNodes.resize(softplusCount);
        for (int i = 0; i < softplusCount; ++i)
        {
            const double x = softplusMin + softplusStep * i;
            softplus[i] = x <= 30.0 ? std::log1p(std::exp(x)) : x + std::log1p(std::exp(-x));
            logistic[i] = 1.0 / (1.0 + std::exp(-x));
            softplusNodes[i] = { softplus[i], softplusStep * logistic[i] };
        }

        power.resize(powerCount);
        powerSlope.resize(powerCount);
        powerNodes.resize(powerCount);
        for (int j = 0; j < powerCount; ++j)
        {
            const double u = powerMin + powerStep * j;
            power[j] = j == 0 ? 0.0 : std::pow(u, 2.0 * ex);
            powerSlope[j] = j == 0 ? 0.0 : 2.0 * ex * std::pow(u, 2.0 * ex - 1.0);
            powerNodes[j] = { power[j], powerStep * powerSlope[j] };
        }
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
        hermite(softplusNodes.data(), softplusCount, softplusMin, softplusInvStep, x, value, slope);
    }

    // u^(2 ex) and its derivative with respect to u, for 0 <= u < 6
    void powerAt(double u, double& value, double& slope) const noexcept
    {
        hermite(powerNodes.data(), powerCount, powerMin, powerInvStep, u, value, slope);
    }

private:
    static void hermite(const Node* nodes, int count, double min, double invStep, double x, double& value,
                        double& slope) noexcept
    {
        const double position = (x - min) * invStep;
        int i = static_cast<int>(position);
        i = i < 0 ? 0 : (i > count - 2 ? count - 2 : i);
        const double t = position - i;
        const double t2 = t * t;
        const double t3 = t2 * t;
        const Node n0 = nodes[i];
        const Node n1 = nodes[i + 1];

        value = (2.0 * t3 - 3.0 * t2 + 1.0) * n0.f + (t3 - 2.0 * t2 + t) * n0.m + (-2.0 * t3 + 3.0 * t2) * n1.f
                + (t3 - t2) * n1.m;
        slope = invStep
                * ((6.0 * t2 - 6.0 * t) * n0.f + (3.0 * t2 - 4.0 * t + 1.0) * n0.m + (-6.0 * t2 + 6.0 * t) * n1.f
                   + (3.0 * t2 - 2.0 * t) * n1.m);
    }
};
} // namespace bassdi
