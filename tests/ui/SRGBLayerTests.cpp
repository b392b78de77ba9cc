/*
 * Checks that a layer watching a component copes with that component being resized, deleted, and
 * put on and taken off the desktop.
 */
#include "ui/SRGBLayer.h"

#include "DesktopWindows.h"

#include <gtest/gtest.h>

namespace
{
TEST (SRGBLayer, OutlivesTheComponentItWatches)
{
    auto editor = std::make_unique<juce::Component>();
    wendrel::SRGBLayer layer (editor.get());
    EXPECT_EQ (layer.getComponent(), editor.get());

    editor->setSize (300, 200); // moves and resizes are ignored
    editor.reset();

    EXPECT_EQ (layer.getComponent(), nullptr);
    // With the component gone, both calls must return without touching it; the test passes by not
    // crashing.
    layer.declare(); // must find nothing to do
    layer.componentPeerChanged();
}

TEST (SRGBLayer, FollowsTheComponentOntoTheDesktop)
{
    if (! desktop::available())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    desktop::ignoreHarmlessXErrors();

    juce::Component editor;
    editor.setBounds (50, 50, 200, 100);
    wendrel::SRGBLayer layer (&editor);

    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary); // the peer changes: declare() runs again
    // Without a peer the explicit declare() below would not be tried against a real window.
    ASSERT_NE (editor.getPeer(), nullptr);
    layer.declare();
    editor.removeFromDesktop();
    EXPECT_EQ (layer.getComponent(), &editor);
}

} // namespace
