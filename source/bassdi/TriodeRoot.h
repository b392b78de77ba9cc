#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bassdi/KorenTables.h"
#include "bassdi/WDF.h"

// The triode as the nonlinear root of a wave digital tree with three ports: grid, plate and
// cathode, each seen as a Thevenin source (reflected wave b, port resistance R). Every sample it
// solves the plate current (Koren's equation) and the grid current (a softplus power law for the
// grid-cathode diode) by a damped two-dimensional Newton iteration, then sends the resulting port
// voltages back down the tree.

namespace bassdi
{
// A triode's model constants.
struct TriodeConstants
{
    double mu;                   // amplification factor
    double ex;                   // plate-current exponent
    double kg1;                  // plate-current scale
    double kp;                   // knee sharpness of the grid's control
    double kvb;                  // plate-voltage knee, V^2
    double gridCurrentGain;      // A
    double gridCurrentSharpness; // 1/V, knee of the grid diode
    double gridCurrentExponent;  // power law of the conducting grid
    double capGridCathode;       // F
    double capGridPlate;         // F
};

inline constexpr TriodeConstants k12AX7 { 100.0, 1.4, 1060.0, 600.0, 300.0, 0.000606, 13.9, 1.354, 1.6e-12, 1.7e-12 };

template <typename T, typename GridPort, typename PlatePort, typename CathodePort>
class TriodeRootT final : public wdft::RootWDF
{
public:
    // Limits of the Newton iteration.
    static constexpr int kMaxUpdates = 16;
    static constexpr T kMaxStep = (T) 0.002;          // A per update
    static constexpr T kPlateTolerance = (T) 3.0e-7;  // A
    static constexpr T kGridTolerance = (T) 3.0e-8;   // A
    static constexpr T kGridOffBelow = (T) -0.6;      // V grid-cathode: the grid diode is not considered
    static constexpr T kPlateCutoff = (T) 1.0e-6;     // V plate-cathode
    static constexpr T kSoftplusLimit = (T) 32.0;     // table range of the plate's softplus
    static constexpr T kPowerLimit = (T) 6.0;         // table range of the power law, in sqrt(E1)
    static constexpr T kGridExactLimit = (T) 30.0;    // where the grid softplus is its asymptote
    static constexpr T kGridFloor = (T) 1.0e-30;      // smaller g: no grid current at all

    TriodeRootT(GridPort& grid, PlatePort& plate, CathodePort& cathode)
        : gridPort(&grid), platePort(&plate), cathodePort(&cathode)
    {
        connectToNode(gridPort);
        connectToNode(platePort);
        connectToNode(cathodePort);
        setConstants(k12AX7);
    }

    // the root reads its ports' resistances every sample
    void calcImpedance() override {}

    // Takes the model constants and the shared tables for their exponent (locks: not for the audio thread).
    void setConstants(const TriodeConstants& c)
    {
        constants = c;
        tables = KorenTables::get(c.ex);
        invKp = (T) 1 / c.kp;
        invMu = (T) 1 / c.mu;
        twoOverKg1 = (T) 2 / c.kg1;
        exMinusOne = c.ex - (T) 1;
        gridExponentMinusOne = c.gridCurrentExponent - (T) 1;
        invGridSharpness = (T) 1 / c.gridCurrentSharpness;
        logGridSharpness = std::log(c.gridCurrentSharpness);
        // e^w / sharpness > 1e-30 exactly when w > ln(1e-30 sharpness)
        gridDeadBelow = std::log(kGridFloor * c.gridCurrentSharpness);
    }

    // Forget the solved currents, so the next guess starts from zero.
    void clearHistory() noexcept
    {
        for (auto& h : history)
            h[0] = h[1] = (T) 0;
    }

    // One sample: solve the two currents, then send the port voltages down the three ports.
    void process() noexcept
    {
        Solve s = begin();
        for (int n = 0; n < kMaxUpdates; ++n)
            if (update(s))
                break;
        finish(s);
    }

    // Two independent roots (two stages, or two channels) solved side by side: each runs exactly
    // the updates it would run alone, so the results are the same, but the two chains of
    // dependent arithmetic interleave and the processor works on both at once.
    static void processPair(TriodeRootT& a, TriodeRootT& b) noexcept
    {
        Solve sa = a.begin();
        Solve sb = b.begin();
        bool doneA = false, doneB = false;
        for (int n = 0; n < kMaxUpdates && ! (doneA && doneB); ++n)
        {
            if (! doneA)
                doneA = a.update(sa);
            if (! doneB)
                doneB = b.update(sb);
        }
        a.finish(sa);
        b.finish(sb);
    }

