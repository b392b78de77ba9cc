/*
 * Checks the editor's preset and help menus by building each menu, reading it back as plain rows,
 * and passing item ids straight to the result handlers as if a user had picked them. Effects are
 * then looked for in the parameters, the processor's fields, the stored preferences and the editor
 * itself. A built menu is a snapshot, so a tick is checked on a menu built after the choice. The
 * manual tests swap the file and web openers for recording stubs, and one test near the end opens
 * real menu windows, which needs a display.
 */
#include "EditorFixture.h"

#include <algorithm>

#include "processor/FactoryPresets.h"

namespace
{
using namespace editortest;

// One row of a popup menu as the user sees it.
struct Row
{
    char kind; // 'H' section header, 'I' item, 'S' separator, 'M' sub-menu
    // Holds the item id only for kind 'I'. Headers, separators and sub-menus get 0 from rowsOf.
    int id;
    std::string text;
    bool enabled;
    bool ticked;
    std::string shortcut;

    // Compares all six fields, so one EXPECT_EQ on two vectors checks a whole menu: order, texts,
    // ids, states and shortcuts.
    bool operator== (const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Row. Without it a failed comparison could not show the rows readably.
void PrintTo (const Row& r, std::ostream* os)
{
    *os << r.kind << " " << r.id << " \"" << r.text << "\" " << (r.enabled ? "on" : "off") << (r.ticked ? " ticked" : "")
        << (r.shortcut.empty() ? "" : " [" + r.shortcut + "]");
}

// Copies one level of a menu into rows. The iterator does not descend, so a sub-menu appears as a
// single 'M' row and its contents need a second call on subMenuOf. The rows own their strings and
// may outlive the menu.
std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        // The first match wins, so a row is called a plain item only when it is no header, no
        // separator and has no sub-menu.
        const char kind = item.isSectionHeader ? 'H' : item.isSeparator ? 'S' : item.subMenu != nullptr ? 'M' : 'I';
        rows.push_back ({ kind, kind == 'I' ? item.itemID : 0, item.text.toStdString(), item.isEnabled, item.isTicked,
                          item.shortcutKeyDescription.toStdString() });
    }
    return rows;
}

// Looks for a sub-menu by its exact text among the direct rows, and returns nullptr if there is
// none. The menu owns the result, so the menu passed in must outlive the pointer; a temporary
// would leave it dangling.
const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& name)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
        if (it.getItem().subMenu != nullptr && it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Finds the first selectable row with this id at any depth and leaves the shortcut empty. Headers,
// separators and sub-menu rows are passed over because their ids mean nothing to the result
// handlers.
std::optional<Row> rowWithId (const juce::PopupMenu& menu, int id)
{
    // The true makes the iterator walk into sub-menus, which is how ids such as 41 under "Recorded
    // with..." and then "Bass" are reached.
    juce::PopupMenu::MenuItemIterator it (menu, true);
    while (it.next())
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader && it.getItem().subMenu == nullptr
            && it.getItem().itemID == id)
            return Row { 'I', id, it.getItem().text.toStdString(), it.getItem().isEnabled, it.getItem().isTicked, {} };
    return std::nullopt;
}

// An id that is not in the menu counts as not ticked, so a false result alone does not prove that
// the row exists.
bool tickedIn (const juce::PopupMenu& menu, int id)
{
    const auto row = rowWithId (menu, id);
    return row.has_value() && row->ticked;
}

// Counts direct children only, without searching deeper.
int tooltipWindowsIn (juce::Component& c)
{
    int n = 0;
    for (auto* child : c.getChildren())
        n += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    return n;
}

// The parameters a program sets, as far as these tests look. The order is also the order of the
// values from programValues. The pickup and cable parameters are not in the list, so tests that
// care about them read them separately.
constexpr const char* kProgramIds[] = { tolvane::ids::drive, tolvane::ids::source, tolvane::ids::load,
                                        tolvane::ids::output, tolvane::ids::mod };

