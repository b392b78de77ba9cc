#pragma once

#include <cmath>
#include <vector>

// Coefficients of an elliptic halfband low-pass built from two parallel chains of allpass
// sections (the two polyphase paths), for a given number of coefficients and transition width.
// The filter's order is 2 count + 1; its pass band ends at (0.25 - transition) of the rate at
// which the halfband runs and its stop band starts at (0.25 + transition). The coefficients follow
// from the elliptic modulus of the transition through Jacobi theta-function series.

namespace bassdi
{
struct HalfbandDesign
{
    static constexpr int kMaxSeriesTerms = 64;
    static constexpr double kSeriesEnd = 1.0e-100;

    // `count` coefficients; even indices belong to path A, odd ones to path B.
    static std::vector<double> coefs(int count, double transition)
    {
        constexpr double pi = 3.14159265358979323846;

        double k = std::tan((1.0 - 2.0 * transition) * pi / 4.0);
        k *= k;
        const double kPrime = std::pow(1.0 - k * k, 0.25);
        const double e = 0.5 * (1.0 - kPrime) / (1.0 + kPrime);
        const double e4 = e * e * e * e;
        const double q = (((150.0 * e4 + 15.0) * e4 + 2.0) * e4 + 1.0) * e; // the elliptic nome

        const int order = 2 * count + 1;
        std::vector<double> result(static_cast<size_t>(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i)
        {
            const int m = i + 1;

            double num = 0.0;
            for (int j = 0; j < kMaxSeriesTerms; ++j)
            {
                const double term = (j % 2 == 0 ? 1.0 : -1.0) * std::pow(q, static_cast<double>(j * (j + 1)))
                                    * std::sin((2 * j + 1) * m * pi / order);
                num += term;
                if (! (std::abs(term) > kSeriesEnd))
                    break;
            }
            num *= std::pow(q, 0.25);

            double den = 0.5;
            for (int j = 1; j < kMaxSeriesTerms; ++j)
            {
                const double term = (j % 2 == 0 ? 1.0 : -1.0) * std::pow(q, static_cast<double>(j * j))
                                    * std::cos(2 * j * m * pi / order);
                den += term;
                if (! (std::abs(term) > kSeriesEnd))
                    break;
            }

            const double w = (num / den) * (num / den);
            const double x = std::sqrt((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
            result[static_cast<size_t>(i)] = (1.0 - x) / (1.0 + x);
        }
        return result;
    }
};
} // namespace bassdi
