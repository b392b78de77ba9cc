#pragma once

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "bassdi/Lanes.h"

// Two-path polyphase IIR halfband filters for rate changes by two, and a halfband low-pass at a
// single rate. Each path is a chain of allpass sections y = c (x - y1) + x1 running at the lower of
// the two rates; the sum of the two paths is the elliptic halfband low-pass of HalfbandDesign.
// Every structure is causal with no look-ahead, so a rate change adds phase but no fixed latency.

namespace bassdi
{
// A chain of first-order allpass sections in z^-1 at the lower rate.
struct AllpassPath
{
    static constexpr int kMaxSections = 8;

    std::array<double, kMaxSections> c {};
    std::array<double, kMaxSections> x1 {};
    std::array<double, kMaxSections> y1 {};
    int count = 0;

    double process(double x) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const double y = c[i] * (x - y1[i]) + x1[i];
            x1[i] = x;
            y1[i] = y;
            x = y;
        }
        return x;
    }

    void clear() noexcept
    {
        x1.fill(0.0);
        y1.fill(0.0);
    }
};

// Shares out a design: even indices to path A, odd ones to path B.
inline void splitCoefficients(const std::vector<double>& coefs, AllpassPath& a, AllpassPath& b)
{
    a = {};
    b = {};
    for (size_t i = 0; i < coefs.size(); ++i)
    {
        AllpassPath& path = i % 2 == 0 ? a : b;
        if (path.count < AllpassPath::kMaxSections)
            path.c[static_cast<size_t>(path.count++)] = coefs[i];
    }
}

// Doubles the rate: each input sample gives two outputs, path A's then path B's.
struct HalfbandUpsampler
{
    AllpassPath a, b;

    void design(const std::vector<double>& coefs) { splitCoefficients(coefs, a, b); }
    void clear() noexcept
    {
        a.clear();
        b.clear();
    }

    void process(double x, double& first, double& second) noexcept
    {
        first = a.process(x);
        second = b.process(x);
    }
};

// Halves the rate: each pair of inputs (x0 first, x1 second) gives one output.
struct HalfbandDownsampler
{
    AllpassPath a, b;

    void design(const std::vector<double>& coefs) { splitCoefficients(coefs, a, b); }
    void clear() noexcept
    {
        a.clear();
        b.clear();
    }

    double process(double x0, double x1) noexcept { return 0.5 * (a.process(x1) + b.process(x0)); }
};

// The samplers of the left and the right channel (one design, two states) in one pair of lanes,
// for runs of samples: loaded from the two channels' samplers, stepped, stored back. Each lane
// computes exactly what its channel's sampler computes alone (see Lanes.h).
struct AllpassLanes
{
    std::array<double, AllpassPath::kMaxSections> c {};
    std::array<Lanes, AllpassPath::kMaxSections> x1 {}, y1 {};
    int count = 0;

    void load(const AllpassPath& left, const AllpassPath& right) noexcept
    {
        c = left.c;
        count = left.count;
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t>(i);
            x1[k] = pack(left.x1[k], right.x1[k]);
            y1[k] = pack(left.y1[k], right.y1[k]);
        }
    }

    void store(AllpassPath& left, AllpassPath& right) const noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t>(i);
            left.x1[k] = x1[k][0];
            right.x1[k] = x1[k][1];
            left.y1[k] = y1[k][0];
            right.y1[k] = y1[k][1];
        }
    }

    Lanes process(Lanes x) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto k = static_cast<size_t>(i);
            const Lanes y = c[k] * (x - y1[k]) + x1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        return x;
    }
};

struct UpsamplerLanes
{
    AllpassLanes a, b;

    void load(const HalfbandUpsampler& left, const HalfbandUpsampler& right) noexcept
    {
        a.load(left.a, right.a);
        b.load(left.b, right.b);
    }
    void store(HalfbandUpsampler& left, HalfbandUpsampler& right) const noexcept
    {
        a.store(left.a, right.a);
        b.store(left.b, right.b);
    }
    void process(Lanes x, Lanes& first, Lanes& second) noexcept
    {
        first = a.process(x);
        second = b.process(x);
    }
};

struct DownsamplerLanes
{
    AllpassLanes a, b;

