#include "circuits/TubeCalibration.h"

#include "circuits/TubeBlock.h"

#include "bassdi/LaneWidth.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvane
{
namespace
{
// The calibration sine through a path a block at a time, as the channel of that lane build plays it.
template <bool Eco>
void measureBlocks(double channelRate, TubeBlock<double>& block, double& peak, double& magnitude)
{
    TubeCalibration::measure(
        channelRate,
        [&](const double* in, double* out, int n) { Eco ? block.eco(in, out, n) : block.ultra(in, out, n); }, peak,
        magnitude);
}

#if BASSDI_WIDE_LANES
template <bool Eco>
BASSDI_WIDE_BUILD void measureBlocksWide(double channelRate, TubeBlock<double>& block, double& peak, double& magnitude)
{
    measureBlocks<Eco>(channelRate, block, peak, magnitude);
}
#endif

// One path from rest: its stages prepared (and so settled) at their rates, its settled state
// stored, then the calibration sine run through it: a block at a time in the fast arithmetic, in
// the lane build the channels of this process run (see TubeCalibration::wide), sample by sample in
// the reference one.
template <bool Eco>
void settleAndMeasure(double channelRate, double stage1Rate, bool exact, bool wide, SettledTubePath& settled,
                      double& peak, double& magnitude)
{
    TubePath path;
    path.design(channelRate);
    auto tubes = std::make_unique<TubePair>();
    tubes->setExact(exact);
    tubes->prepare(stage1Rate);
    settled = { path, tubes->getState() };
    TubeBlock<double> block(path, *tubes);
    block.readAhead(wide);
    if (! exact && TubeBlock<double>::handles(path))
    {
#if BASSDI_WIDE_LANES
        if (wide)
            return measureBlocksWide<Eco>(channelRate, block, peak, magnitude);
#endif
        return measureBlocks<Eco>(channelRate, block, peak, magnitude);
    }
    TubeCalibration::measure(
        channelRate,
        [&](const double* in, double* out, int n)
        {
            for (int i = 0; i < n; ++i)
                out[i] = Eco ? tubeEcoSample(path, *tubes, in[i]) : tubeUltraSample(path, *tubes, in[i]);
        },
        peak, magnitude);
}
} // namespace

std::unique_ptr<TubeCalibration> TubeCalibration::compute(double channelRate, bool exactSolvers)
{
    return compute(channelRate, exactSolvers, bassdi::useWideLanes());
}

std::unique_ptr<TubeCalibration> TubeCalibration::compute(double channelRate, bool exactSolvers, bool wide)
{
    auto result = std::make_unique<TubeCalibration>();
    result->channelRate = channelRate;
    result->exact = exactSolvers;
    result->wide = wide && ! exactSolvers;
    result->tubeFactor = TubePlan::tubeFactor(channelRate);

    // ULTRA: the first stage at tubeFactor times the channel rate
    double peak = 0.0, magnitude = 0.0;
    auto ultra = [&]
    {
        settleAndMeasure<false>(channelRate, TubePlan::ultraStageRate(channelRate), exactSolvers, result->wide,
                                result->ultra, peak, magnitude);
    };

    // ECO: each stage at half its ULTRA rate. When ULTRA runs at twice the channel rate the two
    // paths are one function and an ECO run would repeat the ULTRA run sample for sample.
    if (TubePlan::samplers(channelRate) == 1)
    {
        ultra();
        result->eco = result->ultra;
        result->ultraGain = peak / kLevel;
        result->ultraMag100 = magnitude;
        result->ecoGain = magnitude * result->ultraGain / std::max(magnitude, kMagnitudeFloor);
        return result;
    }

    // The two paths share nothing, so the ECO run goes on a second thread while ULTRA runs here.
    double ecoPeak = 0.0, ecoMagnitude = 0.0;
    auto eco = [&]
    {
        settleAndMeasure<true>(channelRate, TubePlan::ecoStageRate(channelRate), exactSolvers, result->wide,
                               result->eco, ecoPeak, ecoMagnitude);
    };
    struct Worker
    {
        std::thread thread;
        ~Worker()
        {
            if (thread.joinable())
                thread.join();
        }
    } worker;
    try
    {
        worker.thread = std::thread(eco);
    }
    catch (const std::system_error&)
    {
        // no thread to be had: one after the other
    }
    ultra();
    if (worker.thread.joinable())
        worker.thread.join();
    else
        eco();

    result->ultraGain = peak / kLevel;
    result->ultraMag100 = magnitude;
    result->ecoGain = ecoMagnitude * result->ultraGain / std::max(result->ultraMag100, kMagnitudeFloor);
    return result;
}

const TubeCalibration& TubeCalibration::get(double channelRate, bool exactSolvers)
{
    return get(channelRate, exactSolvers, bassdi::useWideLanes());
}

const TubeCalibration& TubeCalibration::get(double channelRate, bool exactSolvers, bool wideLanes)
{
    static std::mutex m;
    static std::vector<std::unique_ptr<TubeCalibration>> cache;

    const bool wide = wideLanes && ! exactSolvers;
    const std::lock_guard<std::mutex> lock(m);
    for (const auto& entry : cache)
        if (entry->channelRate == channelRate && entry->exact == exactSolvers && entry->wide == wide)
            return *entry;
    cache.push_back(compute(channelRate, exactSolvers, wide));
    return *cache.back();
}
} // namespace tolvane
