#pragma once

#include <array>
#include <memory>

#include "bassdi/WDF.h"
#include "circuits/ChannelSetup.h"
#include "circuits/DICircuit.h"
#include "circuits/DriveLaw.h"
#include "circuits/PBassSource.h"
#include "circuits/TubeCalibration.h"
#include "circuits/TubePath.h"

namespace tolvane
{
// The whole box for one audio channel, run at the channel rate (the host rate doubled by the
// processor's block oversampler up to 100 kHz). Two sources (the replayed passive bass behind its
// input-undo filter, and a line driver), each driving its own copy of the transformer so the two can
// be crossfaded; the tube stage MOD puts in the path, in an ULTRA and an ECO version; the drive law's
// smoothed gains; and a fade on every switch. Nothing allocates once prepared.
//
// Where its jobs live: Channel.cpp prepares it and steps one sample (and two channels' samples
// together); DriveLaw.cpp holds the drive law and its make-up gains, AnalyticGain.cpp the level
// matching of the circuits and TubeCalibration.cpp that of the tube paths; ChannelSwitches.cpp the
// hand-overs of quality, source, setup and MOD with the bring-up of a source circuit and the setup
// gate; ChannelRest.cpp when a channel may rest; ChannelBlock.cpp the block scheduling (the steady
// loop, runs of tube blocks, rest).
class Channel
{
public:
    using LineSource = bassdi::wdft::ResistiveVoltageSourceT<double>;
    using PassiveCircuit = DICircuit<PBassSource>;
    using LineCircuit = DICircuit<LineSource>;

    // What the channel starts with: where it runs, and the switches and DRIVE it is heard at from its
    // first sample, every fade at its end, every glide arrived, no setup change pending.
    struct Settings
    {
        ChannelSetup setup {}; // load, recorded pickup and cable
        bool line = false;     // LINE, else PASSIVE
        bool eco = false;      // ECO, else ULTRA
        bool mod = false;      // MOD, else STOCK
        double drive = 0.0;    // DRIVE / 10
    };
    struct Preparation
    {
        double rate = 96000.0;     // the channel rate in Hz
        bool postFilter = true;    // the tube paths' post filter (on when the host rate is doubled)
        bool exactSolvers = false; // the reference arithmetic: the C library's functions, the
                                   // tightest stop tests; the oracle the fast box is checked against
        Settings settings {};
    };

    // The one way in: builds every circuit, filter and tube stage for the rate, and puts the
    // settings in force. Allocates; never on the audio thread.
    void prepare(const Preparation& preparation);

    // Per-block hand-over from the processor. Each moves the box through its own fade, glide or
    // gate: quality (ULTRA/ECO), source, the setup switches (at silence), MOD, DRIVE.
    void setEco(bool on);
    void setLineMode(bool line);
    void requestSetup(int load, int pickup, int cable);
    void setMod(bool on);
    void updateDrive(double drive) { gains.update(drive); }

    // back to silence as prepared, with the switches where they stand now and every fade at its end
    void resetState();

    double processSample(double x);
    double getCoreLevel() const { return coreLevel; }

    // The two channels of a stereo box, one sample each (in place), stepped together: each gets
    // exactly what processSample gives it, and the circuits both run share their solves.
    static void processPair(Channel& left, double& xl, Channel& right, double& xr);

    // A run of samples of one channel, or of the left and the right channel, in place, in the fast
    // arithmetic: the box of processSample and processPair, with the tube paths run a block at a
    // time (see TubeBlock). In the reference arithmetic they step sample by sample.
    static void processBlock(Channel& channel, float* x, int n);
    static void processBlock(Channel& left, float* xl, Channel& right, float* xr, int n);

