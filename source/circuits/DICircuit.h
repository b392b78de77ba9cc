#pragma once

#include <array>

#include "bassdi/LinearTree.h"
#include "bassdi/MagnetizingInductor.h"
#include "bassdi/WDF.h"
#include "circuits/Model.h"

namespace tolvane
{
namespace detail
{
// How the transformer reaches its source: a source circuit exposes its top port and its reactive
// state; the plain line driver is its own top port and stores nothing.
template <typename Source>
struct SourceAccess
{
    using Top = typename Source::TopPort;
    static Top& top(Source& s) noexcept { return s.topPort; }
    static void prepare(Source& s, double rate) { s.prepare(rate); }
    static void scaleState(Source& s, double k) noexcept { s.scaleState(k); }
    static auto& voltage(Source& s) noexcept { return s.pickupVoltage; }

    // the reactive elements, in a fixed order
    static constexpr int kStates = 4;
    template <typename F>
    static void visitState(Source& s, int i, F&& f)
    {
        switch (i)
        {
            case 0: f(s.coilInductance); break;
            case 1: f(s.coilCapacitance); break;
            case 2: f(s.toneCap); break;
            default: f(s.cableCapacitance); break;
        }
    }
};

template <>
struct SourceAccess<bassdi::wdft::ResistiveVoltageSourceT<double>>
{
    using Top = bassdi::wdft::ResistiveVoltageSourceT<double>;
    static Top& top(Top& s) noexcept { return s; }
    static void prepare(Top&, double) {}
    static void scaleState(Top&, double) noexcept {}
    static Top& voltage(Top& s) noexcept { return s; }

    static constexpr int kStates = 0;
    template <typename F>
    static void visitState(Top&, int, F&&)
    {
    }
};
} // namespace detail

// The box's DI transformer referred to its primary: the source drives the primary winding's
// resistance and leakage inductance; across the magnetizing branch sit the winding capacitance and
// the console load reflected through the 10:1 turns ratio. The saturating magnetizing inductance is
// the root of the tree.
template <typename Source>
class DICircuit
{
    using Access = detail::SourceAccess<Source>;

public:
    using Resistor = bassdi::wdft::ResistorT<double>;
    using Inductor = bassdi::wdft::InductorT<double>;
    using Capacitor = bassdi::wdft::CapacitorT<double>;
    using PrimaryWinding = bassdi::wdft::WDFSeriesT<double, Resistor, Inductor>;
    using Loop = bassdi::wdft::WDFSeriesT<double, typename Access::Top, PrimaryWinding>;
    using Shunt = bassdi::wdft::WDFParallelT<double, Capacitor, Resistor>;
    using Top = bassdi::wdft::WDFParallelT<double, Loop, Shunt>;
    using Core = bassdi::MagnetizingInductorT<double, Top>;

    static constexpr double kConstructionLoad = Model::consoleLoad[1]; // ohm, the LOAD switch's middle position

    explicit DICircuit(Source& s) : source(s) {}
    DICircuit(const DICircuit&) = delete;
    DICircuit& operator=(const DICircuit&) = delete;

    // The reactive elements (the source's, the leakage inductance, the winding capacitance) and
    // the tree folded around the core (see bassdi::LinearTree), for runs in registers and lanes.
    // Fold again after any element value changes.
    static constexpr int kStates = Access::kStates + 2;
    using Folded = bassdi::LinearTree<kStates, 1>;
    Folded folded;

    // a reactive element's stored wave
    double state(int i)
    {
        double z = 0.0;
        visitState(i, [&](auto& element) { z = element.wdf.a; });
        return z;
    }
    void setState(int i, double z)
    {
        visitState(i, [&](auto& element) { element.incident(z); });
    }

    void fold()
    {
        std::array<double, kStates> z {};
        for (int i = 0; i < kStates; ++i)
            z[static_cast<size_t>(i)] = state(i);
        auto& voltage = Access::voltage(source);
        const double volts = voltage.getVoltage();

        struct Probe
        {
            DICircuit& circuit;
            void setState(int i, double v) { circuit.setState(i, v); }
            void setSource(int, double v) { Access::voltage(circuit.source).setVoltage(v); }
            double reflected() { return circuit.top.reflected(); }
            void incident(double a) { circuit.top.incident(a); }
            double state(int i) { return circuit.state(i); }
            double output() { return circuit.output(); }
        } probe { *this };
        folded.measure(probe);

        for (int i = 0; i < kStates; ++i)
            setState(i, z[static_cast<size_t>(i)]);
        voltage.setVoltage(volts);
    }

