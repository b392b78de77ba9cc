/*
 * Draws knobs, popup rows, menus, buttons, tooltips and the resize grip into small off-screen
 * images and checks chosen pixels against the expected palette. Most tests call the drawing
 * methods directly on a Bare look-and-feel, which leaves the desktop's default alone, so they need
 * no window. The HouseDefault tests use the ordinary constructor instead and follow the one shared
 * default that its instances keep alive. They depend on the desktop starting without such a
 * default, so a test must release its instances before it ends. Tests that need a real window skip
 * themselves when there is no display, and pump messages by hand because no event loop runs.
 */
#include "ui/WendrelLookAndFeel.h"

#include "ui/Fonts.h"

#include "DesktopWindows.h"
#include "PixelProbe.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own message pump (juce_events); lets a test deliver the asynchronous callbacks a menu posts.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// The tests compare these as whole ARGB values, alpha included, so a change to the palette in the
// look-and-feel has to be repeated here. Sample points must therefore lie inside a shape, where
// edge smoothing does not mix colours.
constexpr juce::uint32 kAmber = 0xfff0a63c;
constexpr juce::uint32 kAmberHover = 0xfff3b763;
constexpr juce::uint32 kAmberDim = 0xffa97728;
constexpr juce::uint32 kTrack = 0xff2e343c;
constexpr juce::uint32 kPointer = 0xffd7dbe1;
constexpr juce::uint32 kPointerHover = 0xffffffff;
constexpr juce::uint32 kEdge = 0xff0a0c0f;

// Passing true makes the dispatch return false once nothing is pending, which ends the loop. The
// limit of 1000 keeps a message that posts itself again from hanging the test.
void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

//==============================================================================
// A 100 px knob: area 92 px, half size 46, body radius 41, the track at radius 45 and 4.6 px thick.
class Knob : public ::testing::Test
{
protected:
    // Radius 45 is the middle of the track, which spans 42.7 to 47.3, so a sample there stays
    // about 2 px clear of both smoothed edges and outside the body at 41.
    static constexpr float kCentre = 50.0f;
    static constexpr float kTrackRadius = 45.0f;
    static constexpr float kPointerRadius = 27.0f; // midway along the pointer, 0.52 to 0.8 of the body radius

    // The angles come from the slider itself, so the drawing and the sample points share one
    // travel. JUCE's defaults are 1.2 pi to 2.8 pi, which puts the middle at 2 pi, straight up.
    Knob()
    {
        slider.setBounds (0, 0, 100, 100);
        const auto p = slider.getRotaryParameters();
        start = p.startAngleRadians;
        end = p.endAngleRadians;
    }

    // The position is the proportion of the travel, 0 to 1, and goes straight to the drawing
    // method; the slider's own value is not set. The slider supplies only its state, such as
    // enabled, hover and properties.
    juce::Image draw (float position)
    {
        auto image = probe::blank (100, 100);
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, position, start, end, slider);
        return image;
    }

    // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y. At 2 pi
    // the sample is (50, 5), the top of the track; at 1.2 pi it is about (23.5, 86.4), low on the
    // left.
    static juce::Colour onArc (const juce::Image& image, float angle)
    {
        return probe::at (image, kCentre + kTrackRadius * std::sin (angle), kCentre - kTrackRadius * std::cos (angle));
    }

    // Same geometry as onArc() on the shorter radius: at 2 pi the sample is (50, 23).
    static juce::Colour onPointer (const juce::Image& image, float angle)
    {
        return probe::at (image, kCentre + kPointerRadius * std::sin (angle),
                          kCentre - kPointerRadius * std::cos (angle));
    }

    float along (float proportion) const { return start + proportion * (end - start); }

    // Colours along the travel, away from the rounded ends of the arcs.
    std::vector<juce::Colour> travel (const juce::Image& image, float from, float to) const
    {
        // Nine samples with both ends included: from 0.05 to 0.45 they are 0.05 apart. The limits
        // are proportions of the travel, not angles.
        std::vector<juce::Colour> colours;
        for (int i = 0; i <= 8; ++i)
            colours.push_back (onArc (image, along (from + (to - from) * (float) i / 8.0f)));
        return colours;
    }

    // Bare keeps the fixture from installing a desktop-wide default, which the HouseDefault tests
    // expect to be absent when they start.
    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    float start = 0.0f, end = 0.0f;
};

