#pragma once

#include <algorithm>
#include <cmath>

#include "bassdi/TriodeRoot.h"
#include "bassdi/WDF.h"

// A common-cathode triode gain stage. The input drives the grid through a grid stopper, with the
// grid leak and the Miller-multiplied input capacitance to ground; the plate hangs from B+ through
// its plate resistor and feeds the next load through a coupling capacitor; the cathode sits on its
// bias resistor, bypassed or not. The triode itself is the root joining the three ports.
//
//        B+ --Rp--+-- Cc --+--> out (across Rload)
//                 |        Rload
//   in --Rs--+--grid plate  |
//            |    \_/      gnd
//        Cin  Rleak  |cathode
//            gnd     +--Rk || Ck -- gnd

namespace bassdi
{
class CommonCathode
{
public:
    using GridPort = wdft::WDFParallelT<double, wdft::ResistiveVoltageSourceT<double>,
                                        wdft::WDFParallelT<double, wdft::CapacitorT<double>, wdft::ResistorT<double>>>;
    using PlatePort = wdft::WDFParallelT<double, wdft::ResistiveVoltageSourceT<double>,
                                         wdft::WDFSeriesT<double, wdft::CapacitorT<double>, wdft::ResistorT<double>>>;
    using CathodePort = wdft::WDFParallelT<double, wdft::ResistorT<double>, wdft::CapacitorT<double>>;
    using Root = TriodeRootT<double, GridPort, PlatePort, CathodePort>;

    struct Values
    {
        double supplyVoltage;   // B+, V
        double plateResistor;   // ohm
        double cathodeResistor; // ohm
        double cathodeCap;      // cathode bypass capacitor, F; 0 = none
        double gridStopper;     // in series with the grid drive, ohm
        double gridLeak;        // grid to ground, ohm
        double couplingCap;     // output coupling capacitor, F
        double loadResistor;    // load after the coupling capacitor, ohm
        double millerGain;      // stage gain seen by the grid-plate capacitance
        TriodeConstants triode;
    };

    // An unbypassed cathode still gets a capacitor element, small enough to be no bypass at all.
    static constexpr double kNoCathodeCap = 1.0e-12; // F

    // Settling: the slow capacitors shrink by this factor, so a few milliseconds of silence charge
    // them to the operating point that would otherwise take seconds.
    static constexpr double kSettleShrink = 400.0;
    static constexpr int kSettleExtraSamples = 64;
    static constexpr int kSettleRestoredSamples = 32;
    static constexpr int kSettlePolishSamples = 16;

    explicit CommonCathode(const Values& v)
    {
        root.setConstants(v.triode);
        values = v;
        rate = 192000.0;
        hasCathodeCap = v.cathodeCap > 0.0;
        cathodeCapElement.setCapacitanceValue(cathodeCapValue());
    }

    // the adaptors hold references into this object
    CommonCathode(const CommonCathode&) = delete;
    CommonCathode& operator=(const CommonCathode&) = delete;

    // The Miller input capacitance: grid-cathode plus (1 + stage gain) times grid-plate.
    static double inputCapacitance(const Values& v)
    {
        return v.triode.capGridCathode + (1.0 + v.millerGain) * v.triode.capGridPlate;
    }

    // Element values and the rate, with every capacitor discharged; no settling.
    void configure(double sampleRate)
    {
        rate = sampleRate;
        gridSource.setResistanceValue(values.gridStopper);
        gridLeakResistor.setResistanceValue(values.gridLeak);
        gridCap.setCapacitanceValue(inputCapacitance(values));
        plateSupply.setResistanceValue(values.plateResistor);
        plateSupply.setVoltage(values.supplyVoltage);
        outputCap.setCapacitanceValue(values.couplingCap);
        outputLoad.setResistanceValue(values.loadResistor);
        cathodeResistorElement.setResistanceValue(values.cathodeResistor);
        gridCap.prepare(rate);
        outputCap.prepare(rate);
        cathodeCapElement.prepare(rate);
    }

    // Rate and element values, then settle to the operating point.
    void prepare(double sampleRate)
    {
        configure(sampleRate);
        settle();
    }

    // Number of samples run with the shrunken capacitors: 5 ms at the stage's rate, plus 64.
    static int settleSamples(double sampleRate)
    {
        const int n = static_cast<int>(std::ceil(sampleRate * 0.25 / kSettleShrink * 8.0));
        return std::max(0, n + kSettleExtraSamples);
    }