    void load(const HalfbandDownsampler& left, const HalfbandDownsampler& right) noexcept
    {
        a.load(left.a, right.a);
        b.load(left.b, right.b);
    }
    void store(HalfbandDownsampler& left, HalfbandDownsampler& right) const noexcept
    {
        a.store(left.a, right.a);
        b.store(left.b, right.b);
    }
    Lanes process(Lanes x0, Lanes x1) noexcept { return 0.5 * (a.process(x1) + b.process(x0)); }
};

// A halfband low-pass at a single rate: the two paths as allpass chains in z^-2, path B fed one
// sample late.
struct HalfbandLowpass
{
    static constexpr int kMaxSections = 16;

    struct Path
    {
        std::array<double, kMaxSections> c {};
        std::array<double, kMaxSections> x1 {}, x2 {}, y1 {}, y2 {};
        int count = 0;

        double process(double x) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const double y = c[i] * (x - y2[i]) + x2[i];
                x2[i] = x1[i];
                x1[i] = x;
                y2[i] = y1[i];
                y1[i] = y;
                x = y;
            }
            return x;
        }

        void clear() noexcept
        {
            x1.fill(0.0);
            x2.fill(0.0);
            y1.fill(0.0);
            y2.fill(0.0);
        }
    };

    Path a, b;
    double previousInput = 0.0;

    void design(const std::vector<double>& coefs)
    {
        a = {};
        b = {};
        previousInput = 0.0;
        for (size_t i = 0; i < coefs.size(); ++i)
        {
            Path& path = i % 2 == 0 ? a : b;
            if (path.count < kMaxSections)
                path.c[static_cast<size_t>(path.count++)] = coefs[i];
        }
    }

    void clear() noexcept
    {
        a.clear();
        b.clear();
        previousInput = 0.0;
    }

    double process(double x) noexcept
    {
        const double y = 0.5 * (a.process(x) + b.process(previousInput));
        previousInput = x;
        return y;
    }

    // n samples in place, exactly as n calls of process(). The sections of the tube paths' design
    // (six a path) run as a pipeline with their states in registers: at each step section k takes
    // the sample that section k - 1 took the step before, so the sections work side by side instead
    // of each sample waiting for the whole chain, and the two paths go side by side in a pair of
    // lanes (path A on the input, path B on the input one sample late). Any other design, and a run
    // shorter than the pipeline, sample by sample.
    void processRun(double* x, int n) noexcept
    {
        if (a.count == kRunSections && b.count == kRunSections && n >= kRunSections)
            return pipelined<static_cast<size_t>(kRunSections)>(x, n);
        for (int i = 0; i < n; ++i)
            x[i] = process(x[i]);
    }