TEST_F (Knob, ValueArcRunsFromTheStartToTheValue)
{
    const auto image = draw (0.5f);
    // The samples stop at 0.45 and resume at 0.55, because the rounded end of the arc at 0.5
    // covers a little of the track.
    for (auto c : travel (image, 0.05f, 0.45f))
        EXPECT_EQ (c.getARGB(), kAmber) << probe::hex (c);
    for (auto c : travel (image, 0.55f, 0.95f))
        EXPECT_EQ (c.getARGB(), kTrack) << probe::hex (c);

    // The pointer stands straight up at mid travel.
    EXPECT_EQ (onPointer (image, juce::MathConstants<float>::twoPi).getARGB(), kPointer);
}

TEST_F (Knob, NoArcAtTheStart)
{
    // Counts over the whole image, so even a stray dot from a zero-length arc with rounded ends
    // would fail.
    EXPECT_EQ (probe::countMatching (draw (0.0f), probe::isAmberish), 0);
}

TEST_F (Knob, DisabledKnobDrawsTheDimArc)
{
    slider.setEnabled (false);
    // At position 1 the arc covers the whole travel, so every sample must be dim. The temporary
    // image may go before the loop body runs, since travel() returns the colours by value.
    for (auto c : travel (draw (1.0f), 0.05f, 0.95f))
        EXPECT_EQ (c.getARGB(), kAmberDim) << probe::hex (c);

    // Disabled through its parent counts the same.
    slider.setEnabled (true);
    // The slider's own flag is on again here, so only a check that also asks the parents can give
    // the dim colour.
    juce::Component parent;
    parent.addAndMakeVisible (slider);
    parent.setEnabled (false);
    EXPECT_EQ (onArc (draw (1.0f), along (0.5f)).getARGB(), kAmberDim);
    // The slider belongs to the fixture and outlives this local parent, so it is detached first.
    parent.removeChildComponent (&slider);
}

TEST_F (Knob, BipolarAtCentreDrawsNoArcButThePointerUp)
{
    // A property set to false still switches the knob to bipolar. Code that wants an ordinary knob
    // must leave the key out or remove it.
    slider.getProperties().set ("bipolar", false); // only the key's presence counts
    const auto image = draw (0.5f);
    EXPECT_EQ (probe::countMatching (image, probe::isAmberish), 0);
    EXPECT_EQ (onPointer (image, juce::MathConstants<float>::twoPi).getARGB(), kPointer);
}

TEST_F (Knob, BipolarArcGrowsFromTwelveOClock)
{
    slider.getProperties().set ("bipolar", true);

    // The arc now spans 0.5 to 0.8, so 0.53 to 0.77 is amber. The stretch before the centre, which
    // an ordinary knob would light, must show bare track.
    const auto right = draw (0.8f);
    for (auto c : travel (right, 0.53f, 0.77f))
        EXPECT_EQ (c.getARGB(), kAmber) << probe::hex (c);
    for (auto c : travel (right, 0.05f, 0.47f))
        EXPECT_EQ (c.getARGB(), kTrack) << probe::hex (c);

    // Below the centre the arc runs the other way, from 0.2 up to 0.5. This catches a start and
    // end that are not swapped.
    const auto left = draw (0.2f);
    for (auto c : travel (left, 0.23f, 0.47f))
        EXPECT_EQ (c.getARGB(), kAmber) << probe::hex (c);
    for (auto c : travel (left, 0.53f, 0.95f))
        EXPECT_EQ (c.getARGB(), kTrack) << probe::hex (c);
}

TEST_F (Knob, InverseArcAtMinimumCoversTheWholeTravel)
{
    // The inverse arc runs from the value to the end of the travel: full at 0 and gone at 1, the
    // opposite of the ordinary arc.
    slider.getProperties().set ("inverseArc", true);
    for (auto c : travel (draw (0.0f), 0.03f, 0.97f))
        EXPECT_EQ (c.getARGB(), kAmber) << probe::hex (c);

    EXPECT_EQ (probe::countMatching (draw (1.0f), probe::isAmberish), 0);
}

