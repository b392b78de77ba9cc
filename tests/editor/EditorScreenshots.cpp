#include "EditorFixture.h"

#include <cstdlib>

// Screenshots of the real editor in a window, for the documentation. Skipped unless ORVA_SCREENSHOT_DIR names
// the folder to write to (scripts/make-manual.sh --screenshots runs them under xvfb-run).
namespace
{
using namespace editortest;

juce::File screenshotFolder()
{
    const char* dir = std::getenv ("ORVA_SCREENSHOT_DIR");
    return dir != nullptr && *dir != 0 ? juce::File (juce::String (dir)) : juce::File();
}

/** Grabs the top left of the X screen, where the window sits, with ImageMagick's import. */
bool grabScreen (const juce::File& file, juce::Rectangle<int> area)
{
    const auto command = juce::String ("import -window root -crop ") + juce::String (area.getWidth()) + "x"
                       + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+"
                       + juce::String (area.getY()) + " +repage '" + file.getFullPathName() + "'";
    return std::system (command.toRawUTF8()) == 0 && file.existsAsFile();
}

struct Shot
{
    const char* name;
    int width;
    int colour;
    std::function<void (TolvaneProcessor&)> setUp;
};

void setValue (TolvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

class Screenshots : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        folder = screenshotFolder();
        if (folder == juce::File())
            GTEST_SKIP() << "set ORVA_SCREENSHOT_DIR to write screenshots";
        if (! desktop::available())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        desktop::ignoreHarmlessXErrors();
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    /** Opens the editor in a window at the top left of the screen and lets the lamp and glow settle. */
    TolvaneEditor& show (const Shot& shot)
    {
        editor.reset();
        processor = std::make_unique<TolvaneProcessor>();
        processor->coreMeter = 2.0f; // a bass playing at a moderate level
        if (shot.setUp)
            shot.setUp (*processor);

        wendrel::surface::Prefs::set ("Orva DI", "colour", shot.colour);
        open (shot.width);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (1500);
        return *editor;
    }

    juce::File folder;
};

TEST_F (Screenshots, Editor)
{
    const char* colours[] = { "grey", "mint", "sky", "rose" };
    std::vector<Shot> shots;

    for (const int width : { 608, 912, 1520 })
        for (int colour = 0; colour < 4; ++colour)
            shots.push_back ({ strdup ((juce::String ("editor-") + juce::String (width) + "-" + colours[colour]).toRawUTF8()),
                               width, colour, nullptr });

    shots.push_back ({ "editor-912-mod-off", 912, 0, [] (TolvaneProcessor& p) { p.setCurrentProgram (1); } });
    shots.push_back ({ "editor-912-bypassed", 912, 0, [] (TolvaneProcessor& p) { setValue (p, "bypass", 1.0f); } });
    shots.push_back ({ "editor-912-ultra", 912, 2, [] (TolvaneProcessor& p) { setValue (p, "quality", 1.0f); } });
    shots.push_back ({ "editor-1520-knobs-min", 1520, 0, [] (TolvaneProcessor& p) {
                          setValue (p, "drive", 0.0f);
                          setValue (p, "output", -12.0f);
                          setValue (p, "load", 0.0f);
                          setValue (p, "source", 1.0f);
                          p.coreMeter = 0.0f;
                      } });
    shots.push_back ({ "editor-1520-knobs-max", 1520, 3, [] (TolvaneProcessor& p) {
                          p.setCurrentProgram (3);
                          setValue (p, "drive", 10.0f);
                          setValue (p, "output", 12.0f);
                          setValue (p, "load", 2.0f);
                          setValue (p, "mod", 1.0f);
                          p.coreMeter = 15.0f;
                      } });
    shots.push_back ({ "editor-1520-knobs-mid", 1520, 1, [] (TolvaneProcessor& p) {
                          p.setCurrentProgram (2);
                          setValue (p, "drive", 7.5f);
                          setValue (p, "output", 3.5f);
                          p.coreMeter = 6.0f;
                      } });

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        auto& e = show (shot);
        EXPECT_TRUE (grabScreen (folder.getChildFile (juce::String (shot.name) + ".png"), e.getScreenBounds()));
    }
}
} // namespace