    // Rest. After the box's tail of exactly silent input, with nothing moving (no fade, glide or
    // setup change) and the output fallen under kRestLevel, a channel stops computing and plays
    // exact zeros; its state stays as it was, which is where silence would have kept it. The
    // first sample that is not silent (or any change that starts a fade) wakes it. A prepared or
    // reset channel is at rest. The reference arithmetic never rests. (ChannelRest.cpp)
    static constexpr double kRestSeconds = 0.3;  // the tail the host is told about
    static constexpr double kRestLevel = 1.0e-8; // of full scale: 160 dB down, under any converter
    bool canRest() const noexcept;
    // at rest, and still nothing moving: a switch since (MOD, quality, source, setup, drive) wakes it
    bool isResting() const noexcept { return resting && canRest(); }
    // `samples` channel samples of silence at rest: only the lamp's release moves
    void restFor(int samples) noexcept;

    // one channel-rate sample through the ULTRA or the ECO tube path; the value passed in is a tenth
    // of the first grid's voltage, the result the second stage's output voltage
    double tubeAt(double x);
    double tubeEcoAt(double x);

    // What the processor, tools and benchmarks may look at. (Tests see the rest through ChannelProbe.)
    const ChannelSetup& setupInForce() const noexcept { return setup; }
    bool isEco() const noexcept { return eco; }
    bool hasPostFilter() const noexcept { return postFilter; }
    // whether processBlock runs the wide build of the lane code (see bassdi/LaneWidth.h): chosen by
    // prepare from the processor's features, never in the reference arithmetic
    bool runsWideLanes() const noexcept { return wideLanes; }
    const DriveLaw& driveLaw() const noexcept { return gains; }
    const PassiveCircuit& passive() const noexcept { return *passiveCircuit; }
    const LineCircuit& line() const noexcept { return *lineCircuit; }
    const TubePair& ultraStages() const noexcept { return *ultraTubes; }
    const TubePair& ecoStages() const noexcept { return *ecoTubes; }

    // what the tube's mix into a sample depends on, taken when the sample's fades have moved
    struct TubeMix
    {
        double drive, makeUp, modFade, ecoFade;
        bool ultraHeard() const noexcept { return modFade > 0.0 && ecoFade < 1.0; }
        bool ecoHeard() const noexcept { return modFade > 0.0 && ecoFade > 0.0; }
    };

    // what a sample of a run leaves for the tube and the gate (see ChannelBlock.cpp)
    static constexpr int kRunLength = 32;
    struct RunSample
    {
        double out;  // the STOCK signal
        double tube; // what goes into the tube paths
        TubeMix mix;
        double gate;
    };

private:
    friend struct ChannelProbe; // the tests' view of the state, and their way to plant faults

    static constexpr double kVoltsPerUnit = 2.0; // one unit of input is two volts of source voltage

    // State, in signal order.
    double channelRate = 192000.0; // Hz
    std::unique_ptr<PBassSource> bassSource;
    std::unique_ptr<LineSource> lineSource;
    std::unique_ptr<PassiveCircuit> passiveCircuit;
    std::unique_ptr<LineCircuit> lineCircuit;
    std::array<double, 4> undoB {};
    std::array<double, 4> undoA {};
    std::array<double, 3> undoState {};
    double passiveGain100 = 1.0;
    double lineGain100 = 1.0;
    ChannelSetup setup;
    int lineMode = 0; // 0 PASSIVE, 1 LINE
    ChannelSetup pendingSetup;
    bool setupPending = false;
    DriveLaw gains;              // the drive law: the drive into the core and the tube, and their make-ups
    double sourcePosition = 0.0; // 0 PASSIVE, 1 LINE
    double warmFade = 0.0;       // input fade of a source circuit being brought up
    TubePath ecoPath;
    std::unique_ptr<TubePair> ecoTubes;
    bool eco = false;
    double ecoFade = 0.0; // 0 ULTRA, 1 ECO
    double ecoGain = 1.0;
    double ultraMag100 = 1.0;
    std::unique_ptr<TubePair> ultraTubes;
    TubePath ultraPath;
    bool postFilter = true;
    int tubeFactor = 4;
    bool mod = false;
    double modFade = 0.0; // 0 STOCK, 1 MOD
    double fadeStep = 0.0005;
    double ultraGain = 1.0;
    double sourceStep = 0.0005;
    double warmStep = 0.0002;
    double setupGate = 1.0;
    double gateDownStep = 0.001;
    double gateUpStep = 0.0002;
    double coreLevel = 0.0;
    double meterRelease = 0.9999;