    // The ports as Thevenin sources and the current estimate of one solve.
    struct Solve
    {
        T bg, bp, bk; // reflected waves of the grid, plate and cathode ports
        T Rg, Rp, Rk; // their port resistances
        T Ip, Ig;     // plate and grid current, A
    };

    // Reads the ports and guesses the currents by quadratic extrapolation of the last three solutions.
    Solve begin() noexcept
    {
        ++stats.solves;
        Solve s;
        s.bg = gridPort->reflected();
        s.bp = platePort->reflected();
        s.bk = cathodePort->reflected();
        s.Rg = gridPort->wdf.R;
        s.Rp = platePort->wdf.R;
        s.Rk = cathodePort->wdf.R;
        s.Ip = std::max((T) 0, (T) 3 * (history[0][0] - history[1][0]) + history[2][0]);
        s.Ig = std::max((T) 0, (T) 3 * (history[0][1] - history[1][1]) + history[2][1]);
        return s;
    }

    // One damped Newton update of (Ip, Ig); true once both steps are below their tolerances.
    bool update(Solve& s) noexcept
    {
        ++stats.updates;
        const T Rg = s.Rg, Rp = s.Rp, Rk = s.Rk;
        T& Ip = s.Ip;
        T& Ig = s.Ig;
        const T Vgk = s.bg - s.bk - Rg * Ig - Rk * (Ip + Ig);
        const T Vpk = s.bp - s.bk - Rp * Ip - Rk * (Ip + Ig);

        // plate current Ip_m(Vgk, Vpk) and its partial derivatives A = dIp/dVgk, B = dIp/dVpk
        T IpModel = (T) 0, A = (T) 0, B = (T) 0;
        if (Vpk > kPlateCutoff)
        {
            const T c = (T) 1 / std::sqrt(constants.kvb + Vpk * Vpk);
            const T knee = constants.kp * (invMu + Vgk * c);
            T lambda, sigma;
            if (knee >= kSoftplusLimit)
            {
                lambda = knee;
                sigma = (T) 1;
            }
            else if (knee <= -kSoftplusLimit)
            {
                lambda = (T) 0;
                sigma = (T) 0;
            }
            else
            {
                tables->softplusAt(knee, lambda, sigma);
            }

            const T E1 = Vpk * invKp * lambda;
            if (E1 > (T) 1.0e-14)
            {
                const T u = std::sqrt(E1);
                T P, Q;
                if (u < kPowerLimit)
                {
                    tables->powerAt(u, P, Q);
                }
                else
                {
                    P = std::pow(E1, constants.ex);
                    Q = (T) 2 * constants.ex * P / u;
                }
                const T k = Q * twoOverKg1 / ((T) 2 * u); // dIp/dE1
                IpModel = P * twoOverKg1;
                A = Vpk * sigma * c * k;
                B = (lambda * invKp - Vpk * Vpk * Vgk * sigma * c * c * c) * k;
            }
        }

        T dIp, dIg;
        if (Vgk < kGridOffBelow && Ig == (T) 0)
        {
            // grid far below its cathode and not conducting: a one-dimensional step on the plate
            dIp = (Ip - IpModel) / (A * Rk + (Rp + Rk) * B + (T) 1);
            dIg = (T) 0;
        }
        else
        {
            ++stats.gridEvaluations;
            // grid current Ig_m(Vgk) = gain g^xi with g = softplus(sharpness Vgk) / sharpness, and
            // its slope E = dg/dVgk gain xi g^(xi - 1) = slope xi Ig_m / g
            const T w = constants.gridCurrentSharpness * Vgk;
            T IgModel = (T) 0, E = (T) 0;
            if (w < -kGridExactLimit)
            {
                // deep below the knee softplus is e^w itself, so g^xi = e^(xi (w - ln sharpness))
                // and the slope is sharpness xi Ig_m
                if (w > gridDeadBelow)
                {
                    IgModel = constants.gridCurrentGain * std::exp(constants.gridCurrentExponent * (w - logGridSharpness));
                    E = constants.gridCurrentSharpness * constants.gridCurrentExponent * IgModel;
                }
            }
            else
            {
                T soft, slope;
                if (w > kGridExactLimit)
                {
                    soft = w;
                    slope = (T) 1;
                }
                else
                {
                    const T e = std::exp(w);
                    soft = std::log1p(e);
                    slope = e / (e + (T) 1);
                }
                const T g = soft * invGridSharpness;
                if (g > kGridFloor)
                {
                    IgModel = constants.gridCurrentGain * std::pow(g, constants.gridCurrentExponent);
                    E = slope * constants.gridCurrentExponent * IgModel / g;
                }
            }

            const T f1 = Ip - IpModel;
            const T f2 = Ig - IgModel;
            const T J11 = (T) 1 + A * Rk + B * (Rp + Rk);
            const T J12 = A * (Rg + Rk) + B * Rk;
            const T J21 = E * Rk;
            const T J22 = (T) 1 + E * (Rg + Rk);
            const T det = J11 * J22 - J12 * J21;
            dIp = (J22 * f1 - J12 * f2) / det;
            dIg = (J11 * f2 - J21 * f1) / det;
        }

        dIp = std::clamp(dIp, -kMaxStep, kMaxStep);
        dIg = std::clamp(dIg, -kMaxStep, kMaxStep);
        Ip = std::max((T) 0, Ip - dIp);
        Ig = std::max((T) 0, Ig - dIg);

        return std::abs(dIp) < kPlateTolerance && std::abs(dIg) < kGridTolerance;
    }

