#include "editor/TolvaneEditor.h"

#include <cmath>
#include <future>
#include <system_error>

#include "OrvaAssets.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"
#include "ui/Fonts.h"
#include "ui/Prefs.h"
#include "ui/ScaledPictures.h"

namespace
{
constexpr auto kProductName = "Orva DI";

//==============================================================================
// The panel in its own units: 760 x 470, the artwork at two pixels per unit.
constexpr float kPanelWidth = 760.0f;

struct PanelRect
{
    float x, y, w, h;

    juce::Rectangle<float> scaled (float s) const { return { x * s, y * s, w * s, h * s }; }
};

constexpr PanelRect kDriveKnob { 96.5f, 266.5f, 106.0f, 97.5f };
constexpr PanelRect kOutputKnob { 564.5f, 266.5f, 106.0f, 97.5f };
constexpr PanelRect kTapeLabel { 63.5f, 89.5f, 166.5f, 49.0f };
constexpr PanelRect kHelpArea { 658.0f, 10.0f, 22.0f, 26.0f };
constexpr PanelRect kPowerArea { 688.0f, 10.0f, 62.0f, 26.0f };
constexpr PanelRect kTubeGlow { 265.0f, 179.5f, 163.0f, 110.5f };
constexpr PanelRect kCoreLamp { 578.0f, 77.5f, 72.0f, 71.0f };
constexpr PanelRect kPowerOffPatch { 690.0f, 12.0f, 58.0f, 22.0f }; // covers the printed amber dot and PWR
constexpr PanelRect kPowerOffDot { 695.0f, 20.0f, 6.0f, 6.0f };
constexpr PanelRect kPowerOffText { 700.0f, 14.0f, 44.0f, 18.0f };

// A lever is drawn in its picture rectangle but takes presses in a larger area around it, so a fingertip
// near the lever still finds it. MOD's area reaches on over the printed ON and STOCK right of the lever.
struct SwitchSpot
{
    PanelRect picture;
    float hitWidth, hitHeight;
    float widenRight;
};

constexpr SwitchSpot kSourceSwitch { { 280.5f, 336.0f, 57.5f, 34.0f }, 160.0f, 76.0f, 0.0f };
constexpr SwitchSpot kLoadSwitch { { 436.5f, 336.0f, 57.5f, 35.0f }, 160.0f, 76.0f, 0.0f };
constexpr SwitchSpot kModSwitch { { 398.0f, 211.5f, 29.5f, 62.5f }, 40.0f, 64.0f, 46.0f };

// The ECO · ULTRA row in the top bar ends at x = 644, left of the "?", with 6-unit gaps between the words.
constexpr float kQualityRowRight = 644.0f;
constexpr float kQualityRowTop = 14.0f;
constexpr float kQualityRowHeight = 18.0f;
constexpr float kQualityGap = 6.0f;
constexpr float kQualityFontHeight = 9.0f;
constexpr float kQualityKerning = 0.155f;
constexpr float kQualityPadX = 3.0f;
constexpr float kQualityPadY = 4.0f;

const juce::Colour kAmber { 0xfff0a63c };       // the lit word
const juce::Colour kUnlitGrey { 0xff626a75 };   // the unlit word and the dot
const juce::Colour kTopBarDark { 0xff1d2127 };  // the power-off patch
const juce::Colour kDimGrey { 0xff4b525c };     // power-off dot and text

//==============================================================================
// CORE lamp and tube glow. The lamp never goes fully dark while the box runs; it rises fast and falls slowly
// like a filament. The glow is the heater behind the grille: a base glow, more with DRIVE and core activity.
constexpr float kMeterFloor = 0.05f;          // core level that still shows as idle
constexpr float kMeterDecades = 2.4771214f;   // log10(300): the level 15 lights the lamp fully
constexpr float kLampIdle = 0.1f;
constexpr float kLampRise = 0.5f;
constexpr float kLampFall = 0.12f;
constexpr float kLampStep = 0.003f;
constexpr float kGlowBase = 0.62f;
constexpr float kGlowPerDrive = 0.28f;
constexpr float kGlowPerActivity = 0.1f;
constexpr float kGlowRise = 0.11f;
constexpr float kGlowFall = 0.06f;
constexpr float kGlowStep = 0.002f;
constexpr float kDrawThreshold = 0.004f;      // fainter than this is not drawn

//==============================================================================
// Menus. Program i is item 100 + i; the help menu's ids are its own (the window-size ids are kept from the
// maker's shared menus).
constexpr int kFirstProgramId = 100;
constexpr int kLastPassiveProgram = 4;

constexpr int kHelpManual = 90;
constexpr int kHelpResetTip = 6;
constexpr int kHelpUltraOnExport = 15;
constexpr int kHelpTooltips = 10;
constexpr int kHelpDefaultSize = 0x7FFF0201;
constexpr int kHelpSaveSize = 0x7FFF0202;
constexpr int kHelpFirstColour = 20;
constexpr int kHelpCredit = 30;
constexpr int kHelpFirstPickup = 40;
constexpr int kHelpRecordedTip = 49;
constexpr int kHelpFirstCable = 50;

struct HelpTip
{
    int id;
    const char* text;
};

constexpr HelpTip kHelpTips[] = {
    { 1, "A passive bass DI from the sixties, rebuilt part by part" },
    { 2, "PASSIVE: record your bass clean through a high-impedance input, then insert Orva DI" },
    { 3, "DRIVE at 0 is the real box; turn it up to make the transformer sing" },
    { 4, "The CORE lamp glows brighter the harder the core is working" },
    { 5, "Zero latency at 176.4 kHz and up; well under 0.1 ms everywhere else" },
    { 7, "ECO / ULTRA (top bar): the same tube circuit; ECO uses half the CPU, ULTRA runs it at 352.8 or 384 kHz" },
};

// The key that resets a control with a click: Option on a Mac, Alt on Linux and Windows.
#if JUCE_MAC
constexpr auto kResetTip = "Double-click or Opt-click a control to reset it";
#else
constexpr auto kResetTip = "Double-click or Alt-click a control to reset it";
#endif

constexpr std::array<const char*, 3> kPickupNames { "Precision", "Jazz (both pickups)", "Passive humbucker" };
constexpr std::array<const char*, 3> kCableNames { "Modern, short (3 m / 10 ft)", "Modern, long (6 m / 20 ft)",
                                                   "Vintage coiled" };
constexpr std::array<const char*, 4> kColourNames { "Hammertone grey", "Mint green", "Sky blue", "Dusty rose" };

// The wave digital filter layer in source/bassdi is our own code; its element names, port order and
// default values follow chowdsp_wdf's interface, so its origin is credited with that library's licence.
constexpr auto kSolverCredit =
    "Circuit solver: own WDF code following chowdsp_wdf's interface (BSD-3-Clause, Chowdhury DSP)";

constexpr int kTapeFrames = 9;
constexpr int kTimerHz = 30;
constexpr int kTooltipDelayMs = 700;
constexpr int kRedrawAfterMenuMs = 150; // well after the closed menu's window is gone from the screen

//==============================================================================
const juce::String kDriveTooltip { "DRIVE: pushes the transformer core harder than any passive bass can. 0 is the "
                                   "real box; turn it up and the iron starts to sing. Level stays matched." };
const juce::String kOutputTooltip { "OUTPUT: level after the box, -12 to +12 dB" };
const juce::StringArray kSourceTooltips {
    "PASSIVE: for a bass recorded straight into a high-impedance input. The box undoes that input and replays "
    "the pickup through its own load, like plugging the bass in for real.",
    "LINE: for synth bass, active basses and anything else at line level. No pickup in the circuit."
};
const juce::StringArray kLoadTooltips { "150 ohm console input: the heaviest load. Darkest and roundest.",
                                        "600 ohm console input: the classic.",
                                        "1.5k ohm console input: the lightest load. More top end gets through." };
const juce::StringArray kModTooltips {
    "STOCK: the passive box as it left the bench. DRIVE pushes the iron.",
    "MOD: a tube preamp wired inside the box, the way the bass hit the console. DRIVE pushes the tube and the "
    "iron. Level stays matched."
};
const juce::String kTapeTooltip { "Presets: click the tape to choose one" };
const juce::String kEcoTooltip { "ECO: the same tube circuit at half the CPU. Sounds the same; use it while you work." };
const juce::String kUltraTooltip { "ULTRA: the tube runs at its maximum rate (352.8 or 384 kHz). With \"Ultra on "
                                   "export\" (in ?) every bounce uses it anyway." };
const juce::String kHelpTooltip { "Help, tooltips, window size and box colour" };
const juce::String kPowerTooltip { "Power: bypasses the box (latency-matched)" };

//==============================================================================
/** The smallest integer rectangle holding a panel rectangle at scale s, every product in single precision. */
juce::Rectangle<int> toPixels (const PanelRect& r, float s)
{
    const auto left = (int) std::floor (r.x * s);
    const auto top = (int) std::floor (r.y * s);
    const auto right = (int) std::ceil (r.x * s + r.w * s);
    const auto bottom = (int) std::ceil (r.y * s + r.h * s);
    return { left, top, right - left, bottom - top };
}

/** An embedded picture through the shared image cache, so every open editor uses one decoded copy. A missing
    or broken picture gives an invalid image, which is simply not drawn. */
juce::Image artwork (const char* name)
{
    int size = 0;

    if (const auto* data = OrvaAssets::getNamedResource (name, size); data != nullptr && size > 0)
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

/** Decodes a picture on a thread of its own; where no thread can be had, when the result is asked for. */
std::future<juce::Image> decodeInBackground (const char* name)
{
    try
    {
        return std::async (std::launch::async, artwork, name);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, artwork, name);
    }
}

/** Filters a photograph down to a window size on a thread of its own, for the window's first paint; nothing when
    the photograph is drawn whole at that size or a copy of it is kept already. */
std::future<juce::Image> reduceInBackground (const juce::Image& photo, juce::Point<int> size)
{
    if (size.isOrigin() || ! photo.isValid()
        || wendrel::ui::findReducedPart (photo, photo.getBounds(), size.x, size.y).isValid())
        return {};

    const auto work = [photo, size] { return wendrel::ui::resampled (photo, photo.getBounds(), size.x, size.y); };

    try
    {
        return std::async (std::launch::async, work);
    }
    catch (const std::system_error&)
    {
        return std::async (std::launch::deferred, work);
    }
}

/** How hard the core works, 0 to 1, on a logarithmic scale from the core level 0.05 to 15. */
float coreActivity (float meter)
{
    if (! (meter > 0.0f)) // zero, negative and not-a-number all read as rest
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, std::log10 (meter / kMeterFloor) / kMeterDecades);
}