    // the tube paths' gains and settled states for this channel rate, shared process-wide
    const TubeCalibration* tubeCalibration = nullptr;
    bool exactSolvers = false;
    bool wideLanes = false;

    bool resting = false;
    int quietSamples = 0; // samples of silent input in a row, while awake
    int restAfter = 1;    // kRestSeconds at the channel rate

    double passiveOutScale = 0.5; // 0.5 / passiveGain100
    double lineOutScale = 0.5;    // 0.5 / lineGain100

    // the setup in force reaches the circuits, the level matching and the input-undo filter
    // (ChannelSwitches.cpp)
    void applySetup();
    void updateUndoFilter();
    // every fade and glide at its end
    void snapToTargets();
    void restIfIdle() noexcept { resting = canRest(); }
    void settleUltraPath();
    void settleEcoPath();

    // what the first steps of a sample decided for the source circuits
    struct Front
    {
        double g = 1.0;      // gain of the drive into the core
        double target = 0.0; // lineMode as a position
        bool runPassive = false, runLine = false;
    };

    // one sample in the steps where two channels can meet: the front steps up to the source
    // voltages, the circuits, the mix up to the STOCK signal, the tube paths, the lamp and gate
    Front front(double x);
    void bringUpSource();
    void stepCircuits(const Front& f, double& p, double& l);
    double mix(const Front& f, double p, double l);
    void stepSetupGate();
    // 9. what goes into the tube paths: a tenth of the first grid's voltage
    double tubeInput(double out) const noexcept { return 2.0 * out * gains.tubeDrive.gain / TubePlan::kGridScale; }
    bool ultraHeard() const noexcept { return modFade > 0.0 && ecoFade < 1.0; }
    bool ecoHeard() const noexcept { return modFade > 0.0 && ecoFade > 0.0; }

    // 9. where the tube mix of this sample stands: the drive into the tube, its make-up and the fades
    TubeMix tubeMix() const noexcept { return { gains.tubeDrive.gain, gains.tubeLoss.gain, modFade, ecoFade }; }
    // 9. a tube path's raw output normalised to unity gain at low level, with its make-up
    double tubeScaled(const TubeMix& at, double raw, double pathGain) const noexcept
    {
        return raw / (2.0 * at.drive * pathGain) * at.makeUp;
    }
    double tubeCrossfade(double out, const TubeMix& at, double tu, double te) const noexcept;
    double mixTube(double out, const TubeMix& at, double ultraRaw, double ecoRaw);
    void updateMeter() noexcept;
    double gate() const noexcept;
    double finish(double out);

    static void stepStock(Channel& left, double& xl, Channel& right, double& xr);
    // Wide: the wide build of the lane code (four lanes in stereo), run through WideLanes
    template <int Count, bool Wide>
    static void runBlock(const std::array<Channel*, Count>& channels, const std::array<float*, Count>& x, int n);
    template <int Count, bool Wide>
    static void runSteady(const std::array<Channel*, Count>& channels, const std::array<float*, Count>& x, int start,
                          int m, RunSample (&held)[Count][kRunLength]);
    // two channels whose circuits and modes match step side by side in the steady loop
    static bool sameCircuits(const Channel& left, const Channel& right) noexcept
    {
        return left.eco == right.eco && left.lineMode == right.lineMode
               && left.passiveCircuit->folded == right.passiveCircuit->folded
               && left.lineCircuit->folded == right.lineCircuit->folded;
    }
    static void postFilterInLanes(Channel& left, Channel& right, const RunSample (&held)[2][kRunLength],
                                  double (&tube)[2][2][kRunLength], int m);
    static void postFilterAlone(Channel& channel, const RunSample (&held)[1][kRunLength],
                                double (&tube)[2][1][kRunLength], int m);

    struct WideLanes;
};
} // namespace tolvane
