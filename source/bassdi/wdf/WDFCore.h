#pragma once

// Wave digital filter core. A port carries the voltage wave pair a (incident, travelling into the
// element) and b (reflected, travelling out of it) about a port resistance R:
//   v = (a + b) / 2,   i = (a - b) / (2 R).
// Trees are built bottom-up from one-port elements joined by three-port adaptors; every adaptor's
// upward port is adapted (reflection-free), so one pass of reflected waves up the tree and one pass
// of incident waves down it computes a sample without delay-free loops. The nonlinear element sits
// at the root and solves its port relation itself.

namespace bassdi::wdft
{
// Port record of every node: resistance, conductance and the two waves of its upward port.
template <typename T>
struct WDFMembers
{
    T R = (T) 1.0e-9; // ohm
    T G = (T) 1.0e9;  // siemens
    T a = (T) 0.0;    // incident wave, V
    T b = (T) 0.0;    // reflected wave, V
};

// Everything a node needs to pass an impedance change up to the node it is connected to. The
// virtual calls here run only when an element value actually changes, never per sample.
class BaseWDF
{
public:
    virtual ~BaseWDF() = default;

    // recompute this node's port resistance from its own value or its children
    virtual void calcImpedance() = 0;

    // recompute, then tell the parent; a root stops the chain
    virtual void propagateImpedanceChange()
    {
        calcImpedance();
        if (parent != nullptr)
            parent->propagateImpedanceChange();
    }

    void connectToParent(BaseWDF* p) { parent = p; }

protected:
    BaseWDF* parent = nullptr;
};

// Base of a tree's root: it owns the solve, reads its port's resistance when it needs it, and ends
// the upward impedance propagation.
class RootWDF : public BaseWDF
{
public:
    void propagateImpedanceChange() override { calcImpedance(); }

protected:
    template <typename Node>
    void connectToNode(Node* node)
    {
        node->connectToParent(this);
    }
};
} // namespace bassdi::wdft
