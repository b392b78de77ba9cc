#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wendrel
{

/** Tags the native drawing layer of a component's window with the sRGB colour space, so the panel's
    photographs show the colours they were graded in on wide-gamut displays. Runs when created and again
    whenever the component moves to another native window (a host re-parenting the editor).
    Where the system has no such layer there is nothing to tag. */
class SRGBLayer : public juce::ComponentMovementWatcher
{
public:
    explicit SRGBLayer (juce::Component* componentToWatch);

    void declare();

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
};

} // namespace wendrel
