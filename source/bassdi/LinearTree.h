#pragma once

#include <array>

#include "bassdi/Lanes.h"

// The linear part of a wave digital tree around its nonlinear root, folded into matrices: the wave
// the root receives, the reactive elements' next states and one output voltage, each a linear
// combination of the states z, the source voltages s and the wave a the root sends back. Measured
// from the tree itself, one unit at a time (the tree is linear in all of them), so it is the
// tree's own arithmetic folded; a run of samples can then hold the states in registers, and the
// same tree of two channels can step in a pair of lanes.

namespace bassdi
{
template <int States, int Sources>
struct LinearTree
{
    static constexpr int kInputs = States + Sources; // z, s
    static constexpr int kAll = kInputs + 1;         // z, s, a

    std::array<double, kInputs> toRoot {};
    std::array<std::array<double, kAll>, States> next {};
    std::array<double, kAll> output {};

    bool operator==(const LinearTree&) const = default;

    // The tree, as the probe shows it: setState(i, v) and setSource(k, v) put a value in place,
    // reflected() is the wave up to the root, incident(a) sends a down, state(i) reads a state
    // back and output() the output voltage. Leaves the tree holding the last probe.
    template <typename Probe>
    void measure(Probe& tree)
    {
        for (int unit = 0; unit < kAll; ++unit)
        {
            for (int i = 0; i < States; ++i)
                tree.setState(i, unit == i ? 1.0 : 0.0);
            for (int k = 0; k < Sources; ++k)
                tree.setSource(k, unit == States + k ? 1.0 : 0.0);
            const double b = tree.reflected();
            if (unit < kInputs)
                toRoot[static_cast<size_t>(unit)] = b;
            tree.incident(unit == kInputs ? 1.0 : 0.0);
            for (int i = 0; i < States; ++i)
                next[static_cast<size_t>(i)][static_cast<size_t>(unit)] = tree.state(i);
            output[static_cast<size_t>(unit)] = tree.output();
        }
    }

    // the wave the root receives
    template <typename V>
    V rootWave(const std::array<V, States>& z, const std::array<V, Sources>& s) const noexcept
    {
        V b {};
        for (size_t i = 0; i < States; ++i)
            b += toRoot[i] * z[i];
        for (size_t k = 0; k < Sources; ++k)
            b += toRoot[States + k] * s[k];
        return b;
    }

    // with the root's answer a: the new states, and the output
    template <typename V>
    V step(std::array<V, States>& z, const std::array<V, Sources>& s, V a) const noexcept
    {
        std::array<V, States> n {};
        V y {};
        for (size_t j = 0; j < States; ++j)
        {
            for (size_t i = 0; i < States; ++i)
                n[i] += next[i][j] * z[j];
            y += output[j] * z[j];
        }
        for (size_t k = 0; k < Sources; ++k)
        {
            for (size_t i = 0; i < States; ++i)
                n[i] += next[i][States + k] * s[k];
            y += output[States + k] * s[k];
        }
        for (size_t i = 0; i < States; ++i)
            n[i] += next[i][kInputs] * a;
        y += output[kInputs] * a;
        z = n;
        return y;
    }
};
} // namespace bassdi