class EditorMenus : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        open (912);
        // With the timer stopped, whatever a test sees right after a menu result was done by that
        // call and not by a later tick.
        editor->stopTimer();
    }

    // Takes a snapshot in kProgramIds order. Two snapshots are compared for exact equality, so
    // even a tiny change of one value is noticed.
    std::vector<float> programValues()
    {
        std::vector<float> values;
        for (const auto* id : kProgramIds)
            values.push_back (raw (id));
        return values;
    }
};

//==============================================================================
TEST_F (EditorMenus, PresetMenuListsTheProgramsWithTheirDescriptions)
{
    const auto rows = rowsOf (editor->buildPresetMenu());
    std::vector<Row> expected { { 'H', 0, "Presets", true, false, "" } };
    for (int i = 0; i < 9; ++i)
    {
        const auto& preset = tolvane::kFactoryPresets[(size_t) i];
        // Program i has the id 100 + i, and its description sits in the column where a menu
        // normally shows a shortcut key. Only program 0 is ticked.
        expected.push_back ({ 'I', 100 + i, preset.name, true, i == 0, preset.description });
        // After i = 4 the separator is added, so programs 0 to 4 are rows 1 to 5, the separator is
        // row 6 and program 5 is row 7.
        if (i == 4)
            expected.push_back ({ 'S', 0, "", true, false, "" });
    }
    EXPECT_EQ (rows, expected);

    // the fresh instance ticks the first program, with its middle dot
    EXPECT_EQ (rows[1].text, "STUDIO A \xC2\xB7 BASS");
    EXPECT_TRUE (rows[1].ticked);
    // the separator stands between the PASSIVE and the LINE programs
    EXPECT_EQ (rows[5].text, "SLOW BALLAD");
    EXPECT_EQ (rows[6].kind, 'S');
    EXPECT_EQ (rows[7].text, "SYNTH WEIGHT");
}

TEST_F (EditorMenus, ChoosingAProgramLoadsItAndTurnsTheTapeAtOnce)
{
    auto look = inspect();
    // A value away from the program's own 4.0, so that the check below proves the program was
    // really loaded.
    setRaw (tolvane::ids::drive, 9.0f);
    editor->presetMenuResult (102); // THUMP
    EXPECT_EQ (processor->currentProgram.load(), 2);
    EXPECT_EQ (look.tape().frame, 2); // before any timer tick
    EXPECT_FLOAT_EQ (raw (tolvane::ids::drive), 4.0f);
    EXPECT_EQ (juce::roundToInt (raw (tolvane::ids::load)), 0);

    // moving a knob afterwards leaves the tick on THUMP
    setRaw (tolvane::ids::drive, 6.3f);
    // The menu is built anew after the knob has moved. The values no longer match the program, so
    // the tick has to come from the chosen program and not from comparing parameters.
    const auto rows = rowsOf (editor->buildPresetMenu());
    for (const auto& r : rows)
    {
        if (r.kind == 'I')
        {
            // Checks both directions: THUMP must be ticked and every other program must not be.
            EXPECT_EQ (r.ticked, r.text == "THUMP") << r.text;
        }
    }
}

TEST_F (EditorMenus, ChoosingTheTickedProgramAppliesItAgain)
{
    // Moves drive and output away from the first program's 5.0 and 0.0, so applying the program
    // again has something to restore.
    setRaw (tolvane::ids::drive, 8.0f);
    setRaw (tolvane::ids::output, -3.0f);
    ASSERT_TRUE (tickedIn (editor->buildPresetMenu(), 100));

    // The counters are created after the setRaw calls above, so they see only the gestures of the
    // menu choice.
    std::vector<std::unique_ptr<GestureCounter>> gestures;
    for (const auto* id : kProgramIds)
        gestures.push_back (std::make_unique<GestureCounter> (param (id)));

    editor->presetMenuResult (100);
    EXPECT_FLOAT_EQ (raw (tolvane::ids::drive), 5.0f);
    EXPECT_FLOAT_EQ (raw (tolvane::ids::output), 0.0f);
    int begins = 0;
    for (const auto& g : gestures)
    {
        // Each of the five parameters gets one gesture, although the test had moved only two of
        // them.
        EXPECT_EQ (g->begins, 1);
        begins += g->begins;
    }
    EXPECT_EQ (begins, 5);
}

