#include "ui/SRGBLayer.h"

#import <AppKit/AppKit.h>
#import <QuartzCore/QuartzCore.h>

namespace wendrel
{

void SRGBLayer::declare()
{
    auto* watched = getComponent();

    if (watched == nullptr)
        return;

    auto* peer = watched->getPeer();

    if (peer == nullptr)
        return;

    auto* view = static_cast<NSView*> (peer->getNativeHandle());

    if (view == nil)
        return;

    CALayer* layer = [view layer];

    // Only a Metal layer takes a colour space; a plain Core Animation layer is left as the system made it.
    if (layer != nil && [layer isKindOfClass: [CAMetalLayer class]])
    {
        CGColorSpaceRef srgb = CGColorSpaceCreateWithName (kCGColorSpaceSRGB);
        [(CAMetalLayer*) layer setColorspace: srgb];
        CGColorSpaceRelease (srgb);
    }
}

} // namespace wendrel