/** One tick of a level towards its target. Returns true when the level moved enough to be worth painting.
    A level that has come to rest just short of a zero target is put out, so a bypassed box or a tube switched
    off leaves no faint lamp or glow behind. */
bool stepTowards (float& level, float target, float rise, float fall, float minimumStep)
{
    const auto candidate = level + (target - level) * (target > level ? rise : fall);

    if (std::abs (candidate - level) > minimumStep)
    {
        level = candidate;
        return true;
    }

    if (target == 0.0f && level != 0.0f)
    {
        level = 0.0f;
        return true;
    }

    return false;
}

/** Whether the user wants tooltips: read from the preferences once per process, shared by every editor. */
bool& tooltipsOn()
{
    static bool on = wendrel::surface::Prefs::getBool (kProductName, "tooltips", true);
    return on;
}
} // namespace

//==============================================================================
TolvaneEditor::TolvaneEditor (TolvaneProcessor& p) : TolvaneEditor (p, wendrel::WindowSize::desktopLayout) {}

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p, std::function<wendrel::ScreenLayout()> screens)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      srgbLayer (this),
      windowSize { this, kProductName, 912, 564, 608, 1520, 0, false, std::move (screens), {} }
{
    setOpaque (true);

    colourIndex = juce::jlimit (0, 3, wendrel::surface::Prefs::getInt (kProductName, "colour", 0));
    setLookAndFeel (&lookAndFeel);

    // The pictures. The knob strips are by far the largest (10 MB each decoded), so the first editor in a
    // process decodes the OUTPUT strip on another core while this thread does the rest; later editors find
    // everything in the image cache. Only the photograph of the chosen colour is decoded now, another one
    // when the user picks it.
    auto outputStrip = decodeInBackground ("knob_output_png");
    loadBackground (colourIndex);

    // Below its full size the photograph is drawn from a copy filtered down to the window's size; the copy for
    // the first size is made on another core while this one goes on. On a screen with two device pixels per
    // unit the photograph is drawn whole and no copy is needed.
    auto firstPhotoCopy = reduceInBackground (backgrounds[(size_t) colourIndex], firstDeviceSize());
    lampImage = artwork ("lamp_core_png");
    glowImage = artwork ("glow_tube_png");

    setUpKnob (driveKnob, artwork ("knob_drive_png"), tolvane::ids::drive, kDriveTooltip);
    setUpKnob (outputKnob, outputStrip.get(), tolvane::ids::output, kOutputTooltip);
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, tolvane::ids::drive, driveKnob);
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, tolvane::ids::output, outputKnob);
    driveKnob.textFromValueFunction = [] (double value) { return "DRIVE " + juce::String (value, 1); };
    outputKnob.textFromValueFunction = [] (double value) {
        return "OUTPUT " + juce::String (value > 0.004 ? "+" : "") + juce::String (value, 1) + " dB";
    };

    sourceSwitch = std::make_unique<BatToggle> (parameter (tolvane::ids::source), artwork ("switch_source_png"), 2,
                                                kSourceTooltips, false);
    loadSwitch = std::make_unique<BatToggle> (parameter (tolvane::ids::load), artwork ("switch_load_png"), 3,
                                              kLoadTooltips, false);
    modSwitch = std::make_unique<BatToggle> (parameter (tolvane::ids::mod), artwork ("switch_mod_png"), 2,
                                             kModTooltips, true);
    addAndMakeVisible (*sourceSwitch);
    addAndMakeVisible (*loadSwitch);
    addAndMakeVisible (*modSwitch);

    tape.filmStrip = artwork ("tape_programs_png");
    tape.numFrames = kTapeFrames;
    tape.frame = juce::jlimit (0, kTapeFrames - 1, processorRef.currentProgram.load());
    tape.onClick = [this] { showPresetMenu(); };
    tape.setTooltip (kTapeTooltip);
    addAndMakeVisible (tape);

    qualityAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter (tolvane::ids::quality),
        [this] (float value) {
            ultraOn = value > 0.5f;
            repaint();
        },
        nullptr);
    qualityAttachment->sendInitialUpdate();

    ecoArea.onClick = [this] { qualityAttachment->setValueAsCompleteGesture (0.0f); };
    ecoArea.setTooltip (kEcoTooltip);
    addAndMakeVisible (ecoArea);
    ultraArea.onClick = [this] { qualityAttachment->setValueAsCompleteGesture (1.0f); };
    ultraArea.setTooltip (kUltraTooltip);
    addAndMakeVisible (ultraArea);
    helpArea.onClick = [this] { showHelpMenu(); };
    helpArea.setTooltip (kHelpTooltip);
    powerArea.setTooltip (kPowerTooltip);
    addAndMakeVisible (helpArea);
    addAndMakeVisible (powerArea);

    bypassAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter (tolvane::ids::bypass),
        [this] (float value) {
            bypassed = value > 0.5f;
            repaint();
        },
        nullptr);
    bypassAttachment->sendInitialUpdate();
    powerArea.onClick = [this] { bypassAttachment->setValueAsCompleteGesture (bypassed ? 0.0f : 1.0f); };

    if (tooltipsOn())
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, kTooltipDelayMs);

    sendLookAndFeelChange();

    // The first size: the width kept in the host project, else the user's default, else one that suits the
    // screen. The record is armed only afterwards, so these resizes never change what the project keeps.
    windowSize.savedWidth = wendrel::surface::Prefs::getInt (kProductName, "windowWidth", 0);
    windowSize.attach (processorRef.editorWidth.load());

    if (firstPhotoCopy.valid())
        wendrel::ui::keepReducedPart (backgrounds[(size_t) colourIndex], backgrounds[(size_t) colourIndex].getBounds(),
                                      firstPhotoCopy.get());

    startTimerHz (kTimerHz);
}

