#include "circuits/TubeCalibration.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tolvane
{
namespace
{
// One path from rest: its stages prepared (and so settled) at their rates, its settled state
// stored, then the calibration sine run through it.
template <typename Step>
void settleAndMeasure(double channelRate, double stage1Rate, bool exact, SettledTubePath& settled, double& peak,
                      double& magnitude, Step&& step)
{
    TubePath path;
    path.design(channelRate);
    auto tubes = std::make_unique<TubePair>();
    tubes->setExact(exact);
    tubes->prepare(stage1Rate);
    settled = { path, tubes->getState() };
    TubeCalibration::measure(channelRate, [&](double x) { return step(path, *tubes, x); }, peak, magnitude);
}
} // namespace

std::unique_ptr<TubeCalibration> TubeCalibration::compute(double channelRate, bool exactSolvers)
{
    auto result = std::make_unique<TubeCalibration>();
    result->channelRate = channelRate;
    result->exact = exactSolvers;
    result->tubeFactor = TubePlan::tubeFactor(channelRate);

    // ULTRA: the first stage at tubeFactor times the channel rate
    double peak = 0.0, magnitude = 0.0;
    auto ultra = [&]
    {
        settleAndMeasure(channelRate, TubePlan::ultraStageRate(channelRate), exactSolvers, result->ultra, peak, magnitude,
                         [](TubePath& p, TubePair& t, double x) { return tubeUltraSample(p, t, x); });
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
        settleAndMeasure(channelRate, TubePlan::ecoStageRate(channelRate), exactSolvers, result->eco, ecoPeak, ecoMagnitude,
                         [](TubePath& p, TubePair& t, double x) { return tubeEcoSample(p, t, x); });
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
    static std::mutex m;
    static std::vector<std::unique_ptr<TubeCalibration>> cache;

    const std::lock_guard<std::mutex> lock(m);
    for (const auto& entry : cache)
        if (entry->channelRate == channelRate && entry->exact == exactSolvers)
            return *entry;
    cache.push_back(compute(channelRate, exactSolvers));
    return *cache.back();
}
} // namespace tolvane
