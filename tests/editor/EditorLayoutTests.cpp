#include "EditorFixture.h"

#include "ui/Fonts.h"
#include "ui/PixelProbe.h"
#include "ui/ScaledPictures.h"

namespace
{
using namespace editortest;

juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), c);
    return image;
}

class EditorLayout : public EditorTest
{
protected:
    // Pictures of one flat colour each, so what the editor paints where can be read back from the pixels.
    void useFlatPictures()
    {
        auto look = inspect();
        for (auto& b : look.backgrounds())
            b = solid (1520, 940, juce::Colours::black);

        auto lamp = solid (144, 284, juce::Colours::transparentBlack);
        lamp.clear ({ 0, 0, 144, 142 }, juce::Colour (0xffff0000)); // unlit half red, lit half empty
        look.lampImage() = lamp;
        look.glowImage() = solid (326, 221, juce::Colour (0xff00ff00));
        look.glowLevel() = 1.0f;
        look.lampLevel() = 0.0f;
        editor->stopTimer();
    }
};

struct Placement
{
    const char* what;
    int width;
    juce::Rectangle<int> expected;
    std::function<juce::Rectangle<int> (EditorInspector&)> actual;
};

// The rectangles worked out from the panel units (smallest integer rectangle after scaling, products in single
// precision: at 912 the help area is 28 px wide, not 27); at 1520 they are
// the artwork's own pixel rectangles.
TEST_F (EditorLayout, ControlsSitOnTheirPanelRectangles)
{
    const std::vector<Placement> cases {
        { "DRIVE knob 1520", 1520, { 193, 533, 212, 195 }, [] (auto& e) { return e.driveKnob().getBounds(); } },
        { "OUTPUT knob 1520", 1520, { 1129, 533, 212, 195 }, [] (auto& e) { return e.outputKnob().getBounds(); } },
        { "tape 1520", 1520, { 127, 179, 333, 98 }, [] (auto& e) { return e.tape().getBounds(); } },
        { "help 1520", 1520, { 1316, 20, 44, 52 }, [] (auto& e) { return e.helpArea().getBounds(); } },
        { "power 1520", 1520, { 1376, 20, 124, 52 }, [] (auto& e) { return e.powerArea().getBounds(); } },
        { "SOURCE 1520", 1520, { 459, 630, 320, 152 }, [] (auto& e) { return e.sourceSwitch().getBounds(); } },
        { "SOURCE picture 1520", 1520, { 102, 42, 115, 68 }, [] (auto& e) { return e.sourceSwitch().imageArea; } },
        { "LOAD 1520", 1520, { 771, 631, 320, 152 }, [] (auto& e) { return e.loadSwitch().getBounds(); } },
        { "LOAD picture 1520", 1520, { 102, 41, 115, 70 }, [] (auto& e) { return e.loadSwitch().imageArea; } },
        { "MOD 1520", 1520, { 786, 422, 172, 128 }, [] (auto& e) { return e.modSwitch().getBounds(); } },
        { "MOD picture 1520", 1520, { 10, 1, 59, 125 }, [] (auto& e) { return e.modSwitch().imageArea; } },
        { "DRIVE knob 912", 912, { 115, 319, 128, 118 }, [] (auto& e) { return e.driveKnob().getBounds(); } },
        { "OUTPUT knob 912", 912, { 677, 319, 128, 118 }, [] (auto& e) { return e.outputKnob().getBounds(); } },
        { "tape 912", 912, { 76, 107, 200, 60 }, [] (auto& e) { return e.tape().getBounds(); } },
        { "SOURCE 912", 912, { 275, 378, 192, 91 }, [] (auto& e) { return e.sourceSwitch().getBounds(); } },
        { "SOURCE picture 912", 912, { 61, 25, 70, 41 }, [] (auto& e) { return e.sourceSwitch().imageArea; } },
        { "LOAD 912", 912, { 462, 379, 192, 91 }, [] (auto& e) { return e.loadSwitch().getBounds(); } },
        { "LOAD picture 912", 912, { 61, 24, 70, 43 }, [] (auto& e) { return e.loadSwitch().imageArea; } },
        { "MOD 912", 912, { 471, 253, 103, 77 }, [] (auto& e) { return e.modSwitch().getBounds(); } },
        { "MOD picture 912", 912, { 6, 0, 36, 76 }, [] (auto& e) { return e.modSwitch().imageArea; } },
        { "help 912", 912, { 789, 12, 28, 32 }, [] (auto& e) { return e.helpArea().getBounds(); } },
        { "power 912", 912, { 825, 12, 76, 32 }, [] (auto& e) { return e.powerArea().getBounds(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (editor == nullptr || editor->getWidth() != c.width)
            open (c.width);
        ASSERT_EQ (editor->getWidth(), c.width);
        auto look = inspect();
        EXPECT_EQ (c.actual (look), c.expected);
    }
}

// The lamp and the glow are painted, not placed: read their rectangles back from flat-coloured pictures.
TEST_F (EditorLayout, LampAndGlowArePaintedIntoTheirRectangles)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> lamp, glow;
    };
    const Case cases[] = {
        { 1520, { 1156, 155, 144, 142 }, { 530, 359, 326, 221 } },
        // 1.2 x (578, 77.5, 72, 71) = (693.6, 93, 86.4, 85.2); 1.2 x (265, 179.5, 163, 110.5) = (318, 215.4, 195.6, 132.6)
        { 912, { 693, 93, 87, 86 }, { 318, 215, 196, 133 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        open (c.width);
        useFlatPictures();
        const auto image = render (*editor);

        // pure red and pure green, edge pixels included (the words, knobs and levers are never pure)
        const auto pure = [] (int wanted, int other1, int other2) { return wanted > 20 && other1 == 0 && other2 == 0; };
        const auto lamp = probe::boxOf (image, [&] (juce::Colour p) { return pure (p.getRed(), p.getGreen(), p.getBlue()); });
        const auto glow = probe::boxOf (image, [&] (juce::Colour p) { return pure (p.getGreen(), p.getRed(), p.getBlue()); });
        EXPECT_EQ (juce::Rectangle<int> (lamp.left, lamp.top, lamp.width(), lamp.height()), c.lamp);
        EXPECT_EQ (juce::Rectangle<int> (glow.left, glow.top, glow.width(), glow.height()), c.glow);
    }
}

TEST_F (EditorLayout, QualityWordsEndAtThePanelMarkWithSixUnitGaps)
{
    for (const int width : { 608, 912, 1520 })
    {
        SCOPED_TRACE (width);
        open (width);
        auto look = inspect();
        const auto s = (float) width / 760.0f;

        auto font = wendrel::ui::sansFont (9.0f * s);
        font.setExtraKerningFactor (0.155f);

        const auto eco = look.ecoTextArea();
        const auto dot = look.dotTextArea();
        const auto ultra = look.ultraTextArea();

        EXPECT_NEAR (ultra.getRight(), 644.0f * s, 1e-3f);
        EXPECT_NEAR (ultra.getX() - dot.getRight(), 6.0f * s, 1e-3f);
        EXPECT_NEAR (dot.getX() - eco.getRight(), 6.0f * s, 1e-3f);
        EXPECT_NEAR (ultra.getWidth(), font.getStringWidthFloat ("ULTRA"), 1e-3f);
        EXPECT_NEAR (eco.getWidth(), font.getStringWidthFloat ("ECO"), 1e-3f);

        for (const auto& r : { eco, dot, ultra })
        {
            EXPECT_FLOAT_EQ (r.getY(), 14.0f * s);
            EXPECT_FLOAT_EQ (r.getHeight(), 18.0f * s);
        }

        // the click areas reach 3 units left and right and 4 units above and below the words
        EXPECT_EQ (look.ecoArea().getBounds(), eco.expanded (3.0f * s, 4.0f * s).getSmallestIntegerContainer());
        EXPECT_EQ (look.ultraArea().getBounds(), ultra.expanded (3.0f * s, 4.0f * s).getSmallestIntegerContainer());
        EXPECT_LT (look.ultraArea().getRight(), look.helpArea().getX()); // the row stays left of the "?"
    }
}

// Every letter of both words is drawn (a word area narrower than its letters would drop the last one), in
// amber for the chosen quality and grey for the other.
TEST_F (EditorLayout, QualityWordsAreDrawnWholeInTheirColours)
{
    open (1520);
    useFlatPictures();
    auto look = inspect();

    const auto amber = [] (juce::Colour c) { return probe::isAmberish (c); };
    const auto grey = [] (juce::Colour c) { return c.getBlue() > 40 && c.getBlue() > c.getRed(); };

    for (const bool ultra : { false, true })
    {
        SCOPED_TRACE (ultra ? "ULTRA" : "ECO");
        setRaw (tolvane::ids::quality, ultra ? 1.0f : 0.0f);
        EXPECT_EQ (look.ultraOn(), ultra);
        const auto image = render (*editor);
        const auto row = image.getClippedImage ({ 0, 0, 1300, 80 });

        const auto lit = probe::boxOf (row, amber);
        const auto unlit = probe::boxOf (row, grey);
        const auto litWord = ultra ? look.ultraTextArea() : look.ecoTextArea();
        const auto unlitWord = ultra ? look.ecoTextArea() : look.ultraTextArea();

        ASSERT_FALSE (lit.empty());
        EXPECT_GE ((float) lit.left, litWord.getX() - 1.0f);
        EXPECT_GT ((float) lit.right, litWord.getRight() - 8.0f); // the last letter is there
        EXPECT_LE ((float) lit.right, litWord.getRight() + 1.0f);
        ASSERT_FALSE (unlit.empty());
        EXPECT_LE ((float) unlit.left, std::min (unlitWord.getX(), look.dotTextArea().getX()) + 3.0f);
        EXPECT_GT ((float) unlit.right, std::max (unlitWord.getRight(), look.dotTextArea().getRight()) - 8.0f);
    }
}

// Below full size the photograph and the strips are drawn from copies filtered down to the size they are drawn
// at (so fine print and brushed metal stay whole), one to one; at full size from the artwork itself.
TEST_F (EditorLayout, SmallerPanelsDrawFilteredCopiesOfTheArtwork)
{
    for (const int width : { 608, 912 })
    {
        SCOPED_TRACE (width);
        open (width);
        editor->stopTimer();
        auto look = inspect();
        const auto image = render (*editor);

        // a patch of bare plate between the tape and the nameplate, where nothing else is drawn
        const auto& photo = look.backgrounds()[0];
        const auto copy = wendrel::ui::resampled (photo, photo.getBounds(), editor->getWidth(), editor->getHeight());
        const auto s = (float) width / 760.0f;
        const auto patch = juce::Rectangle<float> (236.0f * s, 150.0f * s, 40.0f * s, 12.0f * s).toNearestInt();
        int differing = 0;
        for (int y = patch.getY(); y < patch.getBottom(); ++y)
            for (int x = patch.getX(); x < patch.getRight(); ++x)
                differing += image.getPixelAt (x, y) != copy.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);

        // the DRIVE knob: its frame filtered to the knob's size
        auto& knob = look.driveKnob();
        const auto fh = knob.filmStrip.getHeight() / 64;
        const juce::Rectangle<int> shown { 0, knob.frameIndex() * fh, knob.filmStrip.getWidth(), fh };
        const auto frame = wendrel::ui::resampled (knob.filmStrip, shown, knob.getWidth(), knob.getHeight());
        const auto drawn = render (knob);
        const auto centre = knob.getLocalBounds().getCentre();
        EXPECT_EQ (drawn.getPixelAt (centre.x, centre.y), frame.getPixelAt (centre.x, centre.y));
        EXPECT_EQ (drawn.getPixelAt (centre.x + 9, centre.y - 5), frame.getPixelAt (centre.x + 9, centre.y - 5));
    }
}

// Bypassed, the editor paints a dim PWR over the printed amber one: at full size its letters land where the
// photograph's are, so the indicator dims in place instead of shifting.
TEST_F (EditorLayout, DimmedPowerWordLiesOnThePrintedOne)
{
    open (1520);
    editor->stopTimer();
    const juce::Rectangle<int> word { 1404, 26, 92, 40 }; // the "PWR" text box (700, 14, 44, 18), right of the dot

    setRaw (tolvane::ids::bypass, 0.0f);
    const auto printed = probe::boxOf (render (*editor).getClippedImage (word),
                                       [] (juce::Colour c) { return probe::isAmberish (c); });
    setRaw (tolvane::ids::bypass, 1.0f);
    const auto dimmed = probe::boxOf (render (*editor).getClippedImage (word), [] (juce::Colour c) {
        return c.getBlue() > 0x38 && c.getBlue() > c.getRed(); // the dim grey text, not the dark patch
    });

    ASSERT_FALSE (printed.empty());
    ASSERT_FALSE (dimmed.empty());
    EXPECT_NEAR (dimmed.left, printed.left, 1);
    EXPECT_NEAR (dimmed.right, printed.right, 1);
    EXPECT_NEAR (dimmed.top, printed.top, 1);
    EXPECT_NEAR (dimmed.bottom, printed.bottom, 1);
}

// Later children lie on top: LOAD takes the 4 units where its area overlaps SOURCE's; the controls were added
// in panel order.
TEST_F (EditorLayout, LoadLiesOverSourceWhereTheyOverlap)
{
    open (1520);
    auto look = inspect();
    const auto overlap = look.sourceSwitch().getBounds().getIntersection (look.loadSwitch().getBounds());
    EXPECT_EQ (overlap.getWidth(), 8); // 4 units at 2 px per unit: x from 385.25 to 389.25

    const auto inside = overlap.getCentre();
    editor->setVisible (true);
    EXPECT_EQ (editor->getComponentAt (inside), &look.loadSwitch());

    std::vector<juce::Component*> expectedOrder { &look.driveKnob(), &look.outputKnob(), &look.sourceSwitch(),
                                                  &look.loadSwitch(), &look.modSwitch(), &look.tape(),
                                                  &look.ecoArea(), &look.ultraArea(), &look.helpArea(),
                                                  &look.powerArea() };
    std::vector<juce::Component*> order;
    for (auto* child : editor->getChildren())
        if (std::find (expectedOrder.begin(), expectedOrder.end(), child) != expectedOrder.end())
            order.push_back (child);
    EXPECT_EQ (order, expectedOrder);
}

TEST_F (EditorLayout, EveryPictureIsEmbeddedAndDecodes)
{
    open (912);
    auto look = inspect();
    EXPECT_TRUE (look.backgrounds()[0].isValid());
    EXPECT_FALSE (look.backgrounds()[2].isValid()); // decoded when first chosen
    for (int colour : { 3, 2, 1, 0 })
    {
        editor->applyColour (colour);
        EXPECT_EQ (look.backgrounds()[(size_t) colour].getBounds(), juce::Rectangle<int> (0, 0, 1520, 940));
    }
    EXPECT_EQ (look.lampImage().getBounds(), juce::Rectangle<int> (0, 0, 144, 284));
    EXPECT_EQ (look.glowImage().getBounds(), juce::Rectangle<int> (0, 0, 326, 221));
    EXPECT_EQ (look.driveKnob().filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 212, 12480));
    EXPECT_EQ (look.outputKnob().filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 212, 12480));
    EXPECT_EQ (look.sourceSwitch().image.getBounds(), juce::Rectangle<int> (0, 0, 115, 136));
    EXPECT_EQ (look.loadSwitch().image.getBounds(), juce::Rectangle<int> (0, 0, 115, 210));
    EXPECT_EQ (look.modSwitch().image.getBounds(), juce::Rectangle<int> (0, 0, 59, 250));
    EXPECT_EQ (look.tape().filmStrip.getBounds(), juce::Rectangle<int> (0, 0, 333, 882));
    EXPECT_EQ (look.tape().numFrames, 9);

    // a second editor shares the decoded pictures through the image cache
    TolvaneEditor second (*processor, largeScreen);
    second.applyColour (2);
    EditorInspector other { second };
    EXPECT_EQ (other.backgrounds()[2].getPixelData(), look.backgrounds()[2].getPixelData());
    EXPECT_EQ (other.driveKnob().filmStrip.getPixelData(), look.driveKnob().filmStrip.getPixelData());
}

