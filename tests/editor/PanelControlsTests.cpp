/*
 * Drives the panel's switches, knobs, tape and click areas by calling their mouse handlers with
 * made-up events, then checks what reached the parameter and what the control shows. Input runs
 * from a handler to the parameter and back to the control; setRaw enters that path at the
 * parameter, to set a starting value or to see the control follow. A GestureCounter is created
 * after the starting value is set, so it counts the gestures of the tested input alone. The timer
 * stays stopped, so these results come without a tick. Pixel positions in the tables belong to the
 * 1520 px panel that SetUp opens.
 */
#include "EditorFixture.h"

namespace
{
using namespace editortest;

class PanelControls : public EditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, then open() makes the editor that the next two calls work
        // on; in another order they would have no editor to act on.
        EditorTest::SetUp();
        // 1520 is twice the 760 units of the layout, so control sizes are whole pixels here: a
        // knob 106 units wide is 212 px.
        open (1520);
        // getComponentAt finds nothing in an invisible component, so the overlap test needs the
        // editor visible.
        editor->setVisible (true);
        editor->stopTimer();
    }
};

//==============================================================================
struct Press
{
    const char* what;
    const char* parameterId;
    // Raw parameter value set before the press; the lever's index must equal it, since raw values
    // and positions share the same numbers.
    int before;
    // MOD is measured from the bottom: y = 51 gives t = 1 - 51 / 128 = 0.602 and picks MOD, y = 52
    // gives 0.594 and toggles, y = 77 gives 0.398 and picks STOCK.
    juce::Point<int> at; // in the switch's own pixels at 1520 (SOURCE, LOAD 320 x 152; MOD 172 x 128)
    // Alt overrides the position: the press picks a fixed one wherever it lands, which is PASSIVE,
    // 600 or STOCK.
    bool alt;
    int after;
    // Expected number of begins, and likewise of ends. It is 0 when the press picks the position
    // already held, so a host sees no empty gesture.
    int gestures;
};

// Travel t = x / w (y upwards for MOD). Two positions: below 0.4 the low side, above 0.6 the high side, in
// between the other position. Three positions: below 0.36, above 0.64, else the middle.
constexpr Press kPresses[] = {
    { "SOURCE far left on PASSIVE: no change, no gesture", tolvane::ids::source, 0, { 10, 76 }, false, 0, 0 },
    { "SOURCE t=0.397 on PASSIVE", tolvane::ids::source, 0, { 127, 76 }, false, 0, 0 },
    { "SOURCE t=0.4 toggles to LINE", tolvane::ids::source, 0, { 128, 76 }, false, 1, 1 },
    { "SOURCE middle toggles back to PASSIVE", tolvane::ids::source, 1, { 160, 76 }, false, 0, 1 },
    { "SOURCE t=0.6 still toggles", tolvane::ids::source, 1, { 192, 76 }, false, 0, 1 },
    { "SOURCE t=0.603 picks LINE", tolvane::ids::source, 0, { 193, 76 }, false, 1, 1 },
    { "SOURCE right on LINE: no gesture", tolvane::ids::source, 1, { 300, 20 }, false, 1, 0 },
    { "SOURCE Alt picks PASSIVE anywhere", tolvane::ids::source, 1, { 300, 76 }, true, 0, 1 },
    { "SOURCE Alt on PASSIVE: nothing", tolvane::ids::source, 0, { 300, 76 }, true, 0, 0 },
    { "LOAD t=0.359 picks 150", tolvane::ids::load, 1, { 115, 76 }, false, 0, 1 },
    { "LOAD t=0.363 picks 600", tolvane::ids::load, 0, { 116, 76 }, false, 1, 1 },
    { "LOAD t=0.6375 stays 600", tolvane::ids::load, 1, { 204, 76 }, false, 1, 0 },
    { "LOAD t=0.641 picks 1.5k", tolvane::ids::load, 1, { 205, 76 }, false, 2, 1 },
    { "LOAD Alt picks 600", tolvane::ids::load, 2, { 10, 76 }, true, 1, 1 },
    { "MOD top 40 % picks MOD", tolvane::ids::mod, 0, { 30, 51 }, false, 1, 1 },
    { "MOD middle fifth toggles", tolvane::ids::mod, 1, { 30, 52 }, false, 0, 1 },
    { "MOD bottom 40 % picks STOCK", tolvane::ids::mod, 1, { 30, 77 }, false, 0, 1 },
    { "MOD on the printed ON right of the lever", tolvane::ids::mod, 0, { 150, 10 }, false, 1, 1 },
    { "MOD on the printed STOCK right of the lever", tolvane::ids::mod, 1, { 150, 120 }, false, 0, 1 },
    { "MOD Alt picks STOCK although MOD is the default", tolvane::ids::mod, 1, { 30, 10 }, true, 0, 1 },
};

