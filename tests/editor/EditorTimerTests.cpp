#include "EditorFixture.h"

#include "ui/PixelProbe.h"

#include <cmath>
#include <limits>

namespace
{
using namespace editortest;

class EditorTimer : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        open (912);
        editor->stopTimer(); // ticks by hand
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            editor->timerCallback();
    }
};

// Core activity on a log scale: e = log10(m / 0.05) / log10(300), clamped; the lamp aims at 0.1 + 0.9 e and
// from 0 rises half way in one tick, so its target is twice the first step.
TEST_F (EditorTimer, LampTargetFollowsTheCoreMeter)
{
    const std::pair<float, double> cases[] = {
        { 0.0f, 0.1 },
        { -1.0f, 0.1 },
        { std::numeric_limits<float>::quiet_NaN(), 0.1 },
        { 0.01f, 0.1 },
        { 0.05f, 0.1 },
        { 0.5f, 0.1 + 0.9 * (1.0 / std::log10 (300.0)) },
        { 1.5f, 0.1 + 0.9 * (std::log10 (30.0) / std::log10 (300.0)) },
        { 15.0f, 1.0 },
        { 1000.0f, 1.0 },
        { std::numeric_limits<float>::infinity(), 1.0 },
    };

    auto look = inspect();
    for (const auto& [meter, target] : cases)
    {
        SCOPED_TRACE (meter);
        processor->coreMeter = meter;
        look.lampLevel() = 0.0f;
        tick();
        EXPECT_NEAR (2.0 * look.lampLevel(), target, 1e-5);
    }
}

TEST_F (EditorTimer, LampFallsSlowerThanItRises)
{
    auto look = inspect();
    processor->coreMeter = 0.0f;
    look.lampLevel() = 1.0f;
    tick();
    EXPECT_NEAR (look.lampLevel(), 1.0 + (0.1 - 1.0) * 0.12, 1e-6);

    // it comes to rest just above its target and stays there
    tick (200);
    const auto rest = look.lampLevel();
    EXPECT_GT (rest, 0.1f);
    EXPECT_LT (rest, 0.1f + 0.026f);
    tick (10);
    EXPECT_EQ (look.lampLevel(), rest);
}

struct GlowCase
{
    const char* what;
    float mod, drive, meter;
    double target;
};

TEST_F (EditorTimer, GlowTargetFromModDriveAndActivity)
{
    const GlowCase cases[] = {
        { "MOD on, drive 0, core at rest", 1.0f, 0.0f, 0.0f, 0.62 },
        { "MOD on, drive 10, core full", 1.0f, 10.0f, 15.0f, 1.0 },
        { "MOD on, drive 5, core half way", 1.0f, 5.0f, 0.05f * std::sqrt (300.0f), 0.62 + 0.14 + 0.05 },
        { "MOD off, drive 10, core full", 0.0f, 10.0f, 15.0f, 0.0 },
    };

    auto look = inspect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setRaw (tolvane::ids::mod, c.mod);
        setRaw (tolvane::ids::drive, c.drive);
        processor->coreMeter = c.meter;
        look.glowLevel() = 0.0f;
        tick();
        EXPECT_NEAR (look.glowLevel() / 0.11, c.target, 1e-5); // rises 0.11 of the way per tick
    }

    // falling: 0.06 of the way per tick
    setRaw (tolvane::ids::mod, 0.0f);
    look.glowLevel() = 0.8f;
    tick();
    EXPECT_NEAR (look.glowLevel(), 0.8 * 0.94, 1e-6);
}