    // new rate for every reactive part, all stored energy and the core's magnetisation cleared
    void prepare(double rate)
    {
        Access::prepare(source, rate);
        leakageInductance.prepare(rate);
        windingCapacitance.prepare(rate);
        core.setCore(Model::coreInductance, Model::coreFluxScale, Model::coreExponent, Model::coreHysteresis);
        core.prepare(rate);
    }

    void setLoad(double consoleOhms)
    {
        reflectedLoad.setResistanceValue(Model::reflectedLoad(consoleOhms));
        loadOhms = consoleOhms;
        outputScale = loadOhms / (loadOhms + Model::secondaryResistance) / Model::turnsRatio;
    }

    // one sample; the source voltage is set by the caller. Returns the voltage at the console input.
    double step() noexcept
    {
        core.incident(top.reflected());
        top.incident(core.reflected());
        return output();
    }

    // the reflected load's voltage, down through the turns ratio and the secondary's own resistance
    double output() const noexcept { return reflectedLoad.voltage() * outputScale; }

    // two circuits stepped side by side (both sources set by the caller, the same transformer on
    // different sources), their core solves in one pair of lanes: the same results as each alone
    template <typename OtherSource>
    static void stepPair(DICircuit& first, double& firstOut, DICircuit<OtherSource>& second, double& secondOut) noexcept
    {
        const double a = first.top.reflected();
        const double b = second.top.reflected();
        Core::incidentLanes(first.core, a, second.core, b);
        first.top.incident(first.core.reflected());
        second.top.incident(second.core.reflected());
        firstOut = first.output();
        secondOut = second.output();
    }

    // The same circuit in the left and the right channel, one sample each, their core solves in one
    // pair of lanes (see MagnetizingInductorT::incidentLanes): the same results as each alone.
    static bassdi::Lanes stepLanes(DICircuit& left, DICircuit& right) noexcept
    {
        const double a = left.top.reflected();
        const double b = right.top.reflected();
        Core::incidentLanes(left.core, a, right.core, b);
        left.top.incident(left.core.reflected());
        right.top.incident(right.core.reflected());
        return bassdi::pack(left.output(), right.output());
    }

    // Two such pairs at once (both channels' PASSIVE and LINE circuits), their lane solves overlapping.
    template <typename OtherSource>
    static void stepLanes(DICircuit& left, DICircuit& right, bassdi::Lanes& out, DICircuit<OtherSource>& otherLeft,
                          DICircuit<OtherSource>& otherRight, bassdi::Lanes& otherOut) noexcept
    {
        const double a = left.top.reflected();
        const double b = right.top.reflected();
        const double c = otherLeft.top.reflected();
        const double d = otherRight.top.reflected();
        Core::incidentLanes(left.core, a, right.core, b, otherLeft.core, c, otherRight.core, d);
        left.top.incident(left.core.reflected());
        right.top.incident(right.core.reflected());
        otherLeft.top.incident(otherLeft.core.reflected());
        otherRight.top.incident(otherRight.core.reflected());
        out = bassdi::pack(left.output(), right.output());
        otherOut = bassdi::pack(otherLeft.output(), otherRight.output());
    }

    double coreFlux() const noexcept { return core.flux; }

    template <typename F>
    void visitState(int i, F&& f)
    {
        if (i < Access::kStates)
            Access::visitState(source, i, f);
        else if (i == Access::kStates)
            f(leakageInductance);
        else
            f(windingCapacitance);
    }

    // a drive move scales the stored energy with the signal: every reactive state and the core's flux
    void scaleState(double k) noexcept
    {
        Access::scaleState(source, k);
        leakageInductance.scaleState(k);
        windingCapacitance.scaleState(k);
        core.scaleState(k);
    }

    Source& source;
    Resistor windingResistance { Model::primaryResistance };
    Inductor leakageInductance { Model::leakageInductance };
    PrimaryWinding primaryWinding { windingResistance, leakageInductance };
    Loop loop { Access::top(source), primaryWinding };
    Capacitor windingCapacitance { Model::windingCapacitance };
    Resistor reflectedLoad { Model::reflectedLoad(kConstructionLoad) };
    Shunt shunt { windingCapacitance, reflectedLoad };
    Top top { loop, shunt };
    Core core { top };
    double loadOhms = kConstructionLoad; // ohm, R_L

private:
    double outputScale = kConstructionLoad / (kConstructionLoad + Model::secondaryResistance) / Model::turnsRatio;
};
} // namespace tolvane
