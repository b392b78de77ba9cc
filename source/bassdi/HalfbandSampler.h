#pragma once

#include <algorithm>
#include <array>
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

    // One section: y = c (x - y1) + x1, its last input and output moved on (V: a sample, or one
    // per lane).
    template <typename V>
    static V section(double c, V& x1, V& y1, V x) noexcept
    {
        const V y = c * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }

    double process(double x) noexcept
    {
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            x = section(c[i], x1[i], y1[i], x);
        return x;
    }

    void clear() noexcept
    {
        x1.fill(0.0);
        y1.fill(0.0);
    }
};

// A path of N sections held in registers for a run of samples: loaded from the path, stepped
// exactly as AllpassPath::process steps it, stored back.
template <int N>
struct AllpassHeld
{
    std::array<double, N> c, x1, y1;

    static bool fits(const AllpassPath& path) noexcept { return path.count == N; }
    explicit AllpassHeld(const AllpassPath& path) noexcept
    {
        for (size_t k = 0; k < N; ++k)
            c[k] = path.c[k], x1[k] = path.x1[k], y1[k] = path.y1[k];
    }
    double process(double x) noexcept
    {
        for (size_t k = 0; k < N; ++k)
            x = AllpassPath::section(c[k], x1[k], y1[k], x);
        return x;
    }
    void store(AllpassPath& path) const noexcept
    {
        for (size_t k = 0; k < N; ++k)
            path.x1[k] = x1[k], path.y1[k] = y1[k];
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

// A sampler (HalfbandUpsampler or HalfbandDownsampler) whose paths have NA and NB sections, held in
// registers for a run of samples, stepped exactly as the sampler steps.
template <typename Sampler, int NA, int NB>
struct SamplerHeld
{
    AllpassHeld<NA> a;
    AllpassHeld<NB> b;

    static bool fits(const Sampler& s) noexcept { return AllpassHeld<NA>::fits(s.a) && AllpassHeld<NB>::fits(s.b); }
    explicit SamplerHeld(const Sampler& s) noexcept : a(s.a), b(s.b) {}
    void store(Sampler& s) const noexcept
    {
        a.store(s.a);
        b.store(s.b);
    }
    // as HalfbandUpsampler::process
    void process(double x, double& first, double& second) noexcept
    {
        first = a.process(x);
        second = b.process(x);
    }
    // as HalfbandDownsampler::process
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
        for (size_t k = 0; k < static_cast<size_t>(count); ++k)
            x = AllpassPath::section(c[k], x1[k], y1[k], x);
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

// One allpass section in z^-2 (the halfband low-pass's): y = c (x - y2) + x2, its last two inputs
// and outputs moved on (V: a sample, or one per lane).
template <typename V, typename C>
V allpassSection2(C c, V& x1, V& x2, V& y1, V& y2, V x) noexcept
{
    const V y = c * (x - y2) + x2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

// Allpass sections in z^-2 (the halfband low-pass's) over a run of samples as a pipeline, each
// lane of W a chain of its own: at each step section k takes the sample that section k - 1 took at
// the step before, so the sections work side by side instead of each sample waiting for the whole
// chain, with the states in registers. Every section sees its samples in order, so a run gives
// exactly what stepping each chain sample by sample gives.
template <typename W, size_t N>
struct AllpassPipeline
{
    static constexpr size_t kSections = N;

    std::array<W, N> c {}, x1 {}, x2 {}, y1 {}, y2 {};
    std::array<W, N> made {}; // what section k made at the last step, for section k + 1

    static constexpr int kLanes = lanesOf(W {});

    // Lane i steps paths[i]; a run is at least as long as the pipeline.
    template <typename Path>
    static bool fits(const std::array<Path*, kLanes>& paths, int n) noexcept
    {
        for (const Path* path : paths)
            if (path->count != static_cast<int>(N))
                return false;
        return n >= static_cast<int>(N);
    }
    template <typename Path>
    void load(const std::array<Path*, kLanes>& paths) noexcept
    {
        for (size_t k = 0; k < N; ++k)
            for (int i = 0; i < kLanes; ++i)
            {
                const Path& path = *paths[static_cast<size_t>(i)];
                setLane(c[k], i, path.c[k]);
                setLane(x1[k], i, path.x1[k]);
                setLane(x2[k], i, path.x2[k]);
                setLane(y1[k], i, path.y1[k]);
                setLane(y2[k], i, path.y2[k]);
            }
    }
    template <typename Path>
    void store(const std::array<Path*, kLanes>& paths) const noexcept
    {
        for (size_t k = 0; k < N; ++k)
            for (int i = 0; i < kLanes; ++i)
            {
                Path& path = *paths[static_cast<size_t>(i)];
                path.x1[k] = laneOf(x1[k], i);
                path.x2[k] = laneOf(x2[k], i);
                path.y1[k] = laneOf(y1[k], i);
                path.y2[k] = laneOf(y2[k], i);
            }
    }

    // n samples: input(i) gives sample i of every chain, output(i, y) takes their outputs.
    template <typename Input, typename Output>
    void run(int n, Input&& input, Output&& output) noexcept
    {
        fill<0>(input);
        for (int t = static_cast<int>(N) - 1; t < n; ++t)
            step<0, N - 1>(t, input, output);
        drain<0>(n, output);
    }

private:
    struct None
    {
        W operator()(int) const noexcept { return W {}; }
        void operator()(int, W) const noexcept {}
    };

    // Section K at step t, on sample t - K: the sample itself (K = 0) or what section K - 1 made of
    // it at the step before. The last section's output is the chain's.
    template <size_t K, typename Input, typename Output>
    void section(int t, Input& input, Output& output) noexcept
    {
        W in;
        if constexpr (K == 0)
            in = input(t);
        else
            in = made[K - 1];
        const W y = allpassSection2(c[K], x1[K], x2[K], y1[K], y2[K], in);
        if constexpr (K == N - 1)
            output(t - static_cast<int>(N - 1), y);
        else
            made[K] = y;
    }

    // The sections High down to Low at step t, the later ones first, each taking what the one
    // before made at step t - 1.
    template <size_t Low, size_t High, typename Input, typename Output>
    void step(int t, Input& input, Output& output) noexcept
    {
        section<High>(t, input, output);
        if constexpr (High > Low)
            step<Low, High - 1>(t, input, output);
    }

    // The first N - 1 steps, while the pipeline fills: step T runs sections 0 to T.
    template <size_t T, typename Input>
    void fill(Input& input) noexcept
    {
        None none;
        step<0, T>(static_cast<int>(T), input, none);
        if constexpr (T + 2 < N)
            fill<T + 1>(input);
    }

    // The last N - 1 steps, after the run's last sample went in: step n + J runs sections J + 1 on.
    template <size_t J, typename Output>
    void drain(int n, Output& output) noexcept
    {
        None none;
        step<J + 1, N - 1>(n + static_cast<int>(J), none, output);
        if constexpr (J + 2 < N)
            drain<J + 1>(n, output);
    }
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
            for (size_t i = 0; i < static_cast<size_t>(count); ++i)
                x = allpassSection2(c[i], x1[i], x2[i], y1[i], y2[i], x);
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

    // n samples in place, exactly as n calls of process(): a design of N sections a path as an
    // AllpassPipeline with the two paths side by side in a pair of lanes (path A on the input, path
    // B on the input one sample late). Any other design, and a run shorter than the pipeline,
    // sample by sample.
    template <size_t N>
    void processRun(double* x, int n) noexcept
    {
        using Pipe = AllpassPipeline<Lanes, N>;
        const std::array<Path*, 2> paths { &a, &b };
        if (! Pipe::fits(paths, n))
        {
            for (int i = 0; i < n; ++i)
                x[i] = process(x[i]);
            return;
        }
        Pipe pipe;
        pipe.load(paths);
        pipe.run(
            n,
            [&](int i)
            {
                const Lanes u = pack(x[i], previousInput);
                previousInput = x[i];
                return u;
            },
            [&](int i, Lanes y) { x[i] = 0.5 * (y[0] + y[1]); });
        pipe.store(paths);
    }

    // The longest run processRuns takes.
    static constexpr int kMaxRun = 64;

    // n samples of two filters of one design (the left and the right channel's) in place, exactly
    // as n calls of each one's process(): path A over both channels' inputs as an AllpassPipeline
    // with the channels in a pair of lanes, then path B on their inputs one sample late. False,
    // with nothing touched, where a design is not of N sections a path or the run is shorter than
    // the pipeline or longer than kMaxRun; the caller then steps the samples one by one.
    template <size_t N>
    static bool processRuns(HalfbandLowpass& left, HalfbandLowpass& right, double* l, double* r, int n) noexcept
    {
        using Pipe = AllpassPipeline<Lanes, N>;
        const std::array<Path*, 2> pathsA { &left.a, &right.a }, pathsB { &left.b, &right.b };
        if (n > kMaxRun || ! Pipe::fits(pathsA, n) || ! Pipe::fits(pathsB, n))
            return false;
        std::array<Lanes, kMaxRun> alongA;
        Pipe a;
        a.load(pathsA);
        a.run(
            n, [&](int i) { return pack(l[i], r[i]); }, [&](int i, Lanes y) { alongA[static_cast<size_t>(i)] = y; });
        a.store(pathsA);
        Pipe b;
        b.load(pathsB);
        b.run(
            n,
            [&](int i)
            {
                const Lanes u = pack(left.previousInput, right.previousInput);
                left.previousInput = l[i];
                right.previousInput = r[i];
                return u;
            },
            [&](int i, Lanes y)
            {
                const Lanes sum = alongA[static_cast<size_t>(i)] + y;
                l[i] = 0.5 * sum[0];
                r[i] = 0.5 * sum[1];
            });
        b.store(pathsB);
        return true;
    }
};
} // namespace bassdi