    // Brings the stage to its DC operating point with no input. Starts from discharged capacitors,
    // so the result depends on the rate alone and a stored copy of it is exactly a settled stage.
    void settle() noexcept
    {
        gridCap.reset();
        outputCap.reset();
        cathodeCapElement.reset();

        outputCap.setCapacitanceValue(values.couplingCap / kSettleShrink);
        if (hasCathodeCap)
            cathodeCapElement.setCapacitanceValue(values.cathodeCap / kSettleShrink);

        gridSource.setVoltage(0.0);
        root.clearHistory();

        const int n = settleSamples(rate);
        for (int i = 0; i < n; ++i)
            root.process();

        outputCap.setCapacitanceValue(values.couplingCap);
        if (hasCathodeCap)
            cathodeCapElement.setCapacitanceValue(values.cathodeCap);

        for (int i = 0; i < kSettleRestoredSamples; ++i)
            root.process();

        // What the charging leaves is close to the operating point but not on it: an unbypassed
        // cathode's tiny capacitor rings at half the rate, decaying over tenths of a second, and
        // the coupling capacitor is a few millivolts short. At rest no current flows into any
        // capacitor, so each holds the voltage across it: put them there, solve again, and repeat
        // until the stage is its own fixed point and a silent input gives a silent output.
        for (int i = 0; i < kSettlePolishSamples; ++i)
        {
            root.process();
            State s = getState();
            s.gridCap[0] = s.gridCap[1] = root.gridVoltage;
            s.cathodeCap[0] = s.cathodeCap[1] = root.cathodeVoltage;
            s.outputCap[0] = s.outputCap[1] = -root.plateVoltage; // the load end of the branch at 0 V
            setState(s);
        }
    }

    // One sample: the input voltage on the grid source, the solve, the voltage across the load.
    double process(double input) noexcept
    {
        gridSource.setVoltage(input);
        root.process();
        return outputLoad.voltage();
    }

    // Two stages, each one sample, solved side by side (see TriodeRootT::processPair): the same
    // results as a.process(inputA) and b.process(inputB).
    static void processPair(CommonCathode& a, double inputA, double& outputA, CommonCathode& b, double inputB,
                            double& outputB) noexcept
    {
        a.gridSource.setVoltage(inputA);
        b.gridSource.setVoltage(inputB);
        Root::processPair(a.root, b.root);
        outputA = a.outputLoad.voltage();
        outputB = b.outputLoad.voltage();
    }

    // The same stage in two circuits (the left and right channel's copy), one sample each, solved in
    // one pair of lanes (see TriodeRootT::processLanes): the same results as each alone.
    static Lanes processLanes(CommonCathode& left, CommonCathode& right, Lanes input) noexcept
    {
        left.gridSource.setVoltage(input[0]);
        right.gridSource.setVoltage(input[1]);
        Root::processLanes(left.root, right.root);
        return pack(left.outputLoad.voltage(), right.outputLoad.voltage());
    }

    // Two such pairs of stages at once, their lane solves overlapping.
    static void processLanes(CommonCathode& left, CommonCathode& right, Lanes input, Lanes& output,
                             CommonCathode& otherLeft, CommonCathode& otherRight, Lanes otherInput,
                             Lanes& otherOutput) noexcept
    {
        left.gridSource.setVoltage(input[0]);
        right.gridSource.setVoltage(input[1]);
        otherLeft.gridSource.setVoltage(otherInput[0]);
        otherRight.gridSource.setVoltage(otherInput[1]);
        Root::processLanes(left.root, right.root, otherLeft.root, otherRight.root);
        output = pack(left.outputLoad.voltage(), right.outputLoad.voltage());
        otherOutput = pack(otherLeft.outputLoad.voltage(), otherRight.outputLoad.voltage());
    }

    // The stage's linear part in closed form, for the fast block solver (StageRunner): the three
    // ports' reflected waves from the capacitor states and the grid drive, and the states' update
    // from the port voltages the triode sets. The same tree as above, its adaptors folded into a
    // few shares of conductance and resistance; each capacitor follows the trapezoidal rule,
    // z' = 2 V - z, with V the voltage across it.
    struct Linear
    {
        double driveShare;    // bg = driveShare Vin + gridShare zg
        double gridShare;
        double plateBias;     // bp = plateBias - outputShare zo (the supply's share of B+)
        double outputShare;
        double cathodeShare;  // bk = cathodeShare zk
        double couplingShare; // the coupling capacitor's share of the output branch: zo' = zo - 2 share (Vp + zo)
        double loadShare;     // the load's share: output = -loadShare (Vp + zo)
        double Rg, Rp, Rk;    // port resistances, ohm
    };