TolvaneEditor::~TolvaneEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::RangedAudioParameter& TolvaneEditor::parameter (const char* id) const
{
    auto* p = processorRef.apvts.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

void TolvaneEditor::loadBackground (int index)
{
    // photographs in box-colour order: grey, mint, sky, rose
    static constexpr const char* names[] = { "panel_grey_jpg", "panel_mint_jpg", "panel_sky_jpg", "panel_rose_jpg" };
    auto& photo = backgrounds[(size_t) index];

    if (! photo.isValid())
        photo = artwork (names[index]);
}

juce::Point<int> TolvaneEditor::firstDeviceSize() const
{
    // the size attach() will choose below, from the same record and preference
    auto first = windowSize;
    first.savedWidth = wendrel::surface::Prefs::getInt (kProductName, "windowWidth", 0);
    const auto width = first.initialWidth (processorRef.editorWidth.load());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto pixelScale = display != nullptr ? (float) display->scale : 1.0f;
    const auto& photo = backgrounds[(size_t) colourIndex];

    return wendrel::ui::reducedSizeFor ({ photo.getWidth(), photo.getHeight() },
                                        { (float) width, (float) first.heightFor (width) }, pixelScale);
}

void TolvaneEditor::setUpKnob (FilmKnob& knob, juce::Image strip, const char* parameterId,
                               const juce::String& tooltip)
{
    knob.filmStrip = std::move (strip);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                              true);
    knob.setPopupDisplayEnabled (true, true, this, 2000);
    knob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    knob.setTooltip (tooltip);

    // double-click, or a click with Alt (Option) held, returns to the parameter's default in its own units
    const auto& p = parameter (parameterId);
    knob.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()), juce::ModifierKeys::altModifier);

    addAndMakeVisible (knob);
}