// The photograph follows the chosen colour; the choice is remembered for the user, clamped to the four colours.
TEST_F (EditorLayout, ColourPicksThePhotographAndPersists)
{
    open (912);
    auto look = inspect();
    for (int i = 0; i < 4; ++i)
        look.backgrounds()[(size_t) i] = solid (1520, 940, juce::Colour ((juce::uint8) (10 + 40 * i), 0, 0));
    editor->stopTimer();

    const std::pair<int, int> cases[] = { { 2, 2 }, { 3, 3 }, { 7, 3 }, { -1, 0 }, { 1, 1 } };
    for (const auto& [asked, shown] : cases)
    {
        SCOPED_TRACE (asked);
        editor->applyColour (asked);
        EXPECT_EQ (look.colourIndex(), shown);
        EXPECT_EQ (wendrel::surface::Prefs::getInt ("Orva DI", "colour", -5), shown);
        EXPECT_EQ (render (*editor).getPixelAt (5, 300).getRed(), 10 + 40 * shown);
    }

    // a new editor opens in the remembered colour; a damaged value is clamped
    open (912);
    EXPECT_EQ (inspect().colourIndex(), 1);
    wendrel::surface::Prefs::set ("Orva DI", "colour", 12);
    open (912);
    EXPECT_EQ (inspect().colourIndex(), 3);
}
} // namespace