private:
    static constexpr int kRunSections = 6;

    // the sections' states for a run, both paths in a pair of lanes
    template <size_t N>
    struct Pipeline
    {
        std::array<Lanes, N> c, x1, x2, y1, y2;
        std::array<Lanes, N> made; // what section k made at the last step, for section k + 1
        double* x;                 // the run, in place
        double previousInput;
    };

    // Section K at step t, on sample t - K of the run: the sample itself (K = 0) or what section
    // K - 1 made of it at the step before. The last section gives the filter's output.
    template <size_t K, size_t N>
    static void section(Pipeline<N>& p, int t) noexcept
    {
        Lanes in;
        if constexpr (K == 0)
        {
            in = pack(p.x[t], p.previousInput);
            p.previousInput = p.x[t];
        }
        else
            in = p.made[K - 1];
        const Lanes y = p.c[K] * (in - p.y2[K]) + p.x2[K];
        p.x2[K] = p.x1[K];
        p.x1[K] = in;
        p.y2[K] = p.y1[K];
        p.y1[K] = y;
        if constexpr (K == N - 1)
            p.x[t - static_cast<int>(N - 1)] = 0.5 * (y[0] + y[1]);
        else
            p.made[K] = y;
    }

    // The sections High down to Low at step t, the later ones first, each taking what the one
    // before made at step t - 1.
    template <size_t Low, size_t High, size_t N>
    static void step(Pipeline<N>& p, int t) noexcept
    {
        section<High>(p, t);
        if constexpr (High > Low)
            step<Low, High - 1>(p, t);
    }

    // The first N - 1 steps, while the pipeline fills: step T runs sections 0 to T.
    template <size_t T, size_t N>
    static void fill(Pipeline<N>& p) noexcept
    {
        step<0, T>(p, static_cast<int>(T));
        if constexpr (T + 2 < N)
            fill<T + 1>(p);
    }

    // The last N - 1 steps, after the run's last sample went in: step n + J runs sections J + 1 on.
    template <size_t J, size_t N>
    static void drain(Pipeline<N>& p, int n) noexcept
    {
        step<J + 1, N - 1>(p, n + static_cast<int>(J));
        if constexpr (J + 2 < N)
            drain<J + 1>(p, n);
    }

    template <size_t N>
    void pipelined(double* x, int n) noexcept
    {
        Pipeline<N> p;
        for (size_t k = 0; k < N; ++k)
        {
            p.c[k] = pack(a.c[k], b.c[k]);
            p.x1[k] = pack(a.x1[k], b.x1[k]);
            p.x2[k] = pack(a.x2[k], b.x2[k]);
            p.y1[k] = pack(a.y1[k], b.y1[k]);
            p.y2[k] = pack(a.y2[k], b.y2[k]);
        }
        p.x = x;
        p.previousInput = previousInput;

        fill<0>(p);
        for (int t = N - 1; t < n; ++t)
            step<0, N - 1>(p, t);
        drain<0>(p, n);

        for (size_t k = 0; k < N; ++k)
        {
            a.x1[k] = p.x1[k][0], b.x1[k] = p.x1[k][1];
            a.x2[k] = p.x2[k][0], b.x2[k] = p.x2[k][1];
            a.y1[k] = p.y1[k][0], b.y1[k] = p.y1[k][1];
            a.y2[k] = p.y2[k][0], b.y2[k] = p.y2[k][1];
        }
        previousInput = p.previousInput;
    }
};
// The post filters of the left and the right channel in one pair of lanes, loaded for a run of
// samples and stored back after it; each lane exactly its channel's filter.
struct HalfbandLowpassLanes
{
    struct Path
    {
        std::array<double, HalfbandLowpass::kMaxSections> c {};
        std::array<Lanes, HalfbandLowpass::kMaxSections> x1 {}, x2 {}, y1 {}, y2 {};
        int count = 0;

        void load(const HalfbandLowpass::Path& left, const HalfbandLowpass::Path& right) noexcept
        {
            c = left.c;
            count = left.count;
            for (size_t k = 0; k < static_cast<size_t>(count); ++k)
            {
                x1[k] = pack(left.x1[k], right.x1[k]);
                x2[k] = pack(left.x2[k], right.x2[k]);
                y1[k] = pack(left.y1[k], right.y1[k]);
                y2[k] = pack(left.y2[k], right.y2[k]);
            }
        }

        void store(HalfbandLowpass::Path& left, HalfbandLowpass::Path& right) const noexcept
        {
            for (size_t k = 0; k < static_cast<size_t>(count); ++k)
            {
                left.x1[k] = x1[k][0], right.x1[k] = x1[k][1];
                left.x2[k] = x2[k][0], right.x2[k] = x2[k][1];
                left.y1[k] = y1[k][0], right.y1[k] = y1[k][1];
                left.y2[k] = y2[k][0], right.y2[k] = y2[k][1];
            }
        }

        Lanes process(Lanes x) noexcept
        {
            for (size_t k = 0; k < static_cast<size_t>(count); ++k)
            {
                const Lanes y = c[k] * (x - y2[k]) + x2[k];
                x2[k] = x1[k];
                x1[k] = x;
                y2[k] = y1[k];
                y1[k] = y;
                x = y;
            }
            return x;
        }
    };

    Path a, b;
    Lanes previousInput {};

    void load(const HalfbandLowpass& left, const HalfbandLowpass& right) noexcept
    {
        a.load(left.a, right.a);
        b.load(left.b, right.b);
        previousInput = pack(left.previousInput, right.previousInput);
    }

    void store(HalfbandLowpass& left, HalfbandLowpass& right) const noexcept
    {
        a.store(left.a, right.a);
        b.store(left.b, right.b);
        left.previousInput = previousInput[0];
        right.previousInput = previousInput[1];
    }

    Lanes process(Lanes x) noexcept
    {
        const Lanes y = 0.5 * (a.process(x) + b.process(previousInput));
        previousInput = x;
        return y;
    }
};
} // namespace bassdi