TEST_F (Knob, BipolarWinsOverInverseArc)
{
    slider.getProperties().set ("inverseArc", true);
    slider.getProperties().set ("bipolar", true);
    // Position 0.5 tells the two modes apart: an inverse arc would light the upper half of the
    // travel, while a bipolar one has no length there.
    EXPECT_EQ (probe::countMatching (draw (0.5f), probe::isAmberish), 0);
}

TEST_F (Knob, HoverBrightensArcAndPointerOnlyWhileEnabled)
{
    if (! desktop::available())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    desktop::ignoreHarmlessXErrors();

    // Hover state comes from JUCE's mouse sources, which need a component with a peer. The event
    // sent to the peer below takes the place of a real pointer, and (50, 50) is the middle of the
    // window.
    slider.setBounds (200, 200, 100, 100);
    slider.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    slider.setVisible (true);
    auto* peer = slider.getPeer();
    ASSERT_NE (peer, nullptr);

    // The pointer enters the knob's window.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 50.0f, 50.0f }, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    ASSERT_TRUE (slider.isMouseOverOrDragging());

    auto image = draw (1.0f);
    // At position 1 the arc is sampled at the top, (50, 5), and the pointer at the end angle,
    // about (66, 72), so both parts are checked on one image.
    EXPECT_EQ (onArc (image, along (0.5f)).getARGB(), kAmberHover);
    EXPECT_EQ (onPointer (image, end).getARGB(), kPointerHover);

    // Disabling must not end the hover, which the next line confirms. The dim colours then come
    // from the disabled state winning over hover, not from hover having been lost.
    slider.setEnabled (false);
    ASSERT_TRUE (slider.isMouseOverOrDragging());
    image = draw (1.0f);
    EXPECT_EQ (onArc (image, along (0.5f)).getARGB(), kAmberDim);
    EXPECT_EQ (onPointer (image, end).getARGB(), kPointer);

    // Moves the pointer off the knob before its window goes, so the mouse source shared by the
    // whole desktop does not carry the hover into later tests. The pump then delivers what the
    // events and the closed window have posted.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { -500.0f, -500.0f },
                            juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    slider.removeFromDesktop();
    pumpMessages();
}

//==============================================================================
// One popup row 240 x 24 px: r = (4, 1, 232, 22); text from x 28, 198 px wide (186 with a sub-menu).
class PopupRow : public ::testing::Test
{
protected:
    // Rows drawn here are never separators and are always active; a test that needs an inactive
    // row has to call the drawing method itself. The last argument, null, means that no text
    // colour is given.
    juce::Image draw (bool ticked, bool subMenu, const juce::String& text, const juce::String& shortcut,
                      const juce::Drawable* icon = nullptr, bool highlighted = false)
    {
        auto image = probe::blank (240, 24);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 240, 24 }, false, true, highlighted, ticked, subMenu, text, shortcut,
                                       icon, nullptr);
        return image;
    }

    // Pure green occurs nowhere in the palette above, so green pixels can only come from the icon.
    static std::unique_ptr<juce::Drawable> greenIcon()
    {
        auto icon = std::make_unique<juce::DrawableRectangle>();
        icon->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 16.0f)));
        icon->setFill (juce::Colour (0xff00ff00));
        return icon;
    }

    // The limits are loose because scaling and smoothing change the icon's colour a little at its
    // edges.
    static bool isGreen (juce::Colour c) { return c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60; }

    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };
};

