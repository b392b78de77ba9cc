#include "circuits/ChannelRun.h"

namespace tolvane
{
// the post filter's sections a path, as its runs' pipelines hold them
constexpr size_t kPostSections = TubePlan::kPostCoefs / 2;
static_assert(Channel::kRunLength <= bassdi::HalfbandLowpass::kMaxRun);

// One channel's tube outputs of a run, normalised and post-filtered, in place of the raw ones: the
// samples that hear a path go through its post filter as one run (HalfbandLowpass::processRun),
// which computes what the filter computes sample by sample in mixTube.
void Channel::postFilterAlone(Channel& channel, const RunSample (&held)[1][kRunLength],
                              double (&tube)[2][1][kRunLength], int m)
{
    // MOD off for the whole run: nothing to filter
    if (std::none_of(held[0], held[0] + m, [](const RunSample& h) { return h.mix.modFade > 0.0; }))
        return;
    for (int which = 0; which < 2; ++which)
    {
        TubePath& path = which == 0 ? channel.ultraPath : channel.ecoPath;
        const double gain = which == 0 ? channel.ultraGain : channel.ecoGain;
        double v[kRunLength];
        int at[kRunLength], count = 0;
        for (int i = 0; i < m; ++i)
            if (hears(held[0][i].mix, which))
            {
                at[count] = i;
                v[count++] = channel.tubeScaled(held[0][i].mix, tube[which][0][i], gain);
            }
        if (count > 0 && channel.postFilter)
            path.post.processRun<kPostSections>(v, count);
        for (int j = 0; j < count; ++j)
            tube[which][0][at[j]] = v[j];
    }
}

// The two channels' tube outputs of a run, normalised and post-filtered, in place of the raw
// ones: where both hear a path for at least the post filter's depth of samples, both channels'
// filters run those samples as pipelines, the left and the right channel in a pair of lanes, path
// A and then path B; elsewhere each channel's filter sample by sample. Either way each filter
// computes what it computes alone.
void Channel::postFilterInLanes(Channel& left, Channel& right, const RunSample (&held)[2][kRunLength],
                                double (&tube)[2][2][kRunLength], int m)
{
    Channel* channels[2] = { &left, &right };
    for (int which = 0; which < 2; ++which)
    {
        TubePath Channel::*path = which == 0 ? &Channel::ultraPath : &Channel::ecoPath;
        bool heard[2][kRunLength], anyHeard = false;
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                heard[c][i] = hears(held[c][i].mix, which);
                anyHeard = anyHeard || heard[c][i];
            }
        if (! anyHeard)
            continue;
        bassdi::HalfbandLowpass& l = (left.*path).post;
        bassdi::HalfbandLowpass& r = (right.*path).post;
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const Channel& ch = *channels[c];
                tube[which][c][i] = heard[c][i] ? ch.tubeScaled(held[c][i].mix, tube[which][c][i],
                                                                which == 0 ? ch.ultraGain : ch.ecoGain)
                                                : 0.0;
            }

        const bool inLanes = left.postFilter && right.postFilter;
        for (int i = 0; i < m;)
        {
            int end = i;
            while (inLanes && end < m && heard[0][end] && heard[1][end])
                ++end;
            if (bassdi::HalfbandLowpass::processRuns<kPostSections>(l, r, tube[which][0] + i, tube[which][1] + i,
                                                                    end - i))
            {
                i = end;
                continue;
            }
            end = std::max(end, i + 1);
            for (; i < end; ++i)
                for (int c = 0; c < 2; ++c)
                    if (heard[c][i] && channels[c]->postFilter)
                        tube[which][c][i] = (channels[c]->*path).post.process(tube[which][c][i]);
        }
    }
}

void Channel::processBlock(Channel& channel, float* x, int n)
{
    if (channel.passiveCircuit == nullptr || channel.exactSolvers)
    {
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(channel.processSample(static_cast<double>(x[i])));
        return;
    }
#if BASSDI_WIDE_LANES
    if (channel.wideLanes)
        return WideLanes::run(channel, x, n);
#endif
    runBlock<1, false>({ &channel }, { x }, n);
}

void Channel::processBlock(Channel& left, float* xl, Channel& right, float* xr, int n)
{
    if (left.passiveCircuit == nullptr || right.passiveCircuit == nullptr || left.exactSolvers || right.exactSolvers)
    {
        for (int i = 0; i < n; ++i)
        {
            double l = static_cast<double>(xl[i]), r = static_cast<double>(xr[i]);
            processPair(left, l, right, r);
            xl[i] = static_cast<float>(l);
            xr[i] = static_cast<float>(r);
        }
        return;
    }
#if BASSDI_WIDE_LANES
    if (left.wideLanes && right.wideLanes)
        return WideLanes::run(left, xl, right, xr, n);
#endif
    runBlock<2, false>({ &left, &right }, { xl, xr }, n);
}
} // namespace tolvane