//==============================================================================
juce::Font TolvaneEditor::qualityFont() const
{
    const auto s = (float) getWidth() / kPanelWidth;
    auto font = wendrel::ui::sansFont (kQualityFontHeight * s);
    font.setExtraKerningFactor (kQualityKerning);
    return font;
}

juce::Rectangle<float> TolvaneEditor::outputKnobArea() { return kOutputKnob.scaled (1.0f); }

void TolvaneEditor::resized()
{
    // the host project keeps only a width other than the one the editor would open at anyway
    if (windowSize.armed)
        processorRef.editorWidth.store (windowSize.widthToRemember());

    const auto s = (float) getWidth() / kPanelWidth;

    driveKnob.setBounds (toPixels (kDriveKnob, s));
    outputKnob.setBounds (toPixels (kOutputKnob, s));

    const auto placeSwitch = [s] (BatToggle& lever, const SwitchSpot& spot) {
        const auto picture = toPixels (spot.picture, s);
        const auto hitWidth = juce::roundToInt (spot.hitWidth * s);
        const auto hitHeight = juce::roundToInt (spot.hitHeight * s);
        const juce::Rectangle<int> hit { picture.getX() + (picture.getWidth() - hitWidth) / 2,
                                         picture.getY() + (picture.getHeight() - hitHeight) / 2, hitWidth,
                                         hitHeight };
        auto bounds = picture.isEmpty() ? hit : hit.isEmpty() ? picture : picture.getUnion (hit);

        if (spot.widenRight > 0.0f)
            bounds.setRight (bounds.getRight() + juce::roundToInt (spot.widenRight * s));

        lever.setBounds (bounds);
        lever.imageArea = picture - bounds.getPosition();
        lever.repaint();
    };

    placeSwitch (*sourceSwitch, kSourceSwitch);
    placeSwitch (*loadSwitch, kLoadSwitch);
    placeSwitch (*modSwitch, kModSwitch);

    tape.setBounds (toPixels (kTapeLabel, s));
    helpArea.setBounds (toPixels (kHelpArea, s));

    // ECO · ULTRA, right-aligned on x = 644, each word as wide as its glyphs
    const auto font = qualityFont();
    const auto textWidth = [&font] (const juce::String& text) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    const auto wEco = textWidth ("ECO");
    const auto wDot = textWidth (juce::String::charToString (0x00b7));
    const auto wUltra = textWidth ("ULTRA");
    const auto rowTop = kQualityRowTop * s;
    const auto rowHeight = kQualityRowHeight * s;
    const auto gap = kQualityGap * s;

    ultraTextArea = { kQualityRowRight * s - wUltra, rowTop, wUltra, rowHeight };
    dotTextArea = { ultraTextArea.getX() - gap - wDot, rowTop, wDot, rowHeight };
    ecoTextArea = { dotTextArea.getX() - gap - wEco, rowTop, wEco, rowHeight };

    const auto clickableAround = [s] (juce::Rectangle<float> words) {
        return words.expanded (kQualityPadX * s, kQualityPadY * s).getSmallestIntegerContainer();
    };
    ecoArea.setBounds (clickableAround (ecoTextArea));
    ultraArea.setBounds (clickableAround (ultraTextArea));

    powerArea.setBounds (toPixels (kPowerArea, s));
}