TEST_F (PopupRow, TickIsAnAmberDotAndHidesTheIcon)
{
    const auto icon = greenIcon();

    // The row gets both a tick and an icon, so the zero count of green pixels below shows that the
    // tick replaces the icon instead of being drawn over it.
    const auto ticked = draw (true, false, "THUMP", {}, icon.get());
    EXPECT_EQ (ticked.getPixelAt (15, 11).getARGB(), kAmber); // dot centred on (16, 12), 6 px across
    EXPECT_EQ (ticked.getPixelAt (16, 12).getARGB(), kAmber);
    EXPECT_EQ (probe::countMatching (ticked, isGreen), 0);
    // The search stops short of the text at x 28. A 6 px dot centred on x 16 reaches from 13 to
    // 19; the limit of 7 leaves one pixel for smoothing.
    const auto dot = probe::boxOf (ticked, probe::isAmberish, 0, 27);
    EXPECT_LE (dot.width(), 7);
    EXPECT_LE (dot.height(), 7);

    // The same row without the tick proves that the icon does draw, so its absence above means
    // something.
    const auto plain = draw (false, false, "THUMP", {}, icon.get());
    const auto iconBox = probe::boxOf (plain, isGreen);
    ASSERT_FALSE (iconBox.empty());
    EXPECT_GE (iconBox.left, 8);
    EXPECT_LE (iconBox.right, 23);
    EXPECT_GE (iconBox.top, 3);
    EXPECT_LE (iconBox.bottom, 20);
    EXPECT_EQ (probe::countMatching (plain, probe::isAmberish), 0);
}

TEST_F (PopupRow, SubMenuRowsLoseTwelvePixelsOfTextWidth)
{
    // A right-aligned description ends where the text area ends.
    const auto without = probe::boxOf (draw (false, false, {}, "MW"), probe::inked);
    // The item text is empty, so the leftmost ink in both images is the start of the description.
    // The arrow lies to the right of it and cannot disturb the comparison of left edges.
    const auto with = probe::boxOf (draw (false, true, {}, "MW"), probe::inked);
    ASSERT_FALSE (without.empty());
    ASSERT_FALSE (with.empty());
    EXPECT_EQ (without.left - with.left, 12);
    EXPECT_LE (without.right, 28 + 198);

    // The arrow sits in the 12 px: nothing of the description reaches into it.
    const auto description = probe::boxOf (draw (false, true, {}, "MW"), probe::inked, 0, 28 + 186 + 2);
    EXPECT_LE (description.right, 28 + 186);
}

TEST_F (PopupRow, LongDescriptionIsShortenedNotOverlapped)
{
    const auto image = draw (false, false, "X", "A very long description that cannot fit into one popup row at all");
    // The box takes in the item text and the description together: nothing may start before x 28
    // or pass x 226, the right end of a row without a sub-menu.
    const auto box = probe::boxOf (image, probe::inked);
    EXPECT_GE (box.left, 28);
    EXPECT_LE (box.right, 28 + 198);
}