TEST_F (PanelControls, SwitchPressPicksThePositionUnderIt)
{
    auto look = inspect();
    // The boundary rows hold at these sizes alone: 128 / 320 is exactly 0.4 and toggles, while 127
    // / 320 is 0.397 and does not. ASSERT stops the test before a resized switch makes every row
    // misleading.
    ASSERT_EQ (look.sourceSwitch().getBounds().getWidth(), 320);
    ASSERT_EQ (look.modSwitch().getBounds().getWidth(), 172);

    for (const auto& c : kPresses)
    {
        SCOPED_TRACE (c.what);
        const auto id = juce::String (c.parameterId);
        // The id is a juce::String, so this compares text and not pointers. Whatever is neither
        // SOURCE nor LOAD falls through to MOD; a row for a fourth switch would need its own
        // branch.
        auto& lever = id == tolvane::ids::source ? look.sourceSwitch()
                    : id == tolvane::ids::load   ? look.loadSwitch()
                                                 : look.modSwitch();
        setRaw (c.parameterId, (float) c.before);
        // The lever has to be at the starting position already, or a press in the toggling middle
        // would flip from the wrong side.
        ASSERT_EQ (lever.index, c.before);

        GestureCounter gestures (param (c.parameterId));
        // There is no mouseUp: a switch acts on the press, unlike the tape and the click areas,
        // which act on release.
        lever.mouseDown (mouseAt (lever, c.at, c.alt ? juce::ModifierKeys::altModifier : juce::ModifierKeys()));

        EXPECT_EQ (juce::roundToInt (raw (c.parameterId)), c.after);
        EXPECT_EQ (lever.index, c.after);
        // Begins and ends are compared separately, so a gesture left open shows up as a failure of
        // its own.
        EXPECT_EQ (gestures.begins, c.gestures);
        EXPECT_EQ (gestures.ends, c.gestures);
    }
}

TEST_F (PanelControls, PressInTheOverlapReachesLoadAtItsLeftEnd)
{
    auto look = inspect();
    // SOURCE on LINE and LOAD on 600 are the starting point, so a LOAD press at its left end has a
    // visible effect, from 1 to 0.
    setRaw (tolvane::ids::source, 1.0f);
    setRaw (tolvane::ids::load, 1.0f);

    // The hit areas of the two switches are wider than their pictures and share a strip where
    // SOURCE ends and LOAD begins.
    const auto overlap = look.sourceSwitch().getBounds().getIntersection (look.loadSwitch().getBounds());
    ASSERT_FALSE (overlap.isEmpty());
    const auto point = overlap.getCentre();
    // getComponentAt returns the frontmost component at the point, so this checks the stacking
    // order: LOAD has to lie in front of SOURCE.
    auto* target = editor->getComponentAt (point);
    ASSERT_EQ (target, &look.loadSwitch());

    // The point is in editor pixels and the handler expects the switch's own, hence the
    // conversion. It lands below 0.36 of LOAD's travel, which picks position 0.
    target->mouseDown (mouseAt (*target, target->getLocalPoint (editor.get(), point)));
    EXPECT_EQ (juce::roundToInt (raw (tolvane::ids::load)), 0); // 150
    EXPECT_EQ (juce::roundToInt (raw (tolvane::ids::source)), 1); // untouched
}

TEST_F (PanelControls, DoubleClickInTheMiddleFlipsTwice)
{
    auto& lever = inspect().sourceSwitch();
    setRaw (tolvane::ids::source, 0.0f);
    GestureCounter gestures (param (tolvane::ids::source));

    // x = 160 of 320 is t = 0.5, in the toggling middle, so the lever goes from 0 to 1 and back to
    // 0. The second press carries click count 2 and must still act like a first one.
    lever.mouseDown (mouseAt (lever, { 160, 76 }, {}, 1));
    lever.mouseDown (mouseAt (lever, { 160, 76 }, {}, 2));

    EXPECT_EQ (lever.index, 0);
    EXPECT_EQ (juce::roundToInt (raw (tolvane::ids::source)), 0);
    // The end position equals the start, so the two gestures are what proves that both presses
    // acted.
    EXPECT_EQ (gestures.begins, 2);
}

