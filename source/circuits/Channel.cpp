#include "circuits/Channel.h"

#include <algorithm>
#include <cmath>

#include "bassdi/LaneWidth.h"
#include "circuits/Model.h"

namespace tolvane
{
namespace
{

constexpr double kSourceFadeSeconds = 0.01;
constexpr double kBringUpSeconds = 0.03;
constexpr double kModFadeSeconds = 0.015; // STOCK/MOD and ULTRA/ECO
constexpr double kGateDownSeconds = 0.005;
constexpr double kGateUpSeconds = 0.03;
constexpr double kMeterReleaseSeconds = 0.25;

constexpr double kInverseFluxScale = 1.0 / Model::coreFluxScale;

double smoothstep(double t) noexcept { return (3.0 - 2.0 * t) * t * t; }

double moveTowards(double value, double target, double step) noexcept
{
    if (value < target)
        return std::min(target, value + step);
    if (value > target)
        return std::max(target, value - step);
    return value;
}
} // namespace

void Channel::prepare(const Preparation& preparation)
{
    const double rate = preparation.rate;
    const Settings& settings = preparation.settings;
    channelRate = rate;
    postFilter = preparation.postFilter;
    exactSolvers = preparation.exactSolvers;
    wideLanes = ! exactSolvers && bassdi::useWideLanes();

    // the switches as they stand, in force from the first sample
    setup = pendingSetup = settings.setup;
    setupPending = false;
    lineMode = settings.line ? 1 : 0;
    eco = settings.eco;
    mod = settings.mod;

    ultraPath.clear();

    // the circuits refer to their sources, so they go first and come back last
    passiveCircuit.reset();
    lineCircuit.reset();
    bassSource = std::make_unique<PBassSource>();
    lineSource = std::make_unique<LineSource>(Model::lineSourceResistance);
    passiveCircuit = std::make_unique<PassiveCircuit>(*bassSource);
    lineCircuit = std::make_unique<LineCircuit>(*lineSource);
    passiveCircuit->core.exact = exactSolvers;
    lineCircuit->core.exact = exactSolvers;

    updateUndoFilter();
    undoState = {};

    resetState();

    gains.prepare(rate);
    sourceStep = 1.0 / (kSourceFadeSeconds * rate);
    warmStep = 1.0 / (kBringUpSeconds * rate);
    gateDownStep = 1.0 / (kGateDownSeconds * rate);
    gateUpStep = 1.0 / (kGateUpSeconds * rate);
    meterRelease = std::exp(-1.0 / (kMeterReleaseSeconds * rate));
    fadeStep = 1.0 / (kModFadeSeconds * rate);
    restAfter = std::max(1, static_cast<int>(std::ceil(kRestSeconds * rate)));

    // the tube paths: ULTRA runs its first stage at tubeFactor times the channel rate, ECO at half
    // that (or at the same rate when ULTRA runs at twice the channel rate); each second stage at
    // half its first. Their gains and settled states depend on the rate
    // alone and come from the shared calibration, measured once per rate and process.
    ultraTubes = std::make_unique<TubePair>();
    tubeFactor = TubePlan::tubeFactor(rate);
    ultraPath.design(rate);
    ecoPath.design(rate);
    ultraTubes->setExact(exactSolvers);
    ultraTubes->configure(TubePlan::ultraStageRate(rate));
    tubeCalibration = &TubeCalibration::get(rate, exactSolvers, wideLanes);
    ultraGain = tubeCalibration->ultraGain;
    ultraMag100 = tubeCalibration->ultraMag100;
    settleUltraPath();

    ecoTubes = std::make_unique<TubePair>();
    ecoTubes->setExact(exactSolvers);
    ecoTubes->configure(TubePlan::ecoStageRate(rate));
    ecoGain = tubeCalibration->ecoGain;
    settleEcoPath();

    // DRIVE at its place, heard at once; a prepared channel is at rest until its input is not silent
    gains.update(settings.drive);
    snapToTargets();
    restIfIdle();
}

// Settling a path from rest always ends in the same state for a given rate, so it is a copy of
// the stored one: samplers and post filter cleared, both stages at their operating point.
void Channel::settleUltraPath()
{
    if (ultraTubes == nullptr || tubeCalibration == nullptr)
        return;
    ultraPath = tubeCalibration->ultra.path;
    ultraTubes->setState(tubeCalibration->ultra.stages);
}

void Channel::settleEcoPath()
{
    if (ecoTubes == nullptr || tubeCalibration == nullptr)
        return;
    ecoPath = tubeCalibration->eco.path;
    ecoTubes->setState(tubeCalibration->eco.stages);
}

double Channel::tubeAt(double x) { return tubeUltraSample(ultraPath, *ultraTubes, x); }

double Channel::tubeEcoAt(double x) { return tubeEcoSample(ecoPath, *ecoTubes, x); }

void Channel::snapToTargets()
{
    gains.snap();
    sourcePosition = static_cast<double>(lineMode);
    modFade = mod ? 1.0 : 0.0;
    ecoFade = eco ? 1.0 : 0.0;
    warmFade = eco ? 0.0 : 1.0;
}

void Channel::resetState()
{
    if (passiveCircuit != nullptr)
    {
        passiveCircuit->prepare(channelRate);
        lineCircuit->prepare(channelRate);
    }
    applySetup();
    undoState = {};
    snapToTargets();
    settleUltraPath();
    settleEcoPath();
    coreLevel = 0.0;
    setupGate = 1.0;
    setupPending = false;
    quietSamples = 0;
    restIfIdle();
}

// Steps 1 to 3 of a sample, and the source voltages of steps 4 and 5.
Channel::Front Channel::front(double x)
{
    Front f;

    // 1. drive: the stored energy of every circuit follows the gain into it, so a drive move
    // sounds like a level change at the input, not like a step
    const double gainBefore = gains.coreDrive.gain;
    gains.coreDrive.advance();
    const double g = gains.coreDrive.gain;
    if (g != gainBefore)
    {
        const double k = g / gainBefore;
        passiveCircuit->scaleState(k);
        lineCircuit->scaleState(k);
    }
    gains.passiveLoss.advance();
    gains.lineLoss.advance();
    f.g = g;

    // 2. the recording input undone: transposed direct form II
    const double u = kVoltsPerUnit * x;
    const double y = undoB[0] * u + undoState[0];
    undoState[0] = undoB[1] * u - undoA[1] * y + undoState[1];
    undoState[1] = undoB[2] * u - undoA[2] * y + undoState[2];
    undoState[2] = undoB[3] * u - undoA[3] * y;

    // 3. in ECO only the heard source circuit runs; a switch first brings the other one up
    f.target = static_cast<double>(lineMode);
    bringUpSource();
    const double w = smoothstep(warmFade);

    // 4. the bass, replayed into the box, and 5. the line driver (the series loop turns its voltage
    // round, the minus turns it back)
    f.runPassive = warmFade > 0.0 || sourcePosition < 0.5;
    f.runLine = warmFade > 0.0 || sourcePosition >= 0.5;
    if (f.runPassive)
        bassSource->setVoltage(sourcePosition < 0.5 ? y * g : y * w * g);
    if (f.runLine)
        lineSource->setVoltage(sourcePosition >= 0.5 ? -u * g : -u * w * g);
    return f;
}

// One sample of the circuits the front half chose; when both run their core solves go side by side.
void Channel::stepCircuits(const Front& f, double& p, double& l)
{
    p = 0.0;
    l = 0.0;
    if (f.runPassive && f.runLine)
        PassiveCircuit::stepPair(*passiveCircuit, p, *lineCircuit, l);
    else if (f.runPassive)
        p = passiveCircuit->step();
    else
        l = lineCircuit->step();
}

// Steps 4 and 5 from the circuits' outputs, then steps 6 to 8; returns the STOCK signal.
double Channel::mix(const Front& f, double p, double l)
{
    // back out of the drive and the box's own 100 Hz gain, and from volts to units
    const double undrive = 1.0 / f.g;
    p *= gains.passiveLoss.gain * undrive * passiveOutScale;
    l *= gains.lineLoss.gain * undrive * lineOutScale;

    // 6. source crossfade, once the circuit coming in is up
    if (sourcePosition != f.target && warmFade >= 1.0)
        sourcePosition = moveTowards(sourcePosition, f.target, sourceStep);
    double out;
    if (sourcePosition > 0.0 && sourcePosition < 1.0)
        out = p + (l - p) * smoothstep(sourcePosition);
    else
        out = sourcePosition < 0.5 ? p : l;

    // 7. load, pickup and cable change only at silence
    stepSetupGate();

    // 8. tube drive and the MOD and quality fades
    gains.tubeDrive.advance();
    gains.tubeLoss.advance();
    modFade = moveTowards(modFade, mod ? 1.0 : 0.0, fadeStep);
    ecoFade = moveTowards(ecoFade, eco ? 1.0 : 0.0, fadeStep);
    return out;
}

// 9. the tube paths' outputs (post-filtered) crossfaded with STOCK
double Channel::tubeCrossfade(double out, const TubeMix& at, double tu, double te) const noexcept
{
    double t;
    if (at.ecoFade <= 0.0)
        t = tu;
    else if (at.ecoFade >= 1.0)
        t = te;
    else
        t = tu + (te - tu) * smoothstep(at.ecoFade);
    return out + (t - out) * smoothstep(at.modFade);
}

// 9. the tube paths' raw outputs, normalised, post-filtered and crossfaded with STOCK
double Channel::mixTube(double out, const TubeMix& at, double ultraRaw, double ecoRaw)
{
    double tu = 0.0, te = 0.0;
    if (at.ultraHeard())
    {
        tu = tubeScaled(at, ultraRaw, ultraGain);
        if (postFilter)
            tu = ultraPath.post.process(tu);
    }
    if (at.ecoHeard())
    {
        te = tubeScaled(at, ecoRaw, ecoGain);
        if (postFilter)
            te = ecoPath.post.process(te);
    }
    return tubeCrossfade(out, at, tu, te);
}

// 10. the core lamp: instant attack, 0.25 s release
void Channel::updateMeter() noexcept
{
    const double flux = sourcePosition >= 0.5 ? lineCircuit->coreFlux() : passiveCircuit->coreFlux();
    const double level = std::abs(flux) * kInverseFluxScale;
    coreLevel = level > coreLevel ? level : coreLevel * meterRelease;
}

// 11. the setup gate
double Channel::gate() const noexcept { return smoothstep(setupGate); }

// Steps 10 and 11.
double Channel::finish(double out)
{
    updateMeter();
    return out * gate();
}

double Channel::processSample(double x)
{
    if (passiveCircuit == nullptr)
        return 0.0;
    resting = false;

    const Front f = front(x);
    double p, l;
    stepCircuits(f, p, l);
    double out = mix(f, p, l);

    // 9. the tube stage, only while MOD is heard
    if (modFade > 0.0)
    {
        const double q = tubeInput(out);
        const double ultraRaw = ultraHeard() ? tubeAt(q) : 0.0;
        const double ecoRaw = ecoHeard() ? tubeEcoAt(q) : 0.0;
        out = mixTube(out, tubeMix(), ultraRaw, ecoRaw);
    }
    return finish(out);
}

// Steps 1 to 8 of the left and the right channel, in place: the STOCK signal of each. Where both
// run the same circuit, its core solve goes into one pair of lanes.
void Channel::stepStock(Channel& left, double& xl, Channel& right, double& xr)
{
    const Front fl = left.front(xl);
    const Front fr = right.front(xr);
    double pl, ll, pr, lr;
    if (fl.runPassive == fr.runPassive && fl.runLine == fr.runLine)
    {
        bassdi::Lanes p {}, l {};
        if (fl.runPassive && fl.runLine)
            PassiveCircuit::stepLanes(*left.passiveCircuit, *right.passiveCircuit, p, *left.lineCircuit,
                                      *right.lineCircuit, l);
        else if (fl.runPassive)
            p = PassiveCircuit::stepLanes(*left.passiveCircuit, *right.passiveCircuit);
        else
            l = LineCircuit::stepLanes(*left.lineCircuit, *right.lineCircuit);
        pl = p[0], pr = p[1], ll = l[0], lr = l[1];
    }
    else
    {
        left.stepCircuits(fl, pl, ll);
        right.stepCircuits(fr, pr, lr);
    }
    double outL = left.mix(fl, pl, ll);
    double outR = right.mix(fr, pr, lr);
    xl = outL;
    xr = outR;
}

// The left and right channel, one sample each, stepped together: every decision is each channel's
// own, and where both run the same circuit its solve goes into one pair of lanes. Each channel
// computes exactly what processSample computes for it.
void Channel::processPair(Channel& left, double& xl, Channel& right, double& xr)
{
    if (left.passiveCircuit == nullptr || right.passiveCircuit == nullptr)
    {
        xl = left.processSample(xl);
        xr = right.processSample(xr);
        return;
    }

    left.resting = right.resting = false;
    double outL = xl, outR = xr;
    stepStock(left, outL, right, outR);

    // 9. each tube path that both channels hear runs in lanes, any other one alone
    const bool tubeL = left.modFade > 0.0, tubeR = right.modFade > 0.0;
    if (tubeL || tubeR)
    {
        const double ql = tubeL ? left.tubeInput(outL) : 0.0, qr = tubeR ? right.tubeInput(outR) : 0.0;
        double ultraL = 0.0, ultraR = 0.0, ecoL = 0.0, ecoR = 0.0;
        if (left.ultraHeard() && right.ultraHeard() && TubeLanes::handles(left.ultraPath, right.ultraPath))
        {
            const auto y = TubeLanes { left.ultraPath, *left.ultraTubes, right.ultraPath, *right.ultraTubes }.ultra(
                bassdi::pack(ql, qr));
            ultraL = y[0], ultraR = y[1];
        }
        else
        {
            if (left.ultraHeard())
                ultraL = left.tubeAt(ql);
            if (right.ultraHeard())
                ultraR = right.tubeAt(qr);
        }
        if (left.ecoHeard() && right.ecoHeard() && TubeLanes::handles(left.ecoPath, right.ecoPath))
        {
            const auto y =
                TubeLanes { left.ecoPath, *left.ecoTubes, right.ecoPath, *right.ecoTubes }.eco(bassdi::pack(ql, qr));
            ecoL = y[0], ecoR = y[1];
        }
        else
        {
            if (left.ecoHeard())
                ecoL = left.tubeEcoAt(ql);
            if (right.ecoHeard())
                ecoR = right.tubeEcoAt(qr);
        }
        if (tubeL)
            outL = left.mixTube(outL, left.tubeMix(), ultraL, ecoL);
        if (tubeR)
            outR = right.mixTube(outR, right.tubeMix(), ultraR, ecoR);
    }
    xl = left.finish(outL);
    xr = right.finish(outR);
}
} // namespace tolvane