TEST_F (PopupRow, HighlightFillsOnlyActiveRows)
{
    // Text and description are empty, so any ink here comes from the highlight itself.
    const auto highlighted = draw (false, false, {}, {}, nullptr, true);
    EXPECT_GT (highlighted.getPixelAt (120, 12).getAlpha(), 0);
    EXPECT_EQ (highlighted.getPixelAt (120, 0).getAlpha(), 0); // row inset by 1 px

    auto inactive = probe::blank (240, 24);
    {
        juce::Graphics g (inactive);
        // Calls the method directly because draw() fixes the row as active. Here active is false
        // and highlighted is true, and nothing at all may be drawn.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, 240, 24 }, false, false, true, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_EQ (probe::countMatching (inactive, probe::inked), 0);
}

TEST_F (PopupRow, SectionHeaderIsUpperCase)
{
    // Draws the two spellings under equal conditions, so the only possible difference between the
    // images is the case of the text.
    const auto header = [this] (const juce::String& name) {
        auto image = probe::blank (240, 24);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuSectionHeaderWithOptions (g, { 0, 0, 240, 24 }, name, juce::PopupMenu::Options());
        return image;
    };

    const auto lower = header ("Box colour");
    const auto upper = header ("BOX COLOUR");
    // Without this check two blank images would match and the comparison below would pass for
    // nothing. The comparison uses ASSERT so that it stops at the first of up to 5760 differing
    // pixels.
    ASSERT_GT (probe::countMatching (upper, probe::inked), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ (lower.getPixelAt (x, y).getARGB(), upper.getPixelAt (x, y).getARGB()) << x << "," << y;

    const auto box = probe::boxOf (upper, probe::inked);
    EXPECT_GE (box.left, 14);
}

//==============================================================================
TEST (PopupBackground, HighlightRowNeedsMoreThanTwoPixels)
{
    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };
    // JUCE images cannot be zero pixels wide, so the image is at least 1 px while the method still
    // gets the real width, 0 included.
    const auto draw = [&] (int width) {
        auto image = probe::blank (std::max (1, width), 12);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, width, 12, juce::PopupMenu::Options());
        return image;
    };

    // Wide: a lit row under the top edge, lighter than the gradient below it; the border all round.
    const auto wide = draw (40);
    EXPECT_EQ (wide.getPixelAt (0, 5).getARGB(), kEdge);
    EXPECT_EQ (wide.getPixelAt (39, 5).getARGB(), kEdge);
    EXPECT_EQ (wide.getPixelAt (20, 0).getARGB(), kEdge);
    EXPECT_GT (wide.getPixelAt (20, 1).getBrightness(), wide.getPixelAt (20, 2).getBrightness());
    EXPECT_GT (wide.getPixelAt (20, 2).getBrightness(), wide.getPixelAt (20, 10).getBrightness());

    // At 3 px the border takes columns 0 and 2, leaving column 1 as the narrowest interior that
    // can show the lit row.
    const auto three = draw (3);
    EXPECT_GT (three.getPixelAt (1, 1).getBrightness(), three.getPixelAt (1, 2).getBrightness());

    // At 2 px the left and right borders meet, so every pixel must be border colour; a lit row
    // here would spoil it.
    const auto two = draw (2);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ (two.getPixelAt (x, y).getARGB(), kEdge) << x << "," << y;

    // These have no pixels to check: they pass if a width with no interior, or none at all, draws
    // without failing.
    draw (1);
    draw (0);
}

//==============================================================================
TEST (HouseDefault, SharedByAllInstancesAndGoneWithTheLast)
{
    auto& desktop = juce::Desktop::getInstance();
    // The test starts from a desktop without a house default; an instance left over from an
    // earlier test would fail here at once.
    ASSERT_EQ (dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);

    // A weak pointer watches the shared default without keeping it alive, so its lifetime depends
    // on the instances alone.
    std::weak_ptr<WendrelLookAndFeel::HouseDefault> house;
    {
        WendrelLookAndFeel bare { WendrelLookAndFeel::Bare {} };
        EXPECT_EQ (dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);
    }

    auto first = std::make_unique<WendrelLookAndFeel>();
    auto* shared = dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel());
    ASSERT_NE (shared, nullptr);
    // The desktop gets a separate object, not the editor's own instance, so the default can
    // outlive whichever editor came first.
    EXPECT_NE (shared, first.get());
    // The shared pointer returned by get() is only a temporary here. Keeping it would add an
    // owner, and neither the count of 2 nor the expiry below would hold.
    house = WendrelLookAndFeel::HouseDefault::get();
    EXPECT_EQ (&house.lock()->instance, shared);

    auto second = std::make_unique<WendrelLookAndFeel>();
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), shared);
    // One owner for each of the two instances; the second joined the existing default instead of
    // replacing it.
    EXPECT_EQ (house.use_count(), 2);

    // The instance that created the default goes first. The second one's share must keep the same
    // object installed.
    first.reset();
    EXPECT_FALSE (house.expired());
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), shared);

    // Releasing the last share must also take the default off the desktop, which would otherwise
    // still refer to a destroyed object.
    second.reset();
    EXPECT_TRUE (house.expired());
    EXPECT_EQ (dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);

    // A later editor brings a new one.
    auto third = std::make_unique<WendrelLookAndFeel>();
    EXPECT_NE (dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);
    third.reset();
    EXPECT_EQ (dynamic_cast<WendrelLookAndFeel*> (&desktop.getDefaultLookAndFeel()), nullptr);
}