TEST_F (PanelControls, SwitchFollowsTheParameterAndClampsItsPicture)
{
    auto look = inspect();
    // No tick runs between setting the parameter and reading the index: the lever follows the
    // change itself.
    for (const int load : { 0, 1, 2 })
    {
        setRaw (tolvane::ids::load, (float) load);
        EXPECT_EQ (look.loadSwitch().index, load);
    }

    // a lever shows the picture of its position: frame i of the strip in its picture area
    auto& lever = look.loadSwitch();
    // Three frames of 4 x 3 pixels stacked downwards, in red 50, 150 and 250, so one pixel is
    // enough to tell which frame was drawn.
    juce::Image strip (juce::Image::ARGB, 4, 9, true, juce::SoftwareImageType());
    for (int i = 0; i < 3; ++i)
        strip.clear ({ 0, 3 * i, 4, 3 }, juce::Colour ((juce::uint8) (50 + 100 * i), 0, 0));
    lever.image = strip;

    // The order 0, 2, 1 moves the lever both up and down, and skips a position once.
    for (const int load : { 0, 2, 1 })
    {
        setRaw (tolvane::ids::load, (float) load);
        const auto image = render (lever);
        // The centre of the picture area is read because the tiny frame is stretched there, and
        // its edges could blend. Position 2 must give 50 + 200 = 250.
        EXPECT_EQ (image.getPixelAt (lever.imageArea.getCentreX(), lever.imageArea.getCentreY()).getRed(),
                   50 + 100 * load);
        EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0); // the wider hit area stays transparent
    }
}

struct Hover
{
    const char* what;
    const char* parameterId;
    juce::Point<int> at;
    // Just the opening words are compared here; the full texts are checked in
    // TooltipTextsAreThePanelsOwn.
    const char* startsWith;
};

// Tooltips go by the nearest position and have no toggling middle. Two positions split at half the
// travel: SOURCE x = 160 is t = 0.5 and names LINE, x = 159 is 0.497 and names PASSIVE. For MOD, y
// = 60 gives 1 - 60 / 128 = 0.53, the upper half.
TEST_F (PanelControls, TooltipNamesThePositionUnderTheMouse)
{
    const Hover cases[] = {
        { "LOAD right end while at 150", tolvane::ids::load, { 310, 76 }, "1.5k ohm console input" },
        { "LOAD middle", tolvane::ids::load, { 160, 76 }, "600 ohm console input" },
        { "LOAD left end", tolvane::ids::load, { 5, 76 }, "150 ohm console input" },
        { "SOURCE t=0.5 is LINE", tolvane::ids::source, { 160, 76 }, "LINE:" },
        { "SOURCE t=0.497 is PASSIVE", tolvane::ids::source, { 159, 76 }, "PASSIVE:" },
        { "MOD upper half", tolvane::ids::mod, { 20, 60 }, "MOD:" },
        { "MOD lower half", tolvane::ids::mod, { 20, 70 }, "STOCK:" },
    };

    // LOAD rests at 150 throughout, so the 600 and 1.5k rows prove that the text follows the
    // pointer and not the current position.
    setRaw (tolvane::ids::load, 0.0f);
    auto look = inspect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto id = juce::String (c.parameterId);
        auto& lever = id == tolvane::ids::source ? look.sourceSwitch()
                    : id == tolvane::ids::load   ? look.loadSwitch()
                                                 : look.modSwitch();
        EXPECT_TRUE (lever.tooltipAt (c.at).startsWith (c.startsWith)) << lever.tooltipAt (c.at);
    }

    // a tooltip without an entry is empty
    auto& lever = look.sourceSwitch();
    // A copy of the list, put back below so that the switch keeps its real texts.
    const auto saved = lever.tooltips;
    // x = 300 is t = 0.94, position 1, which lies past the end of this one-entry list. The look-up
    // has to answer with an empty string and not read beyond it.
    lever.tooltips = { "only the first" };
    EXPECT_EQ (lever.tooltipAt ({ 300, 76 }), juce::String());
    lever.tooltips = saved;
}