TEST_F (EditorMenus, DismissedPresetMenuChangesNothing)
{
    auto look = inspect();
    editor->presetMenuResult (103);
    // Moves output after program 3 was loaded. If dismissing the menu loaded the program again,
    // this value would be lost and the snapshots would differ.
    setRaw (tolvane::ids::output, 2.0f);
    const auto before = programValues();

    // The result 0 is what a popup menu reports when it is closed without a choice.
    editor->presetMenuResult (0);
    EXPECT_EQ (processor->currentProgram.load(), 3);
    EXPECT_EQ (look.tape().frame, 3);
    EXPECT_EQ (programValues(), before);
    EXPECT_TRUE (tickedIn (editor->buildPresetMenu(), 103));
}

TEST_F (EditorMenus, ResultsAfterTheEditorIsGoneChangeNothing)
{
    // Both callbacks are made while the editor exists and are called again after it is destroyed,
    // as happens when a host closes the window under an open menu. They must notice that the
    // editor is gone.
    const auto preset = TolvaneEditor::presetMenuCallback (editor.get());
    const auto help = TolvaneEditor::helpMenuCallback (editor.get());

    // while the editor lives the callbacks act...
    preset (101);
    EXPECT_EQ (processor->currentProgram.load(), 1);
    // Item 15 toggles a flag that starts on, so this call turns it off. If the later call with the
    // editor gone still acted, the flag would be on again.
    help (15);
    EXPECT_FALSE (processor->ultraOnExport.load());

    editor.reset();
    const auto before = programValues();
    // Each of these three ids would leave a trace if it acted: 104 would select program 4, 15
    // would flip the export flag and 42 would set the pickup to 2.
    preset (104);
    help (15);
    help (42);
    EXPECT_EQ (processor->currentProgram.load(), 1);
    EXPECT_EQ (programValues(), before);
    EXPECT_FALSE (processor->ultraOnExport.load());
    // Read on its own because programValues does not cover the pickup.
    EXPECT_EQ (juce::roundToInt (raw (tolvane::ids::pickup)), 0);
}