namespace
{
// Close-ups of the panel's details at the three sizes the panel is judged at. Each picture puts the states side
// by side, so one look compares them: the levers in every position, the tube glow idle and pushed, a knob with
// its tooltip and value pop-up, and the resize corner.
struct PanelArea
{
    float x, y, w, h; // panel units
};

juce::Rectangle<int> onScreen (const TolvaneEditor& e, PanelArea a)
{
    const auto s = (float) e.getWidth() / 760.0f;
    return juce::Rectangle<float> (a.x * s, a.y * s, a.w * s, a.h * s).getSmallestIntegerContainer()
               .getIntersection (e.getLocalBounds()) + e.getScreenPosition();
}

/** Grabs an area of the screen into an image (through a temporary file). */
juce::Image grabImage (juce::Rectangle<int> area)
{
    juce::TemporaryFile shot (".png");
    if (! grabScreen (shot.getFile(), area))
        return {};
    return juce::ImageFileFormat::loadFrom (shot.getFile());
}

/** Writes pictures side by side, a few pixels apart, on the desk colour. */
bool saveSideBySide (const juce::File& file, const std::vector<juce::Image>& pictures)
{
    constexpr int kGap = 6;
    int width = 0, height = 0;
    for (const auto& p : pictures)
    {
        if (! p.isValid())
            return false;
        width += p.getWidth() + (width > 0 ? kGap : 0);
        height = std::max (height, p.getHeight());
    }

    juce::Image sheet (juce::Image::RGB, width, height, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff2b3038));
    int x = 0;
    for (const auto& p : pictures)
    {
        g.drawImageAt (p, x, 0);
        x += p.getWidth() + kGap;
    }

    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (sheet, out);
}

/** Moves the pointer to a point of a component, as a hand on the mouse would (through the X test extension:
    Xvfb sends the window no motion for a warped pointer), and lets the window follow it. */
void moveMouseTo (juce::Component& c, juce::Point<int> local, int settleMs)
{
    const auto p = c.localPointToGlobal (local);
    const auto command = "xdotool mousemove " + juce::String (p.x) + " " + juce::String (p.y);
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << "needs xdotool (scripts/make-manual.sh installs it)";
    pump (settleMs);
}

constexpr PanelArea kLeverArea { 228.0f, 200.0f, 292.0f, 180.0f }; // SOURCE, LOAD and MOD with their words
constexpr PanelArea kModPlateArea { 256.0f, 160.0f, 240.0f, 148.0f };
constexpr PanelArea kTopBarRight { 560.0f, 0.0f, 200.0f, 46.0f };  // ECO · ULTRA, "?" and PWR
constexpr PanelArea kDriveArea { 0.0f, 170.0f, 470.0f, 260.0f };     // the DRIVE knob, room for its pop-ups