    // Stores the solution in the history and sends the port voltages down the tree.
    void finish(const Solve& s) noexcept
    {
        history[2][0] = history[1][0];
        history[2][1] = history[1][1];
        history[1][0] = history[0][0];
        history[1][1] = history[0][1];
        history[0][0] = s.Ip;
        history[0][1] = s.Ig;

        gridVoltage = s.bg - s.Rg * s.Ig;
        plateVoltage = s.bp - s.Rp * s.Ip;
        cathodeVoltage = s.bk + s.Rk * (s.Ip + s.Ig);
        gridPort->incident((T) 2 * gridVoltage - s.bg);
        platePort->incident((T) 2 * plateVoltage - s.bp);
        cathodePort->incident((T) 2 * cathodeVoltage - s.bk);
    }

    const TriodeConstants& getConstants() const noexcept { return constants; }
    const KorenTables* getTables() const noexcept { return tables; }

    T plateCurrent() const noexcept { return history[0][0]; }
    T gridCurrent() const noexcept { return history[0][1]; }

    // Everything a later sample depends on: the current history and the last port voltages.
    struct State
    {
        T history[3][2];
        T gridVoltage, plateVoltage, cathodeVoltage;
    };

    State getState() const noexcept
    {
        State s {};
        std::copy(&history[0][0], &history[0][0] + 6, &s.history[0][0]);
        s.gridVoltage = gridVoltage;
        s.plateVoltage = plateVoltage;
        s.cathodeVoltage = cathodeVoltage;
        return s;
    }

    void setState(const State& s) noexcept
    {
        std::copy(&s.history[0][0], &s.history[0][0] + 6, &history[0][0]);
        gridVoltage = s.gridVoltage;
        plateVoltage = s.plateVoltage;
        cathodeVoltage = s.cathodeVoltage;
    }

    // Counters for the solver's statistics: solves, Newton updates, and updates that had to
    // evaluate the grid diode.
    struct Statistics
    {
        std::uint64_t solves = 0;
        std::uint64_t updates = 0;
        std::uint64_t gridEvaluations = 0;
    };
    Statistics stats;

    wdft::WDFMembers<T> wdf;

    // port voltages of the last solve, V against ground
    T gridVoltage = (T) 0;
    T plateVoltage = (T) 0;
    T cathodeVoltage = (T) 0;

private:
    GridPort* gridPort;
    PlatePort* platePort;
    CathodePort* cathodePort;

    TriodeConstants constants {};
    const KorenTables* tables = nullptr;
    T invKp = (T) 0, invMu = (T) 0, twoOverKg1 = (T) 0, exMinusOne = (T) 0, gridExponentMinusOne = (T) 0,
      invGridSharpness = (T) 0, logGridSharpness = (T) 0, gridDeadBelow = (T) 0;

    T history[3][2] {}; // (Ip, Ig) of the last three samples, newest first
};
} // namespace bassdi