//==============================================================================
void TolvaneEditor::paint (juce::Graphics& g)
{
    const auto s = (float) getWidth() / kPanelWidth;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto& background = backgrounds[(size_t) colourIndex];

    if (background.isValid())
        wendrel::ui::drawPicturePart (g, background, background.getBounds(), getLocalBounds().toFloat());
    else
        g.fillAll (kTopBarDark); // the editor is opaque: never leave its pixels undefined

    if (glowImage.isValid() && glowLevel > kDrawThreshold)
    {
        g.setOpacity (std::min (1.0f, glowLevel));
        wendrel::ui::drawPicturePart (g, glowImage, glowImage.getBounds(), kTubeGlow.scaled (s));
        g.setOpacity (1.0f);
    }

    if (lampImage.isValid())
    {
        const auto half = lampImage.getHeight() / 2;
        const auto lamp = kCoreLamp.scaled (s);
        wendrel::ui::drawPicturePart (g, lampImage, { 0, 0, lampImage.getWidth(), half }, lamp);

        if (lampLevel > kDrawThreshold)
        {
            g.setOpacity (std::min (1.0f, lampLevel));
            wendrel::ui::drawPicturePart (g, lampImage, { 0, half, lampImage.getWidth(), half }, lamp);
            g.setOpacity (1.0f);
        }
    }

    const auto font = qualityFont();
    g.setFont (font);
    g.setColour (ultraOn ? kUnlitGrey : kAmber);
    g.drawText ("ECO", ecoTextArea, juce::Justification::centredLeft, false);
    g.setColour (kUnlitGrey);
    g.drawText (juce::String::charToString (0x00b7), dotTextArea, juce::Justification::centredLeft, false);
    g.setColour (ultraOn ? kAmber : kUnlitGrey);
    g.drawText ("ULTRA", ultraTextArea, juce::Justification::centredLeft, false);

    if (bypassed)
    {
        // cover the printed amber dot and PWR with a dimmed indicator
        g.setColour (kTopBarDark);
        g.fillRect (kPowerOffPatch.scaled (s));
        g.setColour (kDimGrey);
        g.fillEllipse (kPowerOffDot.scaled (s));
        g.drawText ("PWR", kPowerOffText.scaled (s), juce::Justification::centredRight, true);
    }
}

