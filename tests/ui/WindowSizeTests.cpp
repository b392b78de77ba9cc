/*
 * Checks how a WindowSize chooses, limits and stores an editor's width, with the height following
 * from the width. Its screens function is set to a lambda returning made-up displays and a pointer
 * position, so the expected figures do not hang on the monitors of the machine running the tests.
 * Width tests use one display from onScreen(), display tests build lists with display(), and
 * attach tests put a JUCE editor on a processor that does nothing. Owner is set before attach() or
 * widthToRemember() is called. A saved, project or remembered width of 0 stands for none.
 */
#include "ui/WindowSize.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cfenv>
#include <cmath>

namespace
{
using wendrel::ScreenArea;
using wendrel::ScreenLayout;
using wendrel::WindowSize;

// One display whose user area leaves a 25 px menu bar at the top.
ScreenArea display (double x, double y, double w, double h, double userHeight, bool isMain = false)
{
    // The bar is whatever the full height leaves over the user area: 900 with a user height of 875
    // moves the user area down by 25, and equal heights leave no bar.
    return { { x, y, w, h }, { x, y + (h - userHeight), w, userHeight }, isMain };
}

WindowSize onScreen (int usableWidth, int usableHeight)
{
    WindowSize size;
    size.productName = "Orva DI";
    // Captured by value: the lambda is kept in the returned object and called after the two
    // parameters are gone.
    size.screens = [=] {
        return ScreenLayout { { display (0, 0, usableWidth, usableHeight + 25, usableHeight, true) }, { 10, 10 } };
    };
    return size;
}

//==============================================================================
struct SizeCase
{
    const char* what;
    int usableWidth, usableHeight;
    int savedWidth, projectWidth;
    int width, height;
};

// Figures worked out by hand from the sizing rules (60 % of the screen less the host's 118 px, scale 0.7 to 1,
// fit under the host's chrome, limits 608 to 1520).
constexpr SizeCase kSizeCases[] = {
    { "laptop default", 1440, 875, 0, 0, 658, 407 },
    { "small screen: scale held at 0.7", 1280, 695, 0, 0, 638, 395 },
    { "large screen: never above the base size", 2560, 1415, 0, 0, 912, 564 },
    { "saved width below the minimum", 1440, 875, 500, 0, 608, 376 },
    { "project width below the minimum", 1440, 875, 0, 500, 608, 376 },
    { "project width wins over the saved one", 1440, 875, 700, 800, 800, 495 },
    { "saved width used without a project width", 1440, 875, 700, 0, 700, 433 },
    { "saved width larger than the screen allows", 1440, 875, 1520, 0, 1224, 757 },
    { "project width larger than the maximum", 2560, 1415, 0, 4000, 1520, 940 },
    { "screen too small for the minimum still gets it", 640, 480, 1000, 0, 608, 376 },
};

// The defaults come from the height: 0.6 * 875 - 118 = 407 px, and 912 * 407 / 564 = 658.1 is cut
// to 658. At 695 px the same sum leaves 299 px, a scale of 0.53, which is raised to 0.7 and gives
// 638.
TEST (WindowSize, InitialSizesFollowProjectSavedAndScreen)
{
    for (const auto& c : kSizeCases)
    {
        SCOPED_TRACE (c.what);
        auto size = onScreen (c.usableWidth, c.usableHeight);
        size.savedWidth = c.savedWidth;
        const auto w = size.initialWidth (c.projectWidth);
        EXPECT_EQ (w, c.width);
        // Takes the width returned, not the one expected. Heights are rounded where widths are
        // truncated: 800 * 564 / 912 = 494.7 gives 495.
        EXPECT_EQ (size.heightFor (w), c.height);
    }
}

TEST (WindowSize, ClampedWidthFitsUnderTheHostChrome)
{
    const auto laptop = onScreen (1440, 875);
    EXPECT_EQ (laptop.clampedWidth (1520), 1224); // 912 * 757 / 564 = 1224.07, truncated
    EXPECT_EQ (laptop.heightFor (1224), 757);
    EXPECT_EQ (laptop.clampedWidth (1000), 1000);
    EXPECT_EQ (laptop.clampedWidth (0), 608);

    // A narrow, tall screen is limited by its width, not its height.
    EXPECT_EQ (onScreen (900, 1600).clampedWidth (1520), 900);
}

TEST (WindowSize, HeightKeepsTheAspectAndRoundsHalvesToEven)
{
    const WindowSize size;
    // The even neighbour is 446; rounding halves up would give 447.
    EXPECT_EQ (size.heightFor (722), 446); // 446.5
    EXPECT_EQ (size.heightFor (912), 564);
    EXPECT_EQ (size.heightFor (608), 376);
    EXPECT_EQ (size.heightFor (1520), 940);

    // Every width in range against the C library's round-to-nearest-even.
    ASSERT_EQ (std::fegetround(), FE_TONEAREST);
    // Exact halves fall on the odd multiples of 38: 646 gives 399.5, which goes up to 400, and 722
    // gives 446.5, which goes down to 446. nearbyint() follows the current rounding mode, hence
    // the check before the loop. ASSERT stops at the first wrong width instead of reporting
    // hundreds.
    for (int w = size.minWidth; w <= size.maxWidth; ++w)
        ASSERT_EQ (size.heightFor (w), (int) std::nearbyint (w * 564.0 / 912.0)) << "width " << w;
}

//==============================================================================
struct DisplayCase
{
    const char* what;
    double mouseX, mouseY;
    int width, height; // usable area expected
};

TEST (WindowSize, UsableScreenIsTheOneUnderThePointer)
{
    // A laptop panel with a large display to its right.
    const std::vector<ScreenArea> displays { display (0, 0, 1440, 900, 875, true),
                                             display (1440, 0, 2560, 1440, 1415) };

    // A display owns its left edge but not its right one, so x = 1440 is on the second only.
    // Outside both, the centres decide: they lie at (720, 450) and (2720, 720), and (300, 2000) is
    // about 1606 px from the first and 2738 px from the second.
    constexpr DisplayCase cases[] = {
        { "on the laptop", 100, 100, 1440, 875 },
        { "on the left edge of the second display", 1440, 10, 2560, 1415 },
        { "one pixel left of it", 1439, 10, 1440, 875 },
        { "rounded onto the second display", 1439.6, 10, 2560, 1415 },
        { "past the right edge: nearest centre", 4000, 10, 2560, 1415 },
        { "below the laptop: nearest centre", 300, 2000, 1440, 875 },
        { "no pointer position (-1, -1)", -1, -1, 1440, 875 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WindowSize size;
        size.screens = [&] { return ScreenLayout { displays, { c.mouseX, c.mouseY } }; };
        const auto usable = size.usableScreen();
        EXPECT_EQ (usable.width, c.width);
        EXPECT_EQ (usable.height, c.height);
    }
}

TEST (WindowSize, SizesFollowTheDisplayOfThePointer)
{
    const std::vector<ScreenArea> displays { display (0, 0, 1440, 900, 875, true),
                                             display (1440, 0, 2560, 1440, 1415) };
    WindowSize size;
    // The lambda holds this by reference, so moving the pointer changes what the same WindowSize
    // sees. A layout cached at the first call would fail the second half of the test.
    juce::Point<double> mouse { 200, 200 };
    size.screens = [&] { return ScreenLayout { displays, mouse }; };

    EXPECT_EQ (size.screenDefaultWidth(), 658);
    EXPECT_EQ (size.clampedWidth (1520), 1224);

    mouse = { 2000, 200 };
    // Here 0.6 * 1415 - 118 = 731 px exceeds the base height of 564, so the scale stops at 1. The
    // full 1415 - 118 = 1297 px would allow a width of 2097, so the maximum of 1520 is the limit
    // that counts.
    EXPECT_EQ (size.screenDefaultWidth(), 912);
    EXPECT_EQ (size.clampedWidth (1520), 1520);
}

TEST (WindowSize, EqualDistanceGoesToTheLaterDisplay)
{
    // Two displays with a gap between them; the point halfway is in neither.
    const std::vector<ScreenArea> displays { display (0, 0, 1000, 1000, 1000, true),
                                             display (2000, 0, 1000, 1000, 900) };
    // The centres are (500, 500) and (2500, 500), each 1000 px away. The tie holds for the full
    // areas only: the second user area is centred at y = 550, which would make the first display
    // the nearer one.
    const auto* chosen = WindowSize::displayFor (displays, { 1500, 500 });
    ASSERT_NE (chosen, nullptr);
    // Compares addresses: the result points into the list passed in, so it is valid only as long
    // as that list.
    EXPECT_EQ (chosen, &displays[1]);

    EXPECT_EQ (WindowSize::displayFor ({}, { 0, 0 }), nullptr);
}

TEST (WindowSize, NoDisplayFallsBackToTheLargestSize)
{
    WindowSize size;
    size.screens = [] { return ScreenLayout {}; };
    const auto usable = size.usableScreen();
    EXPECT_EQ (usable.width, 1520);
    EXPECT_EQ (usable.height, 940);
}

//==============================================================================
TEST (WindowSize, RemembersOnlyWidthsOtherThanTheExpectedOne)
{
    // Declared before size, so it outlives the pointer that size keeps to it.
    juce::Component owner;
    auto size = onScreen (1440, 875);
    size.owner = &owner;

    struct Case
    {
        const char* what;
        // The expected width is the saved one after the screen's limits, or the screen default
        // when none is saved. A saved 1520 becomes 1224 here, so an owner at 1224 gives 0.
        int savedWidth, ownerWidth, remembered;
    };
    constexpr Case cases[] = {
        { "at the screen default", 0, 658, 0 },
        { "larger than the screen default", 0, 800, 800 },
        { "at the saved default", 700, 700, 0 },
        { "at the screen default while another default is saved", 700, 658, 658 },
        { "at the saved default as the screen limits it", 1520, 1224, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        size.savedWidth = c.savedWidth;
        owner.setSize (c.ownerWidth, size.heightFor (c.ownerWidth));
        EXPECT_EQ (size.widthToRemember(), c.remembered);
    }
}

// The smallest processor that can own an editor.
struct SilentProcessor : juce::AudioProcessor
{
    const juce::String getName() const override { return "silent"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    // Overriding this overload alone would hide the base's double-precision one, hence the
    // using-declaration above.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// An editor that notes whether the size record was armed at each of its resizes.
struct RecordingEditor : juce::AudioProcessorEditor
{
    explicit RecordingEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    // The null check is needed: one test leaves windowSize unset while attach() resizes the
    // editor. The flag is read during the resize, as after attach() only its final state would
    // show.
    void resized() override { armedAtResize.push_back (windowSize != nullptr && windowSize->armed); }

    WindowSize* windowSize = nullptr;
    std::vector<bool> armedAtResize;
};

TEST (WindowSize, AttachMakesTheEditorResizableAtTheFixedAspect)
{
    SilentProcessor processor;
    RecordingEditor editor (processor);
    auto size = onScreen (1440, 875);
    size.owner = &editor;
    editor.windowSize = &size;
    // Set before attach(), so that the position check below would notice an attach() that moves
    // the editor.
    editor.setTopLeftPosition (30, 40);

    size.attach (0);

    EXPECT_EQ (editor.getWidth(), 658);
    EXPECT_EQ (editor.getHeight(), 407);
    EXPECT_EQ (editor.getPosition(), juce::Point<int> (30, 40));
    EXPECT_TRUE (size.armed);
    EXPECT_TRUE (editor.isResizable());

    auto* corner = [&]() -> juce::Component* {
        for (auto* child : editor.getChildren())
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
                return child;
        return nullptr;
    }();
    EXPECT_NE (corner, nullptr);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 912.0 / 564.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 608);
    // Both ends lie exactly on the ratio (608 * 564 / 912 = 376, 1520 * 564 / 912 = 940), so the
    // limits and the fixed aspect agree there.
    EXPECT_EQ (constrainer->getMinimumHeight(), 376);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1520);
    EXPECT_EQ (constrainer->getMaximumHeight(), 940);

    // The sizes given while attaching must not reach the host project.
    ASSERT_FALSE (editor.armedAtResize.empty());
    // Without the check for an empty list above, an attach() that never resized would pass this
    // loop. Elements of vector<bool> come as temporary proxies, so auto& would not compile.
    for (auto wasArmed : editor.armedAtResize)
        EXPECT_FALSE (wasArmed);

    // Opened at the expected width from the project: stored back as 0.
    EXPECT_EQ (size.widthToRemember(), 0);
    editor.setSize (900, size.heightFor (900));
    EXPECT_TRUE (editor.armedAtResize.back());
    EXPECT_EQ (size.widthToRemember(), 900);
}

TEST (WindowSize, ProjectWidthEqualToTheExpectedOneIsRememberedAsZero)
{
    SilentProcessor processor;
    RecordingEditor editor (processor);

    auto size = onScreen (1440, 875);
    size.owner = &editor;
    size.attach (658);
    EXPECT_EQ (size.widthToRemember(), 0);

    auto saved = onScreen (1440, 875);
    saved.owner = &editor;
    saved.savedWidth = 1500; // opens at 1224 on this screen
    // 1224 matches the saved 1500 only once the screen has limited it; a comparison with 1500
    // itself would give 1224 below instead of 0.
    saved.attach (1224);
    EXPECT_EQ (editor.getWidth(), 1224);
    EXPECT_EQ (saved.widthToRemember(), 0);
}

} // namespace