//==============================================================================
TEST_F (EditorMenus, HelpMenuRowsOnAFreshInstall)
{
    // the reset hint names the key a user holds there: Option on a Mac, Alt on Linux and Windows
#if JUCE_MAC
    const char* kResetTip = "Double-click or Opt-click a control to reset it";
#else
    const char* kResetTip = "Double-click or Alt-click a control to reset it";
#endif
    // Kept in a variable because the sub-menu pointers taken from it below are used until the end
    // of the test.
    const auto menu = editor->buildHelpMenu();
    // Lines that only inform are disabled items with ids of their own, while a sub-menu row is
    // enabled and has id 0.
    const std::vector<Row> expected {
        { 'H', 0, "Orva DI 1.0.1  -  Wendrel DSP", true, false, "" },
        { 'I', 90, "User manual (PDF)", true, false, "" },
        { 'S', 0, "", true, false, "" },
        { 'I', 1, "A passive bass DI from the sixties, rebuilt part by part", false, false, "" },
        { 'I', 2, "PASSIVE: record your bass clean through a high-impedance input, then insert Orva DI", false, false, "" },
        { 'I', 3, "DRIVE at 0 is the real box; turn it up to make the transformer sing", false, false, "" },
        { 'I', 4, "The CORE lamp glows brighter the harder the core is working", false, false, "" },
        { 'I', 5, "Zero latency at 176.4 kHz and up; well under 0.1 ms everywhere else", false, false, "" },
        { 'I', 7, "ECO / ULTRA (top bar): the same tube circuit; ECO uses half the CPU, ULTRA runs it at 352.8 or 384 kHz",
          false, false, "" },
        { 'S', 0, "", true, false, "" },
        { 'I', 6, kResetTip, false, false, "" },
        { 'I', 15, "Ultra on export (every bounce in ULTRA, even when you work in ECO)", true, true, "" },
        { 'S', 0, "", true, false, "" },
        { 'I', 10, "Show tooltips", true, true, "" },
        { 'M', 0, "Window size", true, false, "" },
        { 'M', 0, "Recorded with...", true, false, "" },
        { 'M', 0, "Box colour", true, false, "" },
        { 'S', 0, "", true, false, "" },
        { 'I', 30, "Circuit solver: own WDF code following chowdsp_wdf's interface (BSD-3-Clause, Chowdhury DSP)",
          false, false, "" },
    };
    EXPECT_EQ (rowsOf (menu), expected);

    // on the large screen the default width is 912, the width the editor opened at; nothing saved yet
    const std::vector<Row> size { { 'I', 0x7FFF0201, "Default size", true, true, "" },
                                  { 'I', 0x7FFF0202, "Save current size as default", true, false, "" } };
    // Stops the test here if the sub-menu is missing, before the next line dereferences the
    // pointer.
    ASSERT_NE (subMenuOf (menu, "Window size"), nullptr);
    EXPECT_EQ (rowsOf (*subMenuOf (menu, "Window size")), size);

    const auto* recorded = subMenuOf (menu, "Recorded with...");
    ASSERT_NE (recorded, nullptr);
    const std::vector<Row> recordedRows { { 'H', 0, "For PASSIVE: what the track was recorded with", true, false, "" },
                                          { 'M', 0, "Bass", true, false, "" },
                                          { 'M', 0, "Cable", true, false, "" },
                                          { 'S', 0, "", true, false, "" },
                                          { 'I', 49, "Not sure? Precision + Modern long is a safe middle", false, false, "" } };
    EXPECT_EQ (rowsOf (*recorded), recordedRows);
    const std::vector<Row> bass { { 'I', 40, "Precision", true, true, "" },
                                  { 'I', 41, "Jazz (both pickups)", true, false, "" },
                                  { 'I', 42, "Passive humbucker", true, false, "" } };
    EXPECT_EQ (rowsOf (*subMenuOf (*recorded, "Bass")), bass);
    const std::vector<Row> cable { { 'I', 50, "Modern, short (3 m / 10 ft)", true, false, "" },
                                   { 'I', 51, "Modern, long (6 m / 20 ft)", true, true, "" }, // the default cable
                                   { 'I', 52, "Vintage coiled", true, false, "" } };
    EXPECT_EQ (rowsOf (*subMenuOf (*recorded, "Cable")), cable);

    const std::vector<Row> colours { { 'I', 20, "Hammertone grey", true, true, "" },
                                     { 'I', 21, "Mint green", true, false, "" },
                                     { 'I', 22, "Sky blue", true, false, "" },
                                     { 'I', 23, "Dusty rose", true, false, "" } };
    ASSERT_NE (subMenuOf (menu, "Box colour"), nullptr);
    EXPECT_EQ (rowsOf (*subMenuOf (menu, "Box colour")), colours);
}

TEST_F (EditorMenus, TicksFollowTheChoices)
{
    editor->helpMenuResult (15); // Ultra on export off
    editor->helpMenuResult (22); // Sky blue
    editor->helpMenuResult (52); // Vintage coiled
    // This menu shows the state after the three choices. It does not follow later ones, so the
    // last check builds another.
    const auto menu = editor->buildHelpMenu();
    EXPECT_FALSE (tickedIn (menu, 15));
    // The remaining items of the colour and cable groups: choosing one must take the tick off the
    // one that had it before.
    for (const int id : { 20, 21, 23, 50, 51 })
        EXPECT_FALSE (tickedIn (menu, id)) << id;
    EXPECT_TRUE (tickedIn (menu, 22));
    EXPECT_TRUE (tickedIn (menu, 52));

    // A second choice of the same item switches the flag back on.
    editor->helpMenuResult (15);
    EXPECT_TRUE (processor->ultraOnExport.load());
    EXPECT_TRUE (tickedIn (editor->buildHelpMenu(), 15));
}