//==============================================================================
void TolvaneEditor::repaintPanelArea (juce::Rectangle<float> panelArea)
{
    const auto s = (float) getWidth() / kPanelWidth;
    const PanelRect r { panelArea.getX(), panelArea.getY(), panelArea.getWidth(), panelArea.getHeight() };
    const auto area = toPixels (r, s).getIntersection (getLocalBounds());

    if (! area.isEmpty())
        repaint (area);
}

void TolvaneEditor::timerCallback()
{
    const auto frame = juce::jlimit (0, tape.numFrames - 1, processorRef.currentProgram.load());

    if (frame != tape.frame)
    {
        tape.frame = frame;
        tape.repaint();
    }

    const auto activity = coreActivity (processorRef.coreMeter.load());
    const auto lampTarget = bypassed ? 0.0f : kLampIdle + (1.0f - kLampIdle) * activity;

    auto glowTarget = 0.0f;

    if (! bypassed && processorRef.apvts.getRawParameterValue (tolvane::ids::mod)->load() > 0.5f)
    {
        const auto drive = processorRef.apvts.getRawParameterValue (tolvane::ids::drive)->load();
        const auto u = kGlowBase + kGlowPerDrive * (drive / 10.0f) + kGlowPerActivity * activity;
        glowTarget = u < 0.0f ? 0.0f : std::min (u, 1.0f);
    }

    if (stepTowards (glowLevel, glowTarget, kGlowRise, kGlowFall, kGlowStep))
        repaintPanelArea ({ kTubeGlow.x, kTubeGlow.y, kTubeGlow.w, kTubeGlow.h });

    if (stepTowards (lampLevel, lampTarget, kLampRise, kLampFall, kLampStep))
        repaintPanelArea ({ kCoreLamp.x, kCoreLamp.y, kCoreLamp.w, kCoreLamp.h });
}

//==============================================================================
void TolvaneEditor::applyColour (int index)
{
    colourIndex = juce::jlimit (0, 3, index);
    loadBackground (colourIndex);
    wendrel::surface::Prefs::set (kProductName, "colour", colourIndex);
    repaint();
}