TEST_F (EditorTimer, BypassPutsLampAndGlowOutAndDimsThePowerIndicator)
{
    auto look = inspect();
    setRaw (tolvane::ids::mod, 1.0f);
    processor->coreMeter = 15.0f;
    look.lampLevel() = 0.5f;
    look.glowLevel() = 0.5f;

    setRaw (tolvane::ids::bypass, 1.0f);
    ASSERT_TRUE (look.bypassed());
    tick();
    EXPECT_NEAR (look.lampLevel(), 0.5 - 0.5 * 0.12, 1e-6);
    EXPECT_NEAR (look.glowLevel(), 0.5 - 0.5 * 0.06, 1e-6);

    tick (300); // no faint residue is left once they come to rest
    EXPECT_EQ (look.lampLevel(), 0.0f);
    EXPECT_EQ (look.glowLevel(), 0.0f);

    // the printed amber dot and PWR are covered by the dim indicator
    const auto s = 912.0f / 760.0f;
    const auto patch = juce::Rectangle<float> (690, 12, 58, 22).transformedBy (juce::AffineTransform::scale (s))
                           .getSmallestIntegerContainer()
                           .reduced (2);
    const auto amberIn = [&patch] (const juce::Image& image) {
        return probe::countMatching (image.getClippedImage (patch), probe::isAmberish);
    };
    const auto dimmed = render (*editor);
    EXPECT_EQ (amberIn (dimmed), 0);
    EXPECT_EQ (dimmed.getPixelAt ((int) (692 * s), (int) (14 * s)), juce::Colour (0xff1d2127));
    EXPECT_EQ (dimmed.getPixelAt ((int) (698 * s), (int) (23 * s)), juce::Colour (0xff4b525c));
    const auto dimText = probe::countMatching (dimmed.getClippedImage (patch), [] (juce::Colour c) {
        return c.getBlue() > 0x30 && c.getBlue() > c.getRed();
    });
    EXPECT_GT (dimText, 20); // the dim dot and PWR

    // power on again: the printed indicator shows, and the lamp rises by half the distance per tick
    setRaw (tolvane::ids::bypass, 0.0f);
    EXPECT_GT (amberIn (render (*editor)), 20);
    tick();
    EXPECT_NEAR (look.lampLevel(), 0.5, 1e-6);
    tick();
    EXPECT_NEAR (look.lampLevel(), 0.75, 1e-6);
}

TEST_F (EditorTimer, TapeShowsTheCurrentProgramClamped)
{
    auto& tape = inspect().tape();
    const std::pair<int, int> cases[] = { { 3, 3 }, { 8, 8 }, { 12, 8 }, { -2, 0 }, { 0, 0 } };
    for (const auto& [program, frame] : cases)
    {
        processor->currentProgram = program;
        tick();
        EXPECT_EQ (tape.frame, frame);
    }

    // a new editor opens at the current program's frame
    processor->currentProgram = 6;
    open (912);
    EXPECT_EQ (inspect().tape().frame, 6);
}

//==============================================================================
// The timer repaints exactly the lamp, the glow or the tape, only when it moves, and nothing at all while
// everything is steady.
TEST_F (EditorTimer, RepaintsOnlyWhatMoved)
{
    auto look = inspect();
    setRaw (tolvane::ids::mod, 0.0f);
    processor->coreMeter = 0.0f;
    editor->setVisible (true);
    auto* probe = new RepaintProbe (*editor);
    editor->setCachedComponentImage (probe); // the editor owns it from here

    using Areas = std::vector<juce::Rectangle<int>>;
    const auto repaintsOf = [probe] (std::function<void()> change) {
        probe->areas.clear();
        change();
        return probe->areas;
    };

    const juce::Rectangle<int> lamp { 693, 93, 88, 86 }, glow { 318, 215, 196, 133 }, tape { 76, 107, 200, 60 };

    EXPECT_EQ (repaintsOf ([&] { tick(); }), Areas { lamp }); // lamp from 0 towards 0.1, MOD off: no glow

    look.lampLevel() = 0.1f; // at its target: stays
    setRaw (tolvane::ids::mod, 1.0f);
    EXPECT_EQ (repaintsOf ([&] { tick(); }), Areas { glow });

    look.glowLevel() = 0.62f + 0.28f * 0.5f; // MOD on at DRIVE 5, core at rest: at its target
    EXPECT_EQ (repaintsOf ([&] { tick(); }), Areas {});

    processor->currentProgram = 4;
    EXPECT_EQ (repaintsOf ([&] { tick(); }), Areas { tape });
    EXPECT_EQ (repaintsOf ([&] { tick (30); }), Areas {}) << "a steady panel paints nothing";

    // both moving: both areas, nothing else
    processor->coreMeter = 15.0f;
    EXPECT_EQ (repaintsOf ([&] { tick(); }), (Areas { glow, lamp }));

    // at 1520 the areas are the artwork's pixel rectangles
    editor->setSize (1520, 940); // both still rising towards full activity
    EXPECT_EQ (repaintsOf ([&] { tick(); }), (Areas { { 530, 359, 326, 221 }, { 1156, 155, 144, 142 } }));

    // a change of quality or bypass repaints the whole panel (the words, the power indicator)
    EXPECT_EQ (repaintsOf ([&] { setRaw (tolvane::ids::quality, 1.0f); }), Areas { editor->getLocalBounds() });
}
} // namespace