TEST_F (PanelControls, TooltipTextsAreThePanelsOwn)
{
    auto look = inspect();
    // The switch texts are indexed by position, so their order is part of the check: swapping two
    // entries would describe the wrong setting. The knob texts are read before any press, because
    // a pressed knob returns none.
    const std::pair<juce::String, juce::String> cases[] = {
        { look.driveKnob().getTooltip(),
          "DRIVE: pushes the transformer core harder than any passive bass can. 0 is the real box; turn it up and "
          "the iron starts to sing. Level stays matched." },
        { look.outputKnob().getTooltip(), "OUTPUT: level after the box, -12 to +12 dB" },
        { look.sourceSwitch().tooltips[0],
          "PASSIVE: for a bass recorded straight into a high-impedance input. The box undoes that input and "
          "replays the pickup through its own load, like plugging the bass in for real." },
        { look.sourceSwitch().tooltips[1],
          "LINE: for synth bass, active basses and anything else at line level. No pickup in the circuit." },
        { look.loadSwitch().tooltips[0], "150 ohm console input: the heaviest load. Darkest and roundest." },
        { look.loadSwitch().tooltips[1], "600 ohm console input: the classic." },
        { look.loadSwitch().tooltips[2], "1.5k ohm console input: the lightest load. More top end gets through." },
        { look.modSwitch().tooltips[0], "STOCK: the passive box as it left the bench. DRIVE pushes the iron." },
        { look.modSwitch().tooltips[1],
          "MOD: a tube preamp wired inside the box, the way the bass hit the console. DRIVE pushes the tube and "
          "the iron. Level stays matched." },
        { look.tape().getTooltip(), "Presets: click the tape to choose one" },
        { look.ecoArea().getTooltip(),
          "ECO: the same tube circuit at half the CPU. Sounds the same; use it while you work." },
        { look.ultraArea().getTooltip(),
          "ULTRA: the tube runs at its maximum rate (352.8 or 384 kHz). With \"Ultra on export\" (in ?) every "
          "bounce uses it anyway." },
        { look.helpArea().getTooltip(), "Help, tooltips, window size and box colour" },
        { look.powerArea().getTooltip(), "Power: bypasses the box (latency-matched)" },
    };

    for (const auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected);
}

//==============================================================================
TEST_F (PanelControls, KnobFrameFollowsTheValue)
{
    // a strip of 64 one-colour frames, frame i in red i * 4
    juce::Image strip (juce::Image::ARGB, 4, 64 * 3, true, juce::SoftwareImageType());
    // The last frame has red 63 * 4 = 252, which still fits in the 8 bits of a colour channel.
    for (int i = 0; i < 64; ++i)
        strip.clear ({ 0, 3 * i, 4, 3 }, juce::Colour ((juce::uint8) (i * 4), 255, 0));

    struct Case
    {
        const char* id;
        float value;
        // The value's share of its range times 63, rounded to the nearest: DRIVE 2.5 is 0.25 * 63
        // = 15.75, frame 16. OUTPUT starts at -12, so 0 dB is 12 / 24 * 63 = 31.5.
        int frame;
    };
    const Case cases[] = {
        { tolvane::ids::drive, 0.0f, 0 },    { tolvane::ids::drive, 10.0f, 63 },
        { tolvane::ids::drive, 5.0f, 32 },   { tolvane::ids::drive, 2.5f, 16 }, // 15.75
        { tolvane::ids::drive, 0.08f, 1 },   // 0.504
        { tolvane::ids::drive, 0.07f, 0 },   // 0.441
        { tolvane::ids::output, -12.0f, 0 }, { tolvane::ids::output, 12.0f, 63 },
        { tolvane::ids::output, 0.0f, 32 },  // 31.5 goes to the even neighbour
    };

    auto look = inspect();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& knob = juce::String (c.id) == tolvane::ids::drive ? look.driveKnob() : look.outputKnob();
        // Several rows use the same knob, so the real strip is kept and put back at the end of
        // each round.
        const auto realStrip = knob.filmStrip;
        knob.filmStrip = strip;
        setRaw (c.id, c.value);

        // Checked in two steps: first the computed index, then the pixel drawn, so a failure tells
        // a wrong calculation from a wrong picture. Frame 32 must show red 128.
        EXPECT_EQ (knob.frameIndex(), c.frame);
        const auto image = render (knob);
        EXPECT_EQ (image.getPixelAt (knob.getWidth() / 2, knob.getHeight() / 2).getRed(), c.frame * 4);
        knob.filmStrip = realStrip;
    }
}