TEST_F (EditorMenus, RecordedBassAndCableInOneGestureEach)
{
    struct Case
    {
        int id;
        const char* parameterId;
        // The expected value of the choice parameter, which is the id minus 40 for a bass and
        // minus 50 for a cable: 42 gives 2, 50 gives 0.
        int index;
    };
    // The order makes each step a real change. The pickup starts at 0 and goes to 1, 2 and back to
    // 0; the cable starts at 1 and goes to 0 and then 2.
    const Case cases[] = { { 41, tolvane::ids::pickup, 1 }, { 42, tolvane::ids::pickup, 2 }, { 40, tolvane::ids::pickup, 0 },
                           { 50, tolvane::ids::cable, 0 }, { 52, tolvane::ids::cable, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A fresh counter for each case, so the expected counts are one begin and one end every
        // time.
        GestureCounter gestures (param (c.parameterId));
        editor->helpMenuResult (c.id);
        EXPECT_EQ (juce::roundToInt (raw (c.parameterId)), c.index);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_TRUE (tickedIn (editor->buildHelpMenu(), c.id)); // the reopened menu ticks it
    }
}

// On X11 without a compositing window manager a closed menu can be left on the panel, so a while after any menu
// closes, chosen or dismissed, the whole panel is drawn again.
TEST_F (EditorMenus, PanelIsDrawnAgainAfterAMenuCloses)
{
    // JUCE drops the repaints of an invisible component before they reach its cached image, so the
    // probe would record nothing.
    editor->setVisible (true);
    auto* repaints = new RepaintProbe (*editor);
    // The editor takes ownership of the probe, so the raw pointer is valid only as long as the
    // editor keeps it. Setting it also triggers a repaint, which is why the list is cleared before
    // each measurement.
    editor->setCachedComponentImage (repaints);
    const auto whole = editor->getLocalBounds();

    for (const auto& close : { TolvaneEditor::presetMenuCallback (editor.get()),
                               TolvaneEditor::helpMenuCallback (editor.get()) })
    {
        repaints->areas.clear();
        // Closes the menu without a choice, so the repaint cannot come from an action.
        close (0);
        EXPECT_TRUE (repaints->areas.empty()) << "not while the menu's window may still be up";
        // Runs the message loop long enough for the delayed repaint. A longer delay in the editor
        // needs a longer wait here.
        pump (400);
        // Counts only repaints of the full bounds, so smaller ones in the same time do not disturb
        // the result.
        EXPECT_EQ (std::count (repaints->areas.begin(), repaints->areas.end(), whole), 1);
    }
}

TEST_F (EditorMenus, ColourItemsRepaintAndPersist)
{
    auto look = inspect();
    editor->setVisible (true);
    auto* repaints = new RepaintProbe (*editor);
    editor->setCachedComponentImage (repaints);
    // Index 3 comes first and then 1, so the colour left at the end is neither the default 0 nor
    // the first one chosen, and the reopened editor has to show 1.
    for (const int id : { 23, 21 })
    {
        repaints->areas.clear();
        editor->helpMenuResult (id);
        // Checked without running the message loop: the choice itself asks for exactly one repaint
        // of the whole panel.
        EXPECT_EQ (repaints->areas, std::vector<juce::Rectangle<int>> { editor->getLocalBounds() });
        EXPECT_EQ (look.colourIndex(), id - 20);
        // The fallback -1 is no colour index, so a preference that was never written fails the
        // check.
        EXPECT_EQ (wendrel::surface::Prefs::getInt ("Orva DI", "colour", -1), id - 20);
        EXPECT_TRUE (look.backgrounds()[(size_t) (id - 20)].isValid());
    }
    open (912); // a new editor, in any project, opens in the chosen colour
    // Asks for a new inspector, because look was made for the editor that was open before.
    EXPECT_EQ (inspect().colourIndex(), 1);
    EXPECT_TRUE (tickedIn (editor->buildHelpMenu(), 21));
}

TEST_F (EditorMenus, TooltipsOffRemovesTheWindowOnCreatesExactlyOne)
{
    ASSERT_EQ (tooltipWindowsIn (*editor), 1); // on by default
    // A second editor on the same processor, to show which part of the tooltip state is shared and
    // which belongs to one editor.
    TolvaneEditor other (*processor, largeScreen);
    ASSERT_EQ (tooltipWindowsIn (other), 1);

    editor->helpMenuResult (10);
    EXPECT_EQ (tooltipWindowsIn (*editor), 0);
    EXPECT_EQ (inspect().tooltipWindow(), nullptr);
    EXPECT_FALSE (tickedIn (editor->buildHelpMenu(), 10));
    EXPECT_FALSE (tickedIn (other.buildHelpMenu(), 10)); // one flag for every editor
    // The fallback is the opposite of the expected value here and in the check further down, so a
    // missing preference cannot pass for a stored one.
    EXPECT_FALSE (wendrel::surface::Prefs::getBool ("Orva DI", "tooltips", true));

    // on again from the other editor, which still has its window: no second one
    other.helpMenuResult (10);
    EXPECT_EQ (tooltipWindowsIn (other), 1);
    EXPECT_TRUE (wendrel::surface::Prefs::getBool ("Orva DI", "tooltips", false));

    // off and on in the first editor gives it exactly one window again
    editor->helpMenuResult (10);
    editor->helpMenuResult (10);
    EXPECT_EQ (tooltipWindowsIn (*editor), 1);
    EXPECT_TRUE (tickedIn (editor->buildHelpMenu(), 10));
}

TEST_F (EditorMenus, WindowSizeItems)
{
    auto look = inspect();
    // A position other than the origin, so the later bounds check shows that resetting the size
    // does not move the editor.
    editor->setTopLeftPosition (30, 40);
    editor->setSize (1000, 618);
    EXPECT_FALSE (tickedIn (editor->buildHelpMenu(), 0x7FFF0201));

    editor->helpMenuResult (0x7FFF0202); // save 1000 as the default
    EXPECT_EQ (look.windowSize().savedWidth, 1000);
    EXPECT_EQ (wendrel::surface::Prefs::getInt ("Orva DI", "windowWidth", 0), 1000);
    EXPECT_TRUE (tickedIn (editor->buildHelpMenu(), 0x7FFF0202));

    editor->helpMenuResult (0x7FFF0201); // back to the screen's default, where it stands
    // The width returns to 912 with the height that keeps the panel's shape, and the corner stays
    // at 30, 40.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (30, 40, 912, 564));
    EXPECT_EQ (look.windowSize().savedWidth, 1000); // the saved default is not touched
    EXPECT_EQ (processor->editorWidth.load(), 912); // differs from the user's default: the project keeps it

    // a new project opens at the saved default
    editor.reset();
    // The old editor refers to the old processor, so it was released first. The new processor does
    // not carry the 912 that the old one remembered.
    processor = std::make_unique<TolvaneProcessor>();
    editor = std::make_unique<TolvaneEditor> (*processor, largeScreen);
    EXPECT_EQ (editor->getWidth(), 1000);
}

TEST_F (EditorMenus, SavedDefaultEqualToTheScreenDefaultTicksBoth)
{
    // Written before the editor opens, since the saved width is expected to decide the size it
    // opens at.
    wendrel::surface::Prefs::set ("Orva DI", "windowWidth", 912);
    open (0);
    ASSERT_EQ (editor->getWidth(), 912);
    const auto menu = editor->buildHelpMenu();
    EXPECT_TRUE (tickedIn (menu, 0x7FFF0201));
    EXPECT_TRUE (tickedIn (menu, 0x7FFF0202));
}

TEST_F (EditorMenus, InformingLinesDoNothing)
{
    auto look = inspect();
    const auto menu = editor->buildHelpMenu();
    const auto before = programValues();

    // Besides the disabled lines, 0 stands for a dismissed menu and 999 for an id that no row has.
    for (const int id : { 0, 1, 2, 3, 4, 5, 6, 7, 30, 49, 999 })
    {
        SCOPED_TRACE (id);
        // The ids 0 and 999 have no selectable row, so rowWithId returns an empty optional that
        // must not be dereferenced.
        if (id != 0 && id != 999)
        {
            EXPECT_FALSE (rowWithId (menu, id)->enabled);
        }
        editor->helpMenuResult (id);
        EXPECT_EQ (programValues(), before);
        // The state expected from here on is that of a fresh editor, checked after every id so
        // that SCOPED_TRACE names the one that changed something.
        EXPECT_TRUE (processor->ultraOnExport.load());
        EXPECT_EQ (look.colourIndex(), 0);
        EXPECT_EQ (editor->getWidth(), 912);
        EXPECT_EQ (tooltipWindowsIn (*editor), 1);
    }
}

//==============================================================================
class ManualMenu : public EditorMenus
{
protected:
    void SetUp() override
    {
        // Has to come first, because the opener is reached through the editor that the base class
        // opens.
        EditorMenus::SetUp();
        folder = home.getChildFile ("manuals");
        second = home.getChildFile ("packaged");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (second.createDirectory().wasOk());

        auto& opener = inspect().manualOpener();
        // Replaces the system's folders, so a manual that happens to be installed on the test
        // machine cannot change the outcome. The order is the search order.
        opener.folders = { folder, second };
        // Records the path and opens nothing. It reads fileOpens at each call, so a test can
        // switch to failing opens halfway through.
        opener.openFile = [this] (const juce::File& f) {
            files.add (f.getFullPathName());
            return fileOpens;
        };
        opener.openWebPage = [this] (const juce::URL& u) {
            // The false leaves any query parameters out of the recorded address.
            pages.add (u.toString (false));
            return true;
        };
    }

    juce::File folder, second;
    juce::StringArray files, pages;
    bool fileOpens = true;
};

TEST_F (ManualMenu, OpensTheInstalledFileFirst)
{
    const auto manual = folder.getChildFile ("OrvaDI-Manual.pdf");
    // The text only makes the file exist, as the stub never hands it to a viewer.
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.7"));
    editor->helpMenuResult (90);
    EXPECT_EQ (files, juce::StringArray (manual.getFullPathName()));
    EXPECT_TRUE (pages.isEmpty());
}

TEST_F (ManualMenu, LooksInEachFolderInTurn)
{
    const auto first = folder.getChildFile ("OrvaDI-Manual.pdf");
    const auto packaged = second.getChildFile ("OrvaDI-Manual.pdf");
    ASSERT_TRUE (packaged.replaceWithText ("%PDF-1.7"));
    editor->helpMenuResult (90); // only the second folder has it
    EXPECT_EQ (files, juce::StringArray (packaged.getFullPathName()));
    EXPECT_TRUE (pages.isEmpty());

    files.clear(); // both have it: the first folder wins
    ASSERT_TRUE (first.replaceWithText ("%PDF-1.7"));
    editor->helpMenuResult (90);
    EXPECT_EQ (files, juce::StringArray (first.getFullPathName()));

    files.clear(); // neither copy opens: each is tried once, then the web page
    fileOpens = false;
    editor->helpMenuResult (90);
    // The comparison includes the order, so it proves that the first folder is tried before the
    // second and that neither is tried twice.
    EXPECT_EQ (files, juce::StringArray (first.getFullPathName(), packaged.getFullPathName()));
    EXPECT_EQ (pages, juce::StringArray ("https://wendrel-dsp.example/manuals/OrvaDI-Manual.pdf"));
}

TEST_F (ManualMenu, FallsBackToTheWebPage)
{
    const auto web = juce::StringArray ("https://wendrel-dsp.example/manuals/OrvaDI-Manual.pdf");

    editor->helpMenuResult (90); // nothing installed
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (pages, web);

    pages.clear(); // installed, but the system cannot open it
    ASSERT_TRUE (folder.getChildFile ("OrvaDI-Manual.pdf").replaceWithText ("%PDF-1.7"));
    fileOpens = false;
    editor->helpMenuResult (90);
    // Only the first folder has a manual, so there is one failed try before the web page.
    EXPECT_EQ (files.size(), 1);
    EXPECT_EQ (pages, web);

    pages.clear(); // a folder of that name is not the manual
    files.clear();
    // The file has to go before a directory can take its name.
    ASSERT_TRUE (folder.getChildFile ("OrvaDI-Manual.pdf").deleteFile());
    ASSERT_TRUE (folder.getChildFile ("OrvaDI-Manual.pdf").createDirectory().wasOk());
    editor->helpMenuResult (90);
    // The directory was not even offered to openFile, so the search looks for a real file and not
    // just for something with that name.
    EXPECT_TRUE (files.isEmpty());
    EXPECT_EQ (pages, web);
}

TEST (ManualOpener, SystemFolderAndAddress)
{
    // Reads the real settings without the fixture and without opening anything. The folders are
    // compared on macOS and Linux; elsewhere only the name, the address and the two functions are
    // checked.
    const auto opener = TolvaneEditor::ManualOpener::system();
    EXPECT_EQ (TolvaneEditor::ManualOpener::fileName(), juce::String ("OrvaDI-Manual.pdf"));
#if JUCE_MAC
    EXPECT_EQ (opener.folders, juce::Array<juce::File> { juce::File ("/Library/Application Support/Wendrel DSP/Manuals") });
#elif JUCE_LINUX
    // a manual installed by hand, the Debian package's documentation, the archive's per-user install
    const juce::Array<juce::File> expected { juce::File ("/usr/local/share/wendrel-dsp/manuals"),
                                             juce::File ("/usr/share/doc/orva-di"),
                                             juce::File ("~/.local/share/doc/orva-di") };
    // juce::File expands the leading ~ to the user's home folder, so the comparison is between
    // full paths.
    EXPECT_EQ (opener.folders, expected);
#endif
    EXPECT_EQ (opener.webAddress.toString (false), juce::String ("https://wendrel-dsp.example/manuals/OrvaDI-Manual.pdf"));
    EXPECT_TRUE (opener.openFile != nullptr && opener.openWebPage != nullptr);
}

//==============================================================================
// The menus shown for real, over a window: they open at their controls in the house look, and a dismissed
// menu changes nothing.
TEST_F (EditorMenus, ShownMenusOpenAtTheirControlsAndDismissQuietly)
{
    if (! desktop::available())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    desktop::ignoreHarmlessXErrors();

    auto look = inspect();
    editor->setTopLeftPosition (0, 0);
    // The editor needs a window of its own before its controls have screen positions to compare
    // with the menu's.
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (true); // a menu stays open only while one of our windows has the focus
    pump (100);
    const auto before = programValues();
    auto& modal = *juce::ModalComponentManager::getInstance();

    struct Case
    {
        const char* what;
        std::function<void()> show;
        // The control the menu should open at; its screen bounds are compared with those of the
        // menu window.
        juce::Component* target;
    };
    const Case cases[] = { { "presets", [&] { editor->showPresetMenu(); }, &look.tape() },
                           { "help", [&] { editor->showHelpMenu(); }, &look.helpArea() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.show();
        // Gives the menu time to appear before the modal components are counted.
        pump (200);
        // Ends the test if no menu came up, because getModalComponent would then return null and
        // the next lines use it.
        ASSERT_EQ (modal.getNumModalComponents(), 1);
        auto* window = modal.getModalComponent (0);
        EXPECT_NE (dynamic_cast<WendrelLookAndFeel*> (&window->getLookAndFeel()), nullptr);
        const auto at = c.target->getScreenBounds();
        // Allows 12 pixels either way between the bottom of the control and the top of the menu.
        EXPECT_LE (std::abs (window->getScreenY() - at.getBottom()), 12); // opens just below its control
        // An overlap is enough, since JUCE may shift a menu sideways to keep it on the screen.
        EXPECT_TRUE (window->getScreenBounds().getHorizontalRange().intersects (at.getHorizontalRange()));

        // Returns true only if a menu was open. The window goes away through the message loop,
        // hence the pump before counting again.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        pump (100);
        EXPECT_EQ (modal.getNumModalComponents(), 0);
    }

    // Both menus were opened and dismissed by now, so the program, its values and the export flag
    // must still be those of the start.
    EXPECT_EQ (programValues(), before);
    EXPECT_EQ (processor->currentProgram.load(), 0);
    EXPECT_TRUE (processor->ultraOnExport.load());
    editor->removeFromDesktop();
}
} // namespace