TEST (HouseDefault, LeavesAForeignDesktopDefaultAlone)
{
    // The cleanup may only remove a default that is still the house's own. Here another one has
    // been installed in the meantime and must stay.
    auto& desktop = juce::Desktop::getInstance();
    juce::LookAndFeel_V4 foreign;

    auto ours = std::make_unique<WendrelLookAndFeel>();
    desktop.setDefaultLookAndFeel (&foreign); // another plug-in in the same process takes over
    ours.reset();
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), &foreign);
    // Hands the desktop back to JUCE's own default before the local look-and-feel is destroyed.
    desktop.setDefaultLookAndFeel (nullptr);
}

TEST (HouseDefault, LastInstanceClosesOpenPopupMenus)
{
    if (! desktop::available())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    desktop::ignoreHarmlessXErrors();

    auto editorLookAndFeel = std::make_unique<WendrelLookAndFeel>();
    // Starts at -1 so that a callback that never comes can be told from 0, which JUCE reports for
    // a menu closed without a choice. The callback writes to this local, so it must arrive before
    // the test ends.
    int result = -1;

    juce::PopupMenu menu;
    menu.addItem (1, "THUMP");
    menu.addItem (2, "GROWL");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 20, 20 }),
                        [&result] (int chosen) { result = chosen; });
    pumpMessages();

    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* window = modal.getModalComponent (0);
    ASSERT_NE (window, nullptr);
    // The menu was given no look-and-feel of its own, so its window uses the desktop's default.
    // That is why the window must be closed before the default goes.
    EXPECT_NE (dynamic_cast<WendrelLookAndFeel*> (&window->getLookAndFeel()), nullptr);

    // This was the only instance, so the shared default goes with it. The menu closes through
    // posted messages, and the pump is needed before the count and the result can be read. The
    // window pointer must not be used from here on.
    editorLookAndFeel.reset();
    pumpMessages();

    EXPECT_EQ (modal.getNumModalComponents(), 0);
    EXPECT_EQ (result, 0); // dismissed without a choice
    // Returns false when there was no menu left to dismiss.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

//==============================================================================
TEST (ComboBoxAndButtons, FocusAndToggleTurnTheOutlineAmber)
{
    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };

    juce::TextButton button;
    button.setBounds (0, 0, 60, 20);
    // Red is passed as the button's background on purpose: the greys expected below show that the
    // method uses its own palette instead.
    const auto drawButton = [&] (bool highlighted, bool down) {
        auto image = probe::blank (60, 20);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    };

    const auto idle = drawButton (false, false);
    EXPECT_EQ (idle.getPixelAt (30, 10).getARGB(), 0xff1e2228u);
    EXPECT_EQ (idle.getPixelAt (30, 0).getARGB(), kTrack);

    // brighter(): each channel c becomes 255 - (255 - c) / (1 + amount)
    const auto brighter = [] (juce::uint8 c, float amount) { return (juce::uint8) (255 - (255 - c) / (1.0f + amount)); };
    // With an amount of 0.03, red 30 becomes 255 - 225 / 1.03 = 36.55, cut to 36, and blue 40
    // becomes 46.
    const auto hot = drawButton (true, false).getPixelAt (30, 10);
    EXPECT_EQ (hot.getRed(), brighter (0x1e, 0.03f));
    EXPECT_EQ (hot.getBlue(), brighter (0x28, 0.03f));
    // Pressed while highlighted uses 0.06 in place of 0.03, not on top of it: red 30 becomes 42
    // and blue 40 becomes 52.
    const auto pressed = drawButton (true, true).getPixelAt (30, 10);
    EXPECT_EQ (pressed.getRed(), brighter (0x1e, 0.06f));
    EXPECT_EQ (pressed.getBlue(), brighter (0x28, 0.06f));

    // The outline follows the button's own toggle state, not the two flags passed to the method;
    // both are false here.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (drawButton (false, false).getPixelAt (30, 0).getARGB(), kAmber);

    juce::ComboBox box;
    box.setBounds (0, 0, 120, 24);
    auto image = probe::blank (120, 24);
    {
        juce::Graphics g (image);
        lookAndFeel.drawComboBox (g, 120, 24, false, 0, 0, 120, 24, box);
    }
    EXPECT_EQ (image.getPixelAt (60, 0).getARGB(), kTrack);
    EXPECT_EQ (image.getPixelAt (60, 12).getARGB(), 0xff1e2228u);
    EXPECT_EQ (image.getPixelAt (107, 11).getARGB(), 0xff6d7683u); // inside the arrow at (107, 11)

    juce::Label label;
    lookAndFeel.positionComboBoxText (box, label);
    // The text ends at x 104, which leaves the last 16 px of the 120 px box to the arrow, and
    // stays 1 px inside the outline above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 96, 22));
}