//==============================================================================
juce::PopupMenu TolvaneEditor::buildPresetMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Presets");

    const auto current = processorRef.currentProgram.load();

    for (int i = 0; i < tolvane::kNumFactoryPresets; ++i)
    {
        const auto& preset = tolvane::kFactoryPresets[(size_t) i];

        // the description sits in the shortcut slot: the house look draws it right-aligned on the same row
        juce::PopupMenu::Item item;
        item.itemID = kFirstProgramId + i;
        item.text = juce::String::fromUTF8 (preset.name);
        item.shortcutKeyDescription = juce::String::fromUTF8 (preset.description);
        item.isEnabled = true;
        item.isTicked = i == current;
        menu.addItem (std::move (item));

        if (i == kLastPassiveProgram) // the programs for a PASSIVE track above, for LINE below
            menu.addSeparator();
    }

    return menu;
}

void TolvaneEditor::presetMenuResult (int id)
{
    if (id < kFirstProgramId || id >= kFirstProgramId + tolvane::kNumFactoryPresets)
        return; // dismissed

    const auto program = id - kFirstProgramId;
    processorRef.setCurrentProgram (program);

    // the timer would turn the tape on its next tick; show the choice at once
    tape.frame = program;
    tape.repaint();
}

std::function<void (int)> TolvaneEditor::presetMenuCallback (juce::Component::SafePointer<TolvaneEditor> editor)
{
    return [editor] (int id) {
        if (auto* e = editor.getComponent())
        {
            e->presetMenuResult (id);
            e->repaintUnderClosedMenu();
        }
    };
}

void TolvaneEditor::repaintUnderClosedMenu()
{
    // On X11 without a compositing window manager the panel under a menu that has just closed can go on showing
    // the menu: JUCE 7.0.5 leaves the area the server exposes undrawn until the pointer next moves over the
    // window. The menu window is destroyed just after this callback; a little later the whole panel is drawn
    // again over whatever it left.
    juce::Timer::callAfterDelay (kRedrawAfterMenuMs, [editor = juce::Component::SafePointer<TolvaneEditor> (this)] {
        if (auto* e = editor.getComponent())
            e->repaint();
    });
}

void TolvaneEditor::showPresetMenu()
{
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tape),
                                     presetMenuCallback (this));
}

//==============================================================================
juce::PopupMenu TolvaneEditor::buildHelpMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String (kProductName) + " " + JucePlugin_VersionString + "  -  Wendrel DSP");
    menu.addItem (kHelpManual, "User manual (PDF)", true, false);
    menu.addSeparator();

    for (const auto& tip : kHelpTips)
        menu.addItem (tip.id, tip.text, false, false);

    menu.addSeparator();
    menu.addItem (kHelpResetTip, kResetTip, false, false);
    menu.addItem (kHelpUltraOnExport, "Ultra on export (every bounce in ULTRA, even when you work in ECO)", true,
                  processorRef.ultraOnExport.load());
    menu.addSeparator();
    menu.addItem (kHelpTooltips, "Show tooltips", true, tooltipsOn());

    juce::PopupMenu size;
    size.addItem (kHelpDefaultSize, "Default size", true, getWidth() == windowSize.screenDefaultWidth());
    size.addItem (kHelpSaveSize, "Save current size as default", true,
                  windowSize.savedWidth > 0 && windowSize.savedWidth == getWidth());

    const auto choiceOf = [this] (const char* id) {
        return juce::roundToInt (processorRef.apvts.getRawParameterValue (id)->load());
    };
    const auto pickup = choiceOf (tolvane::ids::pickup);
    const auto cable = choiceOf (tolvane::ids::cable);

    juce::PopupMenu bass, lead;
    for (int i = 0; i < (int) kPickupNames.size(); ++i)
        bass.addItem (kHelpFirstPickup + i, kPickupNames[(size_t) i], true, pickup == i);
    for (int i = 0; i < (int) kCableNames.size(); ++i)
        lead.addItem (kHelpFirstCable + i, kCableNames[(size_t) i], true, cable == i);

    juce::PopupMenu recorded;
    recorded.addSectionHeader ("For PASSIVE: what the track was recorded with");
    recorded.addSubMenu ("Bass", bass);
    recorded.addSubMenu ("Cable", lead);
    recorded.addSeparator();
    recorded.addItem (kHelpRecordedTip, "Not sure? Precision + Modern long is a safe middle", false, false);

    juce::PopupMenu colours;
    for (int i = 0; i < (int) kColourNames.size(); ++i)
        colours.addItem (kHelpFirstColour + i, kColourNames[(size_t) i], true, colourIndex == i);

    menu.addSubMenu ("Window size", size);
    menu.addSubMenu ("Recorded with...", recorded);
    menu.addSubMenu ("Box colour", colours);
    menu.addSeparator();
    menu.addItem (kHelpCredit, kSolverCredit, false, false);
    return menu;
}

