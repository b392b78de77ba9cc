#include "EditorFixture.h"

namespace
{
using namespace editortest;

using EditorSizing = EditorTest;

// One display whose usable area is the given size.
std::function<wendrel::ScreenLayout()> screenOf (int usableWidth, int usableHeight)
{
    return [=] {
        wendrel::ScreenLayout layout;
        layout.displays.push_back ({ { 0, 0, (double) usableWidth, usableHeight + 25.0 },
                                     { 0, 25, (double) usableWidth, (double) usableHeight }, true });
        layout.mouse = { 10, 10 };
        return layout;
    };
}

TEST_F (EditorSizing, ProjectWidthWinsAndOnlyOtherWidthsAreRemembered)
{
    wendrel::surface::Prefs::set ("Orva DI", "windowWidth", 800);
    processor->editorWidth = 1000;
    editor = std::make_unique<TolvaneEditor> (*processor, largeScreen);

    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 618);
    EXPECT_EQ (processor->editorWidth.load(), 1000);

    editor->setSize (800, 495); // the user's default: nothing for the project to keep
    EXPECT_EQ (processor->editorWidth.load(), 0);
    editor->setSize (900, 557);
    EXPECT_EQ (processor->editorWidth.load(), 900);

    // the next editor of the same processor opens at that width
    editor = std::make_unique<TolvaneEditor> (*processor, largeScreen);
    EXPECT_EQ (editor->getWidth(), 900);
}

// The resizes made while the editor is built (limits, first size) never change what the project keeps: a
// project width that does not fit this screen is kept for a larger one.
TEST_F (EditorSizing, ConstructionResizesLeaveTheProjectWidthAlone)
{
    processor->editorWidth = 1000;
    editor = std::make_unique<TolvaneEditor> (*processor, screenOf (1440, 675)); // fits 900 at most
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 557);
    EXPECT_EQ (processor->editorWidth.load(), 1000);
}

TEST_F (EditorSizing, FreshInstallOpensAtTheScreenDefaultAndWritesNothing)
{
    const auto settings = wendrel::surface::Prefs::file ("Orva DI");
    editor = std::make_unique<TolvaneEditor> (*processor, screenOf (1440, 875));
    EXPECT_EQ (editor->getWidth(), 658);
    EXPECT_EQ (editor->getHeight(), 407);
    EXPECT_EQ (inspect().colourIndex(), 0);
    editor.reset();
    EXPECT_FALSE (settings.exists());
    EXPECT_EQ (processor->editorWidth.load(), 0);
}

TEST_F (EditorSizing, ResizableAtTheFixedAspectWithinTheLimits)
{
    open (912);
    EXPECT_TRUE (editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 912.0 / 564.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 608);
    EXPECT_EQ (constrainer->getMinimumHeight(), 376);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1520);
    EXPECT_EQ (constrainer->getMaximumHeight(), 940);

    // a corner drag goes through the constrainer and keeps the panel's shape
    editor->setBoundsConstrained ({ 0, 0, 2000, 700 });
    EXPECT_LE (editor->getWidth(), 1520);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 912.0 / 564.0, 0.01);
}

// The resize corner follows the larger of the pointer's two movements, at the panel's shape and within the limits,
// with the window's top left corner staying put: a drag straight up shrinks the window as one to the left does.
TEST_F (EditorSizing, CornerDragFollowsTheLargerMovementInAnyDirection)
{
    struct Drag
    {
        const char* what;
        juce::Point<int> by;
        int width, height;
    };
    const Drag drags[] = {
        { "straight up", { 0, -100 }, 750, 464 },      // 464 high, at 912 / 564
        { "straight down", { 0, 100 }, 1074, 664 },
        { "straight left", { -100, 0 }, 812, 502 },
        { "straight right", { 100, 0 }, 1012, 626 },
        { "up, a little right", { 30, -100 }, 750, 464 },
        { "right, a little up", { 100, -30 }, 1012, 626 },
        { "far up: the smallest size", { 0, -500 }, 608, 376 },
        { "far down: the largest size", { 0, 900 }, 1520, 940 },
    };

    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.what);
        open (912);
        juce::ResizableCornerComponent* corner = nullptr;
        for (auto* child : editor->getChildren())
            if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
                corner = c;
        ASSERT_NE (corner, nullptr);
        ASSERT_TRUE (corner->isVisible());

        const auto from = corner->getLocalBounds().getCentre();
        const auto event = [&] (juce::Point<int> at) {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, corner, corner,
                                     now, from.toFloat(), now, 1, at != from);
        };

        // on the way: half the movement, then all of it (the size follows from the press, not step by step)
        juce::Component& grip = *corner;
        grip.mouseDown (event (from));
        grip.mouseDrag (event (from + drag.by / 2));
        grip.mouseDrag (event (from + drag.by));
        grip.mouseUp (event (from + drag.by));

        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, drag.width, drag.height));
    }
}

// Every width lays out: controls keep their proportions from the smallest to the largest window.
TEST_F (EditorSizing, LayoutScalesWithTheWidth)
{
    open (912);
    for (const int width : { 608, 700, 912, 1111, 1520 })
    {
        SCOPED_TRACE (width);
        editor->setSize (width, inspect().windowSize().heightFor (width));
        const auto s = width / 760.0;
        const auto drive = inspect().driveKnob().getBounds();
        EXPECT_NEAR (drive.getX(), 96.5 * s, 1.0);
        EXPECT_NEAR (drive.getWidth(), 106 * s, 2.0);
        EXPECT_NEAR (inspect().powerArea().getRight(), 750 * s, 1.0);
        EXPECT_TRUE (editor->getLocalBounds().contains (inspect().modSwitch().getBounds()));
    }
}
} // namespace
