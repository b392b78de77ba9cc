#pragma once

#include "bassdi/WDF.h"
#include "circuits/Pickups.h"

namespace tolvane
{
// The bass itself, replayed: the pickup's voltage behind its coil resistance and inductance, across
// the coil's own capacitance, the volume pot, the open tone control and the cable. The DI circuit
// hangs on the top port, so the pickup sees the box's input instead of the recording input.
class PBassSource
{
public:
    using VoltageSource = bassdi::wdft::ResistiveVoltageSourceT<double>;
    using Inductor = bassdi::wdft::InductorT<double>;
    using Capacitor = bassdi::wdft::CapacitorT<double>;
    using Resistor = bassdi::wdft::ResistorT<double>;

    using Coil = bassdi::wdft::WDFSeriesT<double, VoltageSource, Inductor>;
    using ToneNetwork = bassdi::wdft::WDFSeriesT<double, Resistor, Capacitor>;
    using PickupLoad = bassdi::wdft::WDFParallelT<double, Capacitor, Resistor>;
    using ToneAndCable = bassdi::wdft::WDFParallelT<double, ToneNetwork, Capacitor>;
    using Controls = bassdi::wdft::WDFParallelT<double, PickupLoad, ToneAndCable>;
    using TopPort = bassdi::wdft::WDFParallelT<double, Coil, Controls>;

    PBassSource() = default;
    PBassSource(const PBassSource&) = delete;
    PBassSource& operator=(const PBassSource&) = delete;

    void setPickup(const Pickup& p)
    {
        pickupVoltage.setResistanceValue(p.coilResistance);
        coilInductance.setInductanceValue(p.coilInductance);
        coilCapacitance.setCapacitanceValue(p.coilCapacitance);
        volumePot.setResistanceValue(p.volumePot);
        toneCap.setCapacitanceValue(p.toneCap);
    }

    void setCable(double capacitance) { cableCapacitance.setCapacitanceValue(capacitance); }

    void setVoltage(double volts) noexcept { pickupVoltage.setVoltage(volts); }

    // new rate for the reactive parts, stored energy cleared
    void prepare(double rate)
    {
        coilInductance.prepare(rate);
        coilCapacitance.prepare(rate);
        toneCap.prepare(rate);
        cableCapacitance.prepare(rate);
    }

    void scaleState(double k) noexcept
    {
        coilInductance.scaleState(k);
        coilCapacitance.scaleState(k);
        toneCap.scaleState(k);
        cableCapacitance.scaleState(k);
    }

    VoltageSource pickupVoltage { kPickups[0].coilResistance };
    Inductor coilInductance { kPickups[0].coilInductance };
    Coil coil { pickupVoltage, coilInductance };
    Capacitor coilCapacitance { kPickups[0].coilCapacitance };
    Resistor volumePot { kPickups[0].volumePot };
    Resistor tonePot { kTonePot };
    Capacitor toneCap { kPickups[0].toneCap };
    ToneNetwork toneNetwork { tonePot, toneCap };
    Capacitor cableCapacitance { kCables[1] };
    PickupLoad pickupLoad { coilCapacitance, volumePot };
    ToneAndCable toneAndCable { toneNetwork, cableCapacitance };
    Controls controls { pickupLoad, toneAndCable };
    TopPort topPort { coil, controls };
};
} // namespace tolvane
