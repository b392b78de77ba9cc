#include "ui/Fonts.h"

#include "OrvaAssets.h"

namespace wendrel::ui
{
namespace
{
// The holder is deliberately never freed: fonts made from it may still be alive in static objects that are
// destroyed after ours when the plug-in is unloaded.
juce::Typeface::Ptr* leakedTypeface (const void* data, size_t size)
{
    return new juce::Typeface::Ptr (juce::Typeface::createSystemTypefaceFor (data, size));
}

juce::Typeface::Ptr plexSansSemiBold()
{
    static juce::Typeface::Ptr* const tf = leakedTypeface (OrvaAssets::PlexSansSemiBold_ttf,
                                                           (size_t) OrvaAssets::PlexSansSemiBold_ttfSize);
    return *tf;
}
} // namespace

juce::Font sansFont (float height)
{
    // A font built on the typeface keeps its family and style names; the height is the pixel height
    // (ascent plus descent), with no extra kerning and no horizontal squeeze.
    return juce::Font (plexSansSemiBold()).withHeight (height);
}

} // namespace wendrel::ui
