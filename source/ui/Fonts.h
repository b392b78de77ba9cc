#pragma once

#include <juce_graphics/juce_graphics.h>

namespace wendrel::ui
{

/** The embedded semibold sans face at a height in pixels (not points). The typeface is built on first use and
    kept for the life of the process. Message thread. */
juce::Font sansFont (float height);

} // namespace wendrel::ui