    Linear linear() const noexcept
    {
        const double gCap = gridCap.wdf.G, gLeak = gridLeakResistor.wdf.G, gSource = gridSource.wdf.G;
        const double gShunt = gCap + gLeak;
        const double gSupply = plateSupply.wdf.G;
        const double rBranch = outputCap.wdf.R + outputLoad.wdf.R;
        const double gBranch = 1.0 / rBranch;
        const double gBias = cathodeResistorElement.wdf.G, gBypass = cathodeCapElement.wdf.G;
        return { gSource / (gSource + gShunt),
                 gShunt / (gSource + gShunt) * (gCap / gShunt),
                 gSupply / (gSupply + gBranch) * plateSupply.getVoltage(),
                 gBranch / (gSupply + gBranch),
                 gBypass / (gBias + gBypass),
                 outputCap.wdf.R / rBranch,
                 outputLoad.wdf.R / rBranch,
                 gridPort.wdf.R,
                 platePort.wdf.R,
                 cathodePort.wdf.R };
    }

    // All signal state of the stage: the three capacitors' waves, the solver's history, the input.
    struct State
    {
        double gridCap[2], outputCap[2], cathodeCap[2]; // incident, reflected
        Root::State root;
        double input;
    };

    State getState() const noexcept
    {
        return { { gridCap.wdf.a, gridCap.wdf.b },
                 { outputCap.wdf.a, outputCap.wdf.b },
                 { cathodeCapElement.wdf.a, cathodeCapElement.wdf.b },
                 root.getState(),
                 gridSource.getVoltage() };
    }

    void setState(const State& s) noexcept
    {
        restoreCap(gridCap, s.gridCap);
        restoreCap(outputCap, s.outputCap);
        restoreCap(cathodeCapElement, s.cathodeCap);
        root.setState(s.root);
        gridSource.setVoltage(s.input);
    }

    double getRate() const noexcept { return rate; }
    const Values& getValues() const noexcept { return values; }
    bool hasBypassCap() const noexcept { return hasCathodeCap; }


    // grid: drive through the stopper, input capacitance and grid leak to ground
    wdft::ResistiveVoltageSourceT<double> gridSource { 1000.0 };
    wdft::CapacitorT<double> gridCap { 1.0e-10, 192000.0 };
    wdft::ResistorT<double> gridLeakResistor { 1.0e6 };
    wdft::WDFParallelT<double, wdft::CapacitorT<double>, wdft::ResistorT<double>> gridShunt { gridCap, gridLeakResistor };
    GridPort gridPort { gridSource, gridShunt };

    // plate: B+ through the plate resistor, and the coupling capacitor into the load
    wdft::ResistiveVoltageSourceT<double> plateSupply { 100000.0 };
    wdft::CapacitorT<double> outputCap { 2.2e-8, 192000.0 };
    wdft::ResistorT<double> outputLoad { 1.0e6 };
    wdft::WDFSeriesT<double, wdft::CapacitorT<double>, wdft::ResistorT<double>> outputBranch { outputCap, outputLoad };
    PlatePort platePort { plateSupply, outputBranch };

    // cathode: bias resistor with its bypass capacitor
    wdft::ResistorT<double> cathodeResistorElement { 1500.0 };
    wdft::CapacitorT<double> cathodeCapElement { 2.5e-5, 192000.0 };
    CathodePort cathodePort { cathodeResistorElement, cathodeCapElement };

    Root root { gridPort, platePort, cathodePort };

private:
    double cathodeCapValue() const { return hasCathodeCap ? values.cathodeCap : kNoCathodeCap; }

    static void restoreCap(wdft::CapacitorT<double>& cap, const double (&waves)[2]) noexcept
    {
        cap.incident(waves[0]); // the stored wave is the last incident one
        cap.wdf.b = waves[1];
    }

    Values values {};
    double rate = 192000.0;
    bool hasCathodeCap = true;
};

// The two stages of the box's tube mod: a high-gain first stage with a bypassed cathode, and an
// unbypassed second stage with a low plate resistor that drives the output.
namespace TubeMod
{
inline constexpr CommonCathode::Values kStage1 { 250.0, 100000.0, 1500.0, 2.5e-5, 68000.0, 1.0e6, 1.0e-7, 250000.0,
                                                60.0, k12AX7 };
inline constexpr CommonCathode::Values kStage2 {
    250.0, 22000.0, 1000.0, 0.0, 40000.0, 1.0e6, 1.0e-6, 47000.0, 9.0,
    { 21.5, 1.3, 1180.0, 84.0, 300.0, 0.0015, 13.9, 1.354, 1.6e-12, 1.5e-12 }
};
} // namespace TubeMod
} // namespace bassdi