TEST (SliderTextBox, AmberValueOnAClearBackground)
{
    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel (&lookAndFeel);

    // The method returns a label that the caller owns; in use the slider takes it, here the test
    // does.
    std::unique_ptr<juce::Label> label (lookAndFeel.createSliderTextBox (slider));
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), kAmber);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getAlpha(), 0);
    EXPECT_EQ (label->findColour (juce::Label::backgroundWhenEditingColourId).getARGB(), 0xff101317u);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 12.0f);

    // Detaches the slider while the look-and-feel still exists, as JUCE requires before one is
    // destroyed.
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
// Tooltips, value pop-ups and the resize grip come in the house face and the menus' colours.
class Tips : public ::testing::Test
{
protected:
    // Allows small rounding differences in each colour channel, which the gradient makes likely,
    // but alpha must match exactly. The channels are promoted to int before the subtraction, so a
    // negative difference does not wrap.
    static bool near (juce::Colour c, juce::uint32 argb, int tolerance = 2)
    {
        const juce::Colour e (argb);
        return std::abs (c.getRed() - e.getRed()) <= tolerance && std::abs (c.getGreen() - e.getGreen()) <= tolerance
            && std::abs (c.getBlue() - e.getBlue()) <= tolerance && c.getAlpha() == e.getAlpha();
    }

    WendrelLookAndFeel lookAndFeel { WendrelLookAndFeel::Bare {} };
    const juce::Rectangle<int> window { 0, 0, 912, 564 };
    const juce::String longTip { "DRIVE: pushes the transformer core harder than any passive bass can. 0 is the real "
                                 "box; turn it up and the iron starts to sing. Level stays matched." };
};

TEST_F (Tips, TipSitsBelowThePointerOrBesideItNeverAbove)
{
    for (const juce::Point<int> pointer : { juce::Point<int> { 100, 40 }, { 456, 282 }, { 800, 300 }, { 150, 540 },
                                            { 780, 555 }, { 5, 5 } })
    {
        SCOPED_TRACE (pointer.toString());
        // The pointers cover open space, the corner and places near the edges. At y 540 only 24 px
        // remain below; after the 20 px gap a tip would have 4, so it must go beside the pointer.
        const auto tip = lookAndFeel.getTooltipBounds (longTip, pointer, window);

        EXPECT_TRUE (window.contains (tip));
        // A tip that does not start below the pointer must rest on the bottom edge and clear the
        // pointer sideways. One merely placed above the pointer fails, since it would not reach
        // the bottom.
        if (tip.getY() > pointer.y)
            EXPECT_GE (tip.getY(), pointer.y + 20) << "clear of the hand cursor";
        else // no room below: beside the pointer, resting on the window's bottom edge
        {
            EXPECT_EQ (tip.getBottom(), window.getBottom());
            EXPECT_TRUE (tip.getRight() < pointer.x || tip.getX() > pointer.x);
        }
    }
}