TEST_F (Screenshots, Details)
{
    struct Levers
    {
        float source, load, mod;
    };
    // every position of every lever at least once
    const Levers states[] = { { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 2.0f, 0.0f } };

    for (const int width : { 608, 912, 1520 })
    {
        SCOPED_TRACE (width);
        const auto name = [width] (const char* what) {
            return juce::String (what) + "-" + juce::String (width) + ".png";
        };

        std::vector<juce::Image> levers;
        for (const auto& st : states)
        {
            auto& e = show ({ "levers", width, 0, [st] (TolvaneProcessor& p) {
                                 setValue (p, "source", st.source);
                                 setValue (p, "load", st.load);
                                 setValue (p, "mod", st.mod);
                             } });
            levers.push_back (grabImage (onScreen (e, kLeverArea)));
        }
        EXPECT_TRUE (saveSideBySide (folder.getChildFile (name ("levers")), levers));

        // the tube with no signal at the program's DRIVE, then pushed: DRIVE 10 and a core working flat out
        std::vector<juce::Image> glow;
        for (const bool pushed : { false, true })
        {
            auto& e = show ({ "glow", width, 0, [pushed] (TolvaneProcessor& p) {
                                 setValue (p, "mod", 1.0f);
                                 setValue (p, "drive", pushed ? 10.0f : 5.0f);
                                 p.coreMeter = pushed ? 15.0f : 0.0f;
                             } });
            glow.push_back (grabImage (onScreen (e, kModPlateArea)));
        }
        EXPECT_TRUE (saveSideBySide (folder.getChildFile (name ("tube-glow")), glow));

        // hovering the DRIVE knob: its value pop-up at once, its tooltip after the delay
        {
            auto& e = show ({ "tooltip", width, 0, nullptr });
            e.toFront (true); // tooltips show only while one of our windows has the focus
            pump (200);
            auto& knob = EditorInspector { e }.driveKnob();
            moveMouseTo (knob, knob.getLocalBounds().getCentre() + juce::Point<int> (2, 2), 200);
            moveMouseTo (knob, knob.getLocalBounds().getCentre(), 1500);
            EXPECT_TRUE (saveSideBySide (folder.getChildFile (name ("knob-tooltip")),
                                         { grabImage (onScreen (e, kDriveArea)) }));
            moveMouseTo (e, { 1, 1 }, 300);
        }

        // the right of the top bar, playing and bypassed: the dimmed PWR over the printed one
        std::vector<juce::Image> bar;
        for (const bool off : { false, true })
        {
            auto& e = show ({ "bar", width, 2, [off] (TolvaneProcessor& p) { setValue (p, "bypass", off ? 1.0f : 0.0f); } });
            bar.push_back (grabImage (onScreen (e, kTopBarRight)));
        }
        EXPECT_TRUE (saveSideBySide (folder.getChildFile (name ("top-bar")), bar));

        // the resize corner, alone and under the pointer
        {
            auto& e = show ({ "corner", width, 0, nullptr });
            const auto corner = juce::Rectangle<int> (e.getWidth() - 48, e.getHeight() - 48, 48, 48)
                              + e.getScreenPosition();
            const auto idle = grabImage (corner);
            moveMouseTo (e, { e.getWidth() - 6, e.getHeight() - 6 }, 400);
            const auto hovered = grabImage (corner);
            moveMouseTo (e, { 1, 1 }, 300);
            EXPECT_TRUE (saveSideBySide (folder.getChildFile (name ("resize-corner")),
                                         { idle.rescaled (144, 144, juce::Graphics::lowResamplingQuality),
                                           hovered.rescaled (144, 144, juce::Graphics::lowResamplingQuality) }));
        }
    }
    editor.reset();
}
} // namespace

namespace
{
// A plain dark desk behind the windows, where a host's own window would be.
struct Desk : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2b3038)); }
};

// Everything on the screen but the desk: the editor's window and the menu windows over it, with a margin where a
// menu reaches past the editor.
juce::Rectangle<int> allWindows (const juce::Component& desk, const juce::Component& editor)
{
    juce::Rectangle<int> area;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* c = &juce::ComponentPeer::getPeer (i)->getComponent(); c != &desk)
            area = area.getUnion (c->getScreenBounds());
    const auto overhangs = area.getRight() > editor.getScreenBounds().getRight();
    return (overhangs ? area.withTrimmedRight (-12) : area).getIntersection ({ 0, 0, 1920, 1080 });
}

TEST_F (Screenshots, Menus)
{
    Desk desk;
    desk.setBounds (0, 0, 1920, 1080);
    desk.addToDesktop (0);
    desk.setVisible (true);
    auto& e = show ({ "menus", 912, 0, [] (TolvaneProcessor& p) { p.setCurrentProgram (2); } });
    e.toFront (true); // menus stay open only while one of our windows has the focus
    pump (200);
    auto& modal = *juce::ModalComponentManager::getInstance();

    const auto press = [&modal] (int key, int times = 1) {
        for (int i = 0; i < times; ++i)
        {
            if (auto* window = modal.getModalComponent (0))
                window->keyPressed (juce::KeyPress (key));
            pump (120);
        }
    };

    e.showPresetMenu();
    pump (300);
    press (juce::KeyPress::downKey, 4); // hover a row to show the highlight
    EXPECT_TRUE (grabScreen (folder.getChildFile ("menu-presets.png"), allWindows (desk, e)));
    juce::PopupMenu::dismissAllActiveMenus();
    pump (200);
    e.repaint(); // without a window manager nothing repaints what the menu covered
    pump (300);

    e.showHelpMenu();
    pump (300);
    EXPECT_TRUE (grabScreen (folder.getChildFile ("menu-help.png"), allWindows (desk, e)));

    // down to "Recorded with...", into it and into "Bass"
    press (juce::KeyPress::downKey, 5);
    press (juce::KeyPress::rightKey);
    press (juce::KeyPress::rightKey);
    pump (300);
    EXPECT_TRUE (grabScreen (folder.getChildFile ("menu-help-recorded-with.png"), allWindows (desk, e)));
    juce::PopupMenu::dismissAllActiveMenus();
    pump (200);
}
} // namespace