// At 1520 px every strip frame is drawn one to one: the knob shows exactly frame 32 of its strip at DRIVE 5.
TEST_F (PanelControls, KnobDrawsItsStripFrameOneToOne)
{
    auto& knob = inspect().driveKnob();
    ASSERT_TRUE (knob.filmStrip.isValid());
    // The knob must be as wide as a strip frame; at any other size the picture is scaled and a
    // pixel by pixel comparison means nothing.
    ASSERT_EQ (knob.getBounds().getWidth(), 212);
    // DRIVE 5 is half the range, 31.5, which rounds to the even frame 32.
    setRaw (tolvane::ids::drive, 5.0f);

    const auto image = render (knob);
    // Frames are 195 pixels high and stacked downwards, so frame 32 starts at y = 6240.
    const auto frame = knob.filmStrip.getClippedImage ({ 0, 32 * 195, 212, 195 });
    // Differences are counted and checked once; a wrong frame would otherwise report up to 212 *
    // 195 = 41340 failures.
    int differing = 0;
    for (int y = 0; y < 195; ++y)
        for (int x = 0; x < 212; ++x)
            differing += image.getPixelAt (x, y) != frame.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// Hovering or turning a knob shows its value above it; its tooltip, wherever the pointer is on the knob, keeps
// clear of that value at every window size.
TEST_F (PanelControls, KnobValueAndTooltipNeverCoverEachOther)
{
    for (const int width : { 608, 912, 1520 })
    {
        // Each width gets a new editor, so it has to be made visible and its timer stopped again,
        // and the controls are looked up afresh: references from the previous editor are no longer
        // valid.
        open (width);
        editor->setVisible (true);
        editor->stopTimer();
        auto look = inspect();

        for (auto* knob : { &look.driveKnob(), &look.outputKnob() })
        {
            SCOPED_TRACE (juce::String (width) + " " + knob->getTextFromValue (knob->getValue()));
            const auto centre = knob->getLocalBounds().getCentre();
            // Read before the press, since from then on getTooltip returns an empty string and
            // there would be no text to place.
            const auto tipText = knob->getTooltip(); // as a hover shows it, with the value up too
            knob->mouseDown (mouseAt (*knob, centre));
            auto* value = knob->getCurrentPopupDisplay();
            ASSERT_NE (value, nullptr);
            // As a child of the editor, the value pop-up has its bounds in the same coordinates as
            // the knob and the tooltip, which the comparisons below rely on.
            ASSERT_EQ (value->getParentComponent(), editor.get());
            // The pop-up may reach up to 5 pixels into the knob's bounds.
            EXPECT_LE (value->getBottom(), knob->getY() + 5) << "above the knob";

            // A grid of 9 x 9 pointer positions from the first to the last pixel of the knob: at a
            // width of 212, step 8 is 8 * 211 / 8 = 211.
            for (int fy = 0; fy <= 8; ++fy)
                for (int fx = 0; fx <= 8; ++fx)
                {
                    // the tooltip window is a child of the editor: it asks with the pointer in editor pixels
                    const auto pointer = knob->getBounds().getTopLeft()
                                       + juce::Point<int> (fx * (knob->getWidth() - 1) / 8,
                                                           fy * (knob->getHeight() - 1) / 8);
                    const auto tip = editor->getLookAndFeel().getTooltipBounds (tipText, pointer,
                                                                                  editor->getLocalBounds());
                    EXPECT_FALSE (tip.intersects (value->getBounds())) << "pointer " << pointer.toString();
                    EXPECT_TRUE (editor->getLocalBounds().contains (tip));
                }

            // Ends the drag before the other knob is pressed.
            knob->mouseUp (mouseAt (*knob, centre));
        }
    }
}

// While a knob turns, by a drag or the wheel, its value pop-up is the only thing up: a tooltip showing goes at
// the press, and the knob offers none until the pointer next comes over it.
TEST_F (PanelControls, KnobTooltipHidesWhileTurnedAndReturnsOnTheNextHover)
{
    auto look = inspect();
    auto* tipWindow = look.tooltipWindow();
    ASSERT_NE (tipWindow, nullptr);

    for (auto* knob : { &look.driveKnob(), &look.outputKnob() })
    {
        SCOPED_TRACE (knob->getTextFromValue (knob->getValue()));
        const auto centre = knob->getLocalBounds().getCentre();
        const auto tip = knob->getTooltip();
        ASSERT_TRUE (tip.isNotEmpty());

        knob->mouseEnter (mouseAt (*knob, centre));
        // Shows the tooltip at once, without waiting for the window's own hover delay. displayTip
        // takes a screen position, hence the conversion.
        tipWindow->displayTip (knob->localPointToGlobal (centre), tip);
        ASSERT_TRUE (tipWindow->isVisible());

        const auto before = knob->getValue();
        knob->mouseDown (mouseAt (*knob, centre));
        // The press itself has to hide the tooltip, before any movement.
        EXPECT_FALSE (tipWindow->isVisible());
        // An empty text also keeps the tooltip window from bringing the tip back while the button
        // is held.
        EXPECT_EQ (knob->getTooltip(), juce::String());
        ASSERT_NE (knob->getCurrentPopupDisplay(), nullptr) << "the value shows instead";

        // 40 pixels upwards, enough to change the value; the change proves that the press began a
        // real drag.
        knob->mouseDrag (mouseAt (*knob, centre + juce::Point<int> (0, -40)));
        EXPECT_NE (knob->getValue(), before) << "the drag turned the knob";
        EXPECT_EQ (knob->getTooltip(), juce::String());
        knob->mouseUp (mouseAt (*knob, centre));
        EXPECT_EQ (knob->getTooltip(), juce::String()) << "released over the knob: still none";

        // Leaving and coming back is what makes the knob offer its text again.
        knob->mouseExit (mouseAt (*knob, { -5, -5 }));
        knob->mouseEnter (mouseAt (*knob, centre));
        EXPECT_EQ (knob->getTooltip(), tip);

        // the wheel turns it as well
        knob->mouseWheelMove (mouseAt (*knob, centre), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
        EXPECT_EQ (knob->getTooltip(), juce::String());
        // A new mouseEnter is enough after the wheel; no exit is needed first.
        knob->mouseEnter (mouseAt (*knob, centre));
        EXPECT_EQ (knob->getTooltip(), tip);
    }
}

TEST_F (PanelControls, KnobValueTexts)
{
    auto look = inspect();
    // One decimal, rounded: 7.26 reads 7.3.
    const std::pair<double, const char*> drive[] = { { 5.0, "DRIVE 5.0" }, { 0.0, "DRIVE 0.0" },
                                                     { 7.26, "DRIVE 7.3" }, { 10.0, "DRIVE 10.0" } };
    for (const auto& [value, text] : drive)
        EXPECT_EQ (look.driveKnob().getTextFromValue (value), juce::String (text));

    // The plus sign goes by the value and not by the printed digits: it starts at 0.005, which
    // reads +0.0, while 0.004 reads 0.0.
    const std::pair<double, const char*> output[] = { { 3.5, "OUTPUT +3.5 dB" }, { -6.0, "OUTPUT -6.0 dB" },
                                                      { 0.0, "OUTPUT 0.0 dB" },  { 0.004, "OUTPUT 0.0 dB" },
                                                      { 0.005, "OUTPUT +0.0 dB" }, { 12.0, "OUTPUT +12.0 dB" } };
    for (const auto& [value, text] : output)
        EXPECT_EQ (look.outputKnob().getTextFromValue (value), juce::String (text));
}

TEST_F (PanelControls, DoubleClickOrAltClickRestoresTheKnobDefault)
{
    auto look = inspect();
    struct Case
    {
        const char* id;
        float moved, restored;
    };
    // The moved values differ from the defaults, 5.0 for DRIVE and 0.0 for OUTPUT, so a reset that
    // does nothing fails.
    const Case cases[] = { { tolvane::ids::drive, 8.3f, 5.0f }, { tolvane::ids::output, -7.5f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& knob = juce::String (c.id) == tolvane::ids::drive ? look.driveKnob() : look.outputKnob();
        const auto centre = knob.getLocalBounds().getCentre();

        setRaw (c.id, c.moved);
        {
            // The counter lives in this block alone, so the setRaw calls before and after it are
            // not counted.
            GestureCounter gestures (param (c.id));
            knob.mouseDoubleClick (mouseAt (knob, centre, {}, 2));
            EXPECT_FLOAT_EQ (raw (c.id), c.restored);
            EXPECT_EQ (gestures.begins, 1);
            EXPECT_EQ (gestures.ends, 1);
        }

        // Moved away again, because the double click has already restored the default and the Alt
        // click would have nothing to show.
        setRaw (c.id, c.moved);
        // Press and release both carry Alt, and the value is read after the release, so the
        // release must not undo the reset.
        knob.mouseDown (mouseAt (knob, centre, juce::ModifierKeys::altModifier));
        knob.mouseUp (mouseAt (knob, centre, juce::ModifierKeys::altModifier));
        EXPECT_FLOAT_EQ (raw (c.id), c.restored);
    }
}

//==============================================================================
TEST_F (PanelControls, TapeAndClickAreasActOnReleaseInside)
{
    auto look = inspect();
    int clicks = 0;
    // Both callbacks just count, so a click has no other effect during the test.
    look.tape().onClick = [&clicks] { ++clicks; };
    look.helpArea().onClick = [&clicks] { ++clicks; };

    for (juce::Component* c : { (juce::Component*) &look.tape(), (juce::Component*) &look.helpArea() })
    {
        clicks = 0;
        // A release inside is enough, even without a press before it.
        c->mouseUp (mouseAt (*c, c->getLocalBounds().getCentre()));
        EXPECT_EQ (clicks, 1);
        // Just past the right edge here and just past the left edge next; neither release may add
        // to the count.
        c->mouseUp (mouseAt (*c, { c->getWidth() + 5, 2 })); // dragged off and released outside
        c->mouseUp (mouseAt (*c, { -1, 2 }));
        EXPECT_EQ (clicks, 1);
    }
}

TEST_F (PanelControls, PowerTogglesBypassEveryClick)
{
    auto look = inspect();
    auto& power = look.powerArea();
    GestureCounter gestures (param (tolvane::ids::bypass));

    for (int click = 1; click <= 3; ++click)
    {
        power.mouseUp (mouseAt (power, { 10, 10 }));
        // Bypass starts off, so odd clicks turn it on and even ones off: on, off, on.
        EXPECT_EQ (raw (tolvane::ids::bypass) > 0.5f, click % 2 == 1);
        EXPECT_EQ (look.bypassed(), click % 2 == 1);
        // The count runs on over the clicks, so it equals the click number when each click makes
        // one gesture.
        EXPECT_EQ (gestures.begins, click);
    }
}

TEST_F (PanelControls, EcoAndUltraSetTheQuality)
{
    auto look = inspect();
    setRaw (tolvane::ids::quality, 0.0f);
    GestureCounter gestures (param (tolvane::ids::quality));

    // ECO and ULTRA each select their own setting instead of toggling, so clicking the one in use
    // changes nothing.
    look.ecoArea().mouseUp (mouseAt (look.ecoArea(), { 2, 2 }));
    EXPECT_EQ (gestures.begins, 0); // already ECO: nothing sent
    EXPECT_FALSE (look.ultraOn());

    look.ultraArea().mouseUp (mouseAt (look.ultraArea(), { 2, 2 }));
    // Gestures add up over the test: still 0 after the first click, 1 after ULTRA and 2 after
    // going back to ECO.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_GT (raw (tolvane::ids::quality), 0.5f);
    EXPECT_TRUE (look.ultraOn());

    look.ecoArea().mouseUp (mouseAt (look.ecoArea(), { 2, 2 }));
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_LT (raw (tolvane::ids::quality), 0.5f);
    EXPECT_FALSE (look.ultraOn());
}

// Every control shows the pointing hand.
TEST_F (PanelControls, EveryControlPointsWithAHand)
{
    auto look = inspect();
    // The list type is written out because the pointers are of different classes, from which the
    // compiler could not deduce a common one. A new control has to be added here by hand to be
    // checked.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &look.driveKnob(), &look.outputKnob(), &look.sourceSwitch(), &look.loadSwitch(), &look.modSwitch(),
             &look.tape(), &look.helpArea(), &look.powerArea(), &look.ecoArea(), &look.ultraArea() })
        EXPECT_EQ (c->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
} // namespace
