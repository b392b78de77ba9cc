#include <mutex>
#include <vector>

#include "circuits/TubeCalibration.h"

namespace tolvane
{
std::unique_ptr<TubeCalibration> TubeCalibration::compute(double channelRate)
{
    auto result = std::make_unique<TubeCalibration>();
    result->channelRate = channelRate;
    result->tubeFactor = TubePlan::tubeFactor(channelRate);
    const int factor = result->tubeFactor;

    TubePath path;
    path.design(channelRate);
    auto tubes = std::make_unique<TubePair>();

    // ULTRA: first stage at tubeFactor times the channel rate
    tubes->prepare(factor * channelRate);
    result->ultra = { path, tubes->getState() };
    double peak = 0.0, magnitude = 0.0;
    measure(channelRate, [&](double x) { return tubeUltraSample(path, *tubes, factor, x); }, peak, magnitude);
    result->ultraGain = peak / kLevel;
    result->ultraMag100 = magnitude;

    // ECO: first stage at twice the channel rate. With the first stage at 2x in ULTRA too, the two
    // paths are one function, and the ECO run would repeat the ULTRA run sample for sample.
    double ecoMagnitude = magnitude;
    if (factor == 2)
    {
        result->eco = result->ultra;
    }
    else
    {
        path.clear();
        tubes->prepare(2.0 * channelRate);
        result->eco = { path, tubes->getState() };
        measure(channelRate, [&](double x) { return tubeEcoSample(path, *tubes, factor, x); }, peak, ecoMagnitude);
    }
    result->ecoGain = ecoMagnitude * result->ultraGain / std::max(result->ultraMag100, kMagnitudeFloor);
    return result;
}

const TubeCalibration& TubeCalibration::get(double channelRate)
{
    static std::mutex m;
    static std::vector<std::unique_ptr<TubeCalibration>> cache;

    const std::lock_guard<std::mutex> lock(m);
    for (const auto& entry : cache)
        if (entry->channelRate == channelRate)
            return *entry;
    cache.push_back(compute(channelRate));
    return *cache.back();
}
} // namespace tolvane