void TolvaneEditor::helpMenuResult (int id)
{
    if (id == kHelpManual)
    {
        manualOpener.open();
    }
    else if (id == kHelpUltraOnExport)
    {
        processorRef.ultraOnExport.store (! processorRef.ultraOnExport.load());
    }
    else if (id == kHelpTooltips)
    {
        auto& on = tooltipsOn();
        const auto wasOn = on;
        on = ! wasOn;
        wendrel::surface::Prefs::set (kProductName, "tooltips", on);

        if (wasOn)
            tooltipWindow.reset();
        else if (tooltipWindow == nullptr)
            tooltipWindow = std::make_unique<juce::TooltipWindow> (this, kTooltipDelayMs);
    }
    else if (id == kHelpDefaultSize)
    {
        const auto width = windowSize.screenDefaultWidth();
        setBounds (getX(), getY(), width, windowSize.heightFor (width));
    }
    else if (id == kHelpSaveSize)
    {
        windowSize.savedWidth = getWidth();
        wendrel::surface::Prefs::set (windowSize.productName, "windowWidth", getWidth());
    }
    else if (id >= kHelpFirstColour && id < kHelpFirstColour + (int) kColourNames.size())
    {
        applyColour (id - kHelpFirstColour);
    }
    else if ((id >= kHelpFirstPickup && id < kHelpFirstPickup + (int) kPickupNames.size())
             || (id >= kHelpFirstCable && id < kHelpFirstCable + (int) kCableNames.size()))
    {
        // what a PASSIVE track was recorded with: one gesture, so the host notes the change
        const auto isPickup = id < kHelpFirstCable;
        auto& p = parameter (isPickup ? tolvane::ids::pickup : tolvane::ids::cable);
        const auto index = id - (isPickup ? kHelpFirstPickup : kHelpFirstCable);
        p.beginChangeGesture();
        p.setValueNotifyingHost (p.convertTo0to1 ((float) index));
        p.endChangeGesture();
    }
    // anything else: dismissed, or a line that only informs
}

std::function<void (int)> TolvaneEditor::helpMenuCallback (juce::Component::SafePointer<TolvaneEditor> editor)
{
    return [editor] (int id) {
        if (auto* e = editor.getComponent())
        {
            e->helpMenuResult (id);
            e->repaintUnderClosedMenu();
        }
    };
}

void TolvaneEditor::showHelpMenu()
{
    buildHelpMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&helpArea),
                                   helpMenuCallback (this));
}

//==============================================================================
juce::String TolvaneEditor::ManualOpener::fileName()
{
    return juce::String (kProductName).removeCharacters (" ") + "-Manual.pdf";
}

TolvaneEditor::ManualOpener TolvaneEditor::ManualOpener::system()
{
    ManualOpener opener;
   #if JUCE_MAC
    opener.folders.add (juce::File ("/Library/Application Support/Wendrel DSP/Manuals"));
   #elif JUCE_WINDOWS
    // beside the programs, where the installer puts it: C:\Program Files\Wendrel DSP\Orva DI
    opener.folders.add (juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                            .getChildFile ("Wendrel DSP")
                            .getChildFile (kProductName));
   #else
    opener.folders.add (juce::File ("/usr/local/share/wendrel-dsp/manuals")); // scripts/install-manual.sh
    opener.folders.add (juce::File ("/usr/share/doc/orva-di"));               // the Debian package
    opener.folders.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile (".local/share/doc/orva-di"));      // the archive's per-user install
   #endif
    opener.webAddress = juce::URL (juce::String (JucePlugin_ManufacturerWebsite) + "/manuals/" + fileName());
    opener.openFile = [] (const juce::File& file) { return juce::Process::openDocument (file.getFullPathName(), {}); };
    opener.openWebPage = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
    return opener;
}

bool TolvaneEditor::ManualOpener::open() const
{
    for (const auto& folder : folders)
    {
        const auto local = folder.getChildFile (fileName());

        if (local.existsAsFile() && openFile != nullptr && openFile (local))
            return true;
    }

    return openWebPage != nullptr && openWebPage (webAddress);
}
