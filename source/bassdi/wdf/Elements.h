#pragma once

#include "bassdi/wdf/WDFCore.h"

// One-port wave digital elements. Reactive elements are discretised with the trapezoidal rule
// (bilinear transform), which turns each into a resistance and a one-sample wave memory.

namespace bassdi::wdft
{
template <typename T>
class ResistorT final : public BaseWDF
{
public:
    explicit ResistorT(T value) : resistance(value) { calcImpedance(); }

    void setResistanceValue(T newValue)
    {
        if (newValue == resistance)
            return;
        resistance = newValue;
        propagateImpedanceChange();
    }

    T getResistanceValue() const noexcept { return resistance; }

    void calcImpedance() override
    {
        wdf.R = resistance;
        wdf.G = (T) 1 / wdf.R;
    }

    // a matched resistor absorbs everything that arrives: b = 0
    T reflected() noexcept { return wdf.b = (T) 0; }
    void incident(T x) noexcept { wdf.a = x; }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    T resistance;
};

// C with port resistance T / (2 C); its wave memory reflects last sample's incident wave.
template <typename T>
class CapacitorT final : public BaseWDF
{
public:
    explicit CapacitorT(T value, T sampleRate = (T) 48000) : capacitance(value), fs(sampleRate) { calcImpedance(); }

    void prepare(T sampleRate)
    {
        fs = sampleRate;
        propagateImpedanceChange();
        reset();
    }

    void reset() noexcept
    {
        z = (T) 0;
        wdf.a = (T) 0;
        wdf.b = (T) 0;
    }

    void setCapacitanceValue(T newValue)
    {
        if (newValue == capacitance)
            return;
        capacitance = newValue;
        propagateImpedanceChange();
    }

    T getCapacitanceValue() const noexcept { return capacitance; }

    void calcImpedance() override
    {
        wdf.R = (T) 1 / ((T) 2 * capacitance * fs);
        wdf.G = (T) 1 / wdf.R;
    }

    T reflected() noexcept { return wdf.b = z; }
    void incident(T x) noexcept
    {
        wdf.a = x;
        z = x;
    }

    // rescale the stored charge along with the signal that put it there
    void scaleState(T k) noexcept
    {
        wdf.a *= k;
        z *= k;
    }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    T capacitance; // F
    T fs;          // Hz
    T z = (T) 0;
};

// L with port resistance 2 L / T; its wave memory reflects last sample's incident wave inverted.
template <typename T>
class InductorT final : public BaseWDF
{
public:
    explicit InductorT(T value, T sampleRate = (T) 48000) : inductance(value), fs(sampleRate) { calcImpedance(); }

    void prepare(T sampleRate)
    {
        fs = sampleRate;
        propagateImpedanceChange();
        reset();
    }

    void reset() noexcept
    {
        z = (T) 0;
        wdf.a = (T) 0;
        wdf.b = (T) 0;
    }

    void setInductanceValue(T newValue)
    {
        if (newValue == inductance)
            return;
        inductance = newValue;
        propagateImpedanceChange();
    }

    T getInductanceValue() const noexcept { return inductance; }

    void calcImpedance() override
    {
        wdf.R = (T) 2 * inductance * fs;
        wdf.G = (T) 1 / wdf.R;
    }

    T reflected() noexcept { return wdf.b = -z; }
    void incident(T x) noexcept
    {
        wdf.a = x;
        z = x;
    }

    // rescale the stored flux along with the signal that put it there
    void scaleState(T k) noexcept
    {
        wdf.a *= k;
        z *= k;
    }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    T inductance; // H
    T fs;         // Hz
    T z = (T) 0;
};

// An ideal voltage source behind a series resistance: the resistance is the port, b = Vs.
template <typename T>
class ResistiveVoltageSourceT final : public BaseWDF
{
public:
    explicit ResistiveVoltageSourceT(T value = (T) 1.0e-9) : resistance(value) { calcImpedance(); }

    void setResistanceValue(T newValue)
    {
        if (newValue == resistance)
            return;
        resistance = newValue;
        propagateImpedanceChange();
    }

    T getResistanceValue() const noexcept { return resistance; }

    void setVoltage(T newVoltage) noexcept { vs = newVoltage; }
    T getVoltage() const noexcept { return vs; }

    void calcImpedance() override
    {
        wdf.R = resistance;
        wdf.G = (T) 1 / wdf.R;
    }

    T reflected() noexcept { return wdf.b = vs; }
    void incident(T x) noexcept { wdf.a = x; }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    T resistance; // ohm
    T vs = (T) 0; // V
};
} // namespace bassdi::wdft
