#include "ui/SRGBLayer.h"

namespace wendrel
{

SRGBLayer::SRGBLayer (juce::Component* componentToWatch)
    : juce::ComponentMovementWatcher (componentToWatch)
{
    declare();
}

void SRGBLayer::componentMovedOrResized (bool, bool) {}

void SRGBLayer::componentPeerChanged()
{
    declare();
}

void SRGBLayer::componentVisibilityChanged() {}

#if ! JUCE_MAC
void SRGBLayer::declare()
{
    auto* watched = getComponent();

    if (watched == nullptr || watched->getPeer() == nullptr)
        return;

    // X11 and Windows surfaces carry no colour space of their own: there is nothing to tag.
}
#endif

} // namespace wendrel