TEST_F (Tips, LongTipWrapsInTheHouseFaceAndShortOneStaysOnOneLine)
{
    const auto font = wendrel::ui::sansFont (12.5f);
    const juce::String shortText { "OUTPUT: level after the box, -12 to +12 dB" };
    const auto shortTip = lookAndFeel.getTooltipBounds (shortText, { 100, 100 }, window);
    const auto wrapped = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, window);

    // one line: the text's own width in the house face, plus the padding
    EXPECT_NEAR ((float) shortTip.getWidth(), font.getStringWidthFloat (shortText) + 18.0f, 2.0f);
    EXPECT_LT (shortTip.getHeight(), 2.0f * font.getHeight());
    // Text wraps at 380 px; 18 px of padding and 1 px for rounding come on top.
    EXPECT_LE (wrapped.getWidth(), 380 + 18 + 1);
    EXPECT_GT (wrapped.getHeight(), 2.0f * font.getHeight());

    // drawn: menu surface with a near-black rim, light grey text
    auto image = probe::blank (wrapped.getWidth(), wrapped.getHeight());
    {
        juce::Graphics g (image);
        lookAndFeel.drawTooltip (g, longTip, image.getWidth(), image.getHeight());
    }
    EXPECT_TRUE (near (image.getPixelAt (0, image.getHeight() / 2), kEdge));
    EXPECT_TRUE (near (image.getPixelAt (image.getWidth() - 1, 3), kEdge));
    EXPECT_EQ (probe::countMatching (image, [] (juce::Colour c) { return c.getAlpha() < 255; }), 0) << "opaque";
    // Both limits lie far above the rim's 0x0a and 0x0f, so only text counts. Asking for more than
    // 100 pixels rules out a few stray light ones.
    const auto lightGrey = [] (juce::Colour c) { return c.getRed() > 0xa0 && c.getBlue() > 0xa8; };
    EXPECT_GT (probe::countMatching (image, lightGrey), 100) << "light grey text";
}

TEST_F (Tips, ValuePopUpGoesAboveItsSliderInTheHouseFace)
{
    juce::Slider slider;
    EXPECT_EQ (lookAndFeel.getSliderPopupPlacement (slider), juce::BubbleComponent::above);
    const auto font = lookAndFeel.getSliderPopupFont (slider);
    EXPECT_EQ (font.getTypefaceName(), wendrel::ui::sansFont (13.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);

    // the bubble: menu surface over its body, the arrow down to the tip, nothing elsewhere
    struct Bubble : juce::BubbleComponent
    {
        // The two overrides exist because the base class declares them pure virtual; the size
        // matches the body rectangle passed to drawBubble() below.
        void getContentSize (int& w, int& h) override { w = 80, h = 20; }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;
    auto image = probe::blank (110, 60);
    {
        juce::Graphics g (image);
        // The body covers x 15 to 95 and y 15 to 35, with the tip at (55, 55). So (55, 45) lies
        // inside the arrow halfway down, while (20, 45) is below the body but beside the arrow.
        lookAndFeel.drawBubble (g, bubble, { 55.0f, 55.0f }, { 15.0f, 15.0f, 80.0f, 20.0f });
    }
    EXPECT_TRUE (near (image.getPixelAt (55, 25), 0xff1e2228u, 3)) << "between the menus' top and bottom greys";
    EXPECT_GT (image.getPixelAt (55, 45).getAlpha(), 200) << "the arrow";
    EXPECT_EQ (image.getPixelAt (20, 45).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}

TEST_F (Tips, ResizeGripIsHolesInTheCornerAmberUnderThePointer)
{
    const auto draw = [this] (bool over, bool dragging) {
        auto image = probe::blank (18, 18);
        juce::Graphics g (image);
        lookAndFeel.drawCornerResizer (g, 18, 18, over, dragging);
        return image;
    };

    const auto idle = draw (false, false);
    const auto inked = probe::boxOf (idle, probe::inked);
    EXPECT_GE (inked.left, 3);
    EXPECT_GE (inked.top, 3);
    EXPECT_TRUE (idle.getPixelAt (4, 4).getAlpha() == 0) << "the triangle leaves the far corner free";
    EXPECT_EQ (probe::countMatching (idle, probe::isAmberish), 0);
    EXPECT_GT (idle.getPixelAt (14, 14).getAlpha(), 100) << "a hole at the corner";
    // Colour channels are not premultiplied, so a faint white lip still has high brightness; the
    // alpha test leaves out empty pixels.
    const auto lip = [] (juce::Colour c) { return c.getAlpha() > 0 && c.getBrightness() > 0.9f; };
    EXPECT_GT (probe::countMatching (idle, lip), 0) << "the holes' lit lips";

    // Hovering and dragging must each light the grip alone, since a fast drag can leave the
    // pointer outside the corner.
    for (const auto& lit : { draw (true, false), draw (false, true) })
        EXPECT_GE (probe::countMatching (lit, probe::isAmberish), 6 * 3);
}

} // namespace
