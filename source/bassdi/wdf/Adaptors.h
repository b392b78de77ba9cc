#pragma once

#include "bassdi/wdf/WDFCore.h"

// Three-port adaptors with the upward port adapted. The children are held by reference and keep
// their place in the parent's port order: first constructor argument = first port.

namespace bassdi::wdft
{
// Series connection: the same current through both children, their voltages add.
//   R = R1 + R2;  up: b = -(b1 + b2);  down: a_k = b_k - (R_k / R)(a + b1 + b2)
template <typename T, typename Port1, typename Port2>
class WDFSeriesT final : public BaseWDF
{
public:
    WDFSeriesT(Port1& p1, Port2& p2) : port1(p1), port2(p2)
    {
        port1.connectToParent(this);
        port2.connectToParent(this);
        calcImpedance();
    }

    void calcImpedance() override
    {
        wdf.R = port1.wdf.R + port2.wdf.R;
        wdf.G = (T) 1 / wdf.R;
        port1Reflect = port1.wdf.R / wdf.R;
        port2Reflect = port2.wdf.R / wdf.R;
    }

    T reflected() noexcept
    {
        wdf.b = -(port1.reflected() + port2.reflected());
        return wdf.b;
    }

    void incident(T x) noexcept
    {
        const T sum = x + port1.wdf.b + port2.wdf.b;
        port1.incident(port1.wdf.b - port1Reflect * sum);
        port2.incident(port2.wdf.b - port2Reflect * sum);
        wdf.a = x;
    }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    Port1& port1;
    Port2& port2;
    T port1Reflect = (T) 0.5;
    T port2Reflect = (T) 0.5;
};

// Parallel connection: the same voltage across both children, their currents add.
//   G = G1 + G2;  up: b = (G1 b1 + G2 b2) / G;  down: a_k = a + b - b_k
template <typename T, typename Port1, typename Port2>
class WDFParallelT final : public BaseWDF
{
public:
    WDFParallelT(Port1& p1, Port2& p2) : port1(p1), port2(p2)
    {
        port1.connectToParent(this);
        port2.connectToParent(this);
        calcImpedance();
    }

    void calcImpedance() override
    {
        wdf.G = port1.wdf.G + port2.wdf.G;
        wdf.R = (T) 1 / wdf.G;
        port1Reflect = port1.wdf.G / wdf.G;
        port2Reflect = port2.wdf.G / wdf.G;
    }

    T reflected() noexcept
    {
        wdf.b = port1Reflect * port1.reflected() + port2Reflect * port2.reflected();
        return wdf.b;
    }

    void incident(T x) noexcept
    {
        const T common = x + wdf.b;
        port1.incident(common - port1.wdf.b);
        port2.incident(common - port2.wdf.b);
        wdf.a = x;
    }

    T voltage() const noexcept { return (wdf.a + wdf.b) * (T) 0.5; }
    T current() const noexcept { return (wdf.a - wdf.b) * (T) 0.5 * wdf.G; }

    WDFMembers<T> wdf;

private:
    Port1& port1;
    Port2& port2;
    T port1Reflect = (T) 0.5;
    T port2Reflect = (T) 0.5;
};
} // namespace bassdi::wdft
