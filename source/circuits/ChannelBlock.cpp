#include "circuits/ChannelRun.h"

namespace tolvane
{
// One channel's tube outputs of a run, normalised and post-filtered, in place of the raw ones: the
// samples that hear a path go through its post filter as one run (HalfbandLowpass::processRun),
// which computes what the filter computes sample by sample in mixTube.
void Channel::postFilterAlone(Channel& channel, const RunSample (&held)[1][kRunLength],
                              double (&tube)[2][1][kRunLength], int m)
{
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
            path.post.processRun(v, count);
        for (int j = 0; j < count; ++j)
            tube[which][0][at[j]] = v[j];
    }
}

// The two channels' tube outputs of a run, normalised and post-filtered, in place of the raw
// ones: where both hear a path its post filters run in one pair of lanes, elsewhere each alone.
void Channel::postFilterInLanes(Channel& left, Channel& right, const RunSample (&held)[2][kRunLength],
                                double (&tube)[2][2][kRunLength], int m)
{
    Channel* channels[2] = { &left, &right };
    for (int which = 0; which < 2; ++which)
    {
        TubePath Channel::*path = which == 0 ? &Channel::ultraPath : &Channel::ecoPath;
        bool anyHeard = false;
        for (int i = 0; i < m && ! anyHeard; ++i)
            anyHeard = hears(held[0][i].mix, which) || hears(held[1][i].mix, which);
        if (! anyHeard)
            continue;

        const bool inLanes = left.postFilter && right.postFilter;
        bassdi::HalfbandLowpassLanes post;
        if (inLanes)
            post.load((left.*path).post, (right.*path).post);
        for (int i = 0; i < m; ++i)
        {
            bool heard[2];
            double v[2];
            for (int c = 0; c < 2; ++c)
            {
                const Channel& ch = *channels[c];
                heard[c] = hears(held[c][i].mix, which);
                v[c] = heard[c]
                           ? ch.tubeScaled(held[c][i].mix, tube[which][c][i], which == 0 ? ch.ultraGain : ch.ecoGain)
                           : 0.0;
            }
            if (inLanes && heard[0] && heard[1])
            {
                const auto y = post.process(bassdi::pack(v[0], v[1]));
                v[0] = y[0];
                v[1] = y[1];
            }
            else
            {
                // one channel alone at this sample (their fades part ways): its own filter
                if (inLanes)
                    post.store((left.*path).post, (right.*path).post);
                for (int c = 0; c < 2; ++c)
                    if (heard[c] && channels[c]->postFilter)
                        v[c] = (channels[c]->*path).post.process(v[c]);
                if (inLanes)
                    post.load((left.*path).post, (right.*path).post);
            }
            tube[which][0][i] = v[0];
            tube[which][1][i] = v[1];
        }
        if (inLanes)
            post.store((left.*path).post, (right.*path).post);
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
