#include "ui/WendrelLookAndFeel.h"

#include "ui/Fonts.h"

namespace
{
// The house palette (ARGB).
namespace palette
{
constexpr juce::uint32 kAmber = 0xfff0a63c;        // accents, value arcs, ticks
constexpr juce::uint32 kAmberHover = 0xfff3b763;
constexpr juce::uint32 kAmberDim = 0xffa97728;     // disabled arcs, focus outlines
constexpr juce::uint32 kText = 0xffc9ced6;
constexpr juce::uint32 kTextInactive = 0xff98a1ad;
constexpr juce::uint32 kHeaderText = 0xffaeb5bf;
constexpr juce::uint32 kWhite = 0xffffffff;
constexpr juce::uint32 kSurface = 0xff1d2127;
constexpr juce::uint32 kControl = 0xff1e2228;      // buttons and combo boxes
constexpr juce::uint32 kTooltip = 0xff262b32;
constexpr juce::uint32 kLine = 0xff2e343c;         // outlines, knob track
constexpr juce::uint32 kArrow = 0xff6d7683;
constexpr juce::uint32 kEdge = 0xff0a0c0f;         // popup border, separator
constexpr juce::uint32 kSheen = 0x0fffffff;        // white at 6 %: the lit edge under the popup's border
constexpr juce::uint32 kRowHighlight = kAmber;     // the hovered menu row: 7.4:1 or more against the menu
constexpr juce::uint32 kRowHighlightText = kSurface; // dark ink on it, 7.9:1
constexpr juce::uint32 kSelection = 0x4cf0a63c;
constexpr juce::uint32 kEditorBackground = 0xff101317;
constexpr juce::uint32 kClear = 0x00000000;
constexpr juce::uint32 kPopupTop = 0xff22262d;
constexpr juce::uint32 kPopupBottom = 0xff1a1d22;
} // namespace palette

// The knob: drop shadow, machined body, face, track and pointer.
namespace knob
{
constexpr juce::uint32 kShadow = 0x59000000; // black at 35 %
constexpr juce::uint32 kBodyTop = 0xff3a424c;
constexpr juce::uint32 kBodyBottom = 0xff15181d;
constexpr juce::uint32 kFaceTop = 0xff2c323b;
constexpr juce::uint32 kFaceBottom = 0xff1f242b;
constexpr juce::uint32 kPointer = 0xffd7dbe1;
constexpr float kInset = 4.0f;             // px kept free around the knob
constexpr float kBodyGap = 5.0f;           // px between the track's outer edge and the body
constexpr float kShadowDrop = 0.1f;        // of the body radius
constexpr float kBevel = 0.06f;            // of the body radius, at least kMinBevel px
constexpr float kMinBevel = 1.5f;
constexpr float kTrackThickness = 0.1f;    // of the half size, at least kMinTrack px
constexpr float kMinTrack = 2.2f;
constexpr float kPointerInner = 0.52f;     // of the body radius
constexpr float kPointerOuter = 0.8f;
constexpr float kPointerThickness = 0.11f; // of the half size, at least kMinPointer px
constexpr float kMinPointer = 2.5f;
constexpr float kNoArc = 0.01f;            // rad: shorter value arcs are not drawn
} // namespace knob

constexpr float kCorner = 4.0f;   // buttons and combo boxes
constexpr float kRowCorner = 3.0f; // highlighted popup rows

// Tooltips and value pop-ups: the menus' surface and face, at sizes that read beside the menus.
namespace tip
{
constexpr float kFontHeight = 12.5f;     // px, as the menu rows
constexpr float kMaxTextWidth = 380.0f;  // px: longer tips wrap into balanced lines
constexpr float kPadX = 9.0f;            // px around the text
constexpr float kPadY = 5.0f;
constexpr int kBelowPointer = 22;        // px from the pointer's hot spot to the tip's top: clear of the hand cursor
constexpr int kBesidePointer = 18;       // px from the hot spot to the tip's near side when it goes beside
constexpr float kPopupFontHeight = 13.0f;
constexpr float kBubbleCorner = 3.0f;
constexpr float kArrowBase = 10.0f;      // px across the bubble's arrow where it leaves the body
} // namespace tip

// The resize grip: holes on a triangle in the corner, the longest row along the bottom edge.
namespace grip
{
constexpr int kRows = 3;
constexpr float kPitch = 4.6f;           // px between hole centres
constexpr float kInset = 3.6f;           // px from the corner's edges to the outermost holes' centres
constexpr float kHoleRadius = 1.35f;
constexpr float kLipOffset = 0.7f;       // px down and right: the far wall of the hole, lit from the upper left
constexpr juce::uint32 kHole = 0x99000000;      // black at 60 %: the hole into the dark inside
constexpr juce::uint32 kHoleLip = 0x47ffffff;   // white at 28 %
} // namespace grip

juce::Font frameworkSans (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, juce::Font::plain);
}

juce::Colour colour (juce::uint32 argb)
{
    return juce::Colour (argb);
}

/** A tip's text, wrapped into lines of balanced length, left-aligned, in the panel's face. */
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, wendrel::ui::sansFont (tip::kFontHeight), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, tip::kMaxTextWidth);
    return layout;
}

/** The menus' surface: a dark vertical gradient, a one-pixel sheen under the top edge and a near-black rim. */
void fillMenuSurface (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> bounds)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::kPopupTop), 0.0f, bounds.getY(),
                                             juce::Colour (palette::kPopupBottom), 0.0f, bounds.getBottom(), false));
    g.fillPath (shape);

    if (bounds.getWidth() > 2.0f)
    {
        g.setColour (juce::Colour (palette::kSheen));
        g.fillRect (bounds.getX() + 1.0f, bounds.getY() + 1.0f, bounds.getWidth() - 2.0f, 1.0f);
    }

    g.setColour (juce::Colour (palette::kEdge));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}
} // namespace

//==============================================================================
WendrelLookAndFeel::WendrelLookAndFeel (Bare)
{
    using namespace palette;

    struct ColourEntry
    {
        int id;
        juce::uint32 argb;
    };

    static constexpr ColourEntry kColours[] = {
        { juce::Slider::textBoxTextColourId, kAmber },
        { juce::Slider::textBoxOutlineColourId, kClear },
        { juce::Slider::textBoxBackgroundColourId, kClear },
        { juce::Slider::textBoxHighlightColourId, kSelection },
        { juce::ComboBox::backgroundColourId, kClear },
        { juce::ComboBox::textColourId, kText },
        { juce::ComboBox::outlineColourId, kLine },
        { juce::ComboBox::arrowColourId, kArrow },
        { juce::PopupMenu::backgroundColourId, kSurface },
        { juce::PopupMenu::textColourId, kText },
        { juce::PopupMenu::highlightedBackgroundColourId, kRowHighlight },
        { juce::PopupMenu::highlightedTextColourId, kRowHighlightText },
        { juce::PopupMenu::headerTextColourId, kHeaderText },
        { juce::AlertWindow::backgroundColourId, kSurface },
        { juce::AlertWindow::textColourId, kText },
        { juce::AlertWindow::outlineColourId, kLine },
        { juce::TextButton::textColourOffId, kText },
        { juce::TextButton::textColourOnId, kAmber },
        { juce::Label::textColourId, kText },
        { juce::TooltipWindow::backgroundColourId, kTooltip },
        { juce::TooltipWindow::textColourId, kText },
        { juce::TooltipWindow::outlineColourId, kLine },
    };

    for (const auto& c : kColours)
        setColour (c.id, colour (c.argb));
}

WendrelLookAndFeel::WendrelLookAndFeel() : WendrelLookAndFeel (Bare {})
{
    house = HouseDefault::get();
}

WendrelLookAndFeel::~WendrelLookAndFeel() = default;

//==============================================================================
void WendrelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);

    auto fill = colour (palette::kControl);
    if (shouldDrawButtonAsDown)
        fill = fill.brighter (0.06f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.03f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, kCorner);

    g.setColour (colour (button.getToggleState() ? palette::kAmber : palette::kLine));
    g.drawRoundedRectangle (r, kCorner, 1.0f);
}

juce::Font WendrelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return frameworkSans (11.0f);
}

//==============================================================================
void WendrelLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                             const juce::PopupMenu::Options&)
{
    g.setGradientFill (juce::ColourGradient (colour (palette::kPopupTop), 0.0f, 0.0f,
                                             colour (palette::kPopupBottom), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);

    if (width - 2 > 0)
    {
        g.setColour (colour (palette::kSheen));
        g.fillRect (1, 1, width - 2, 1);
    }

    g.setColour (colour (palette::kEdge));
    g.drawRect (0, 0, width, height, 1);
}

void WendrelLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& text, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        const auto y = (float) (area.getY() + area.getHeight() / 2);
        const auto left = (float) (area.getX() + 10);
        const auto right = (float) (area.getRight() - 10);

        g.setColour (colour (palette::kEdge));
        g.drawLine (left, y, right, y, 1.0f);
        g.setColour (colour (palette::kSheen));
        g.drawLine (left, y + 1.0f, right, y + 1.0f, 1.0f);
        return;
    }

    const juce::Rectangle<int> r (area.getX() + 4, area.getY() + 1, std::max (0, area.getWidth() - 8),
                                  std::max (0, area.getHeight() - 2));

    if (isActive && isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), kRowCorner);
    }

    const auto ink = textColour != nullptr ? *textColour
                   : ! isActive            ? colour (palette::kTextInactive)
                   : isHighlighted         ? findColour (juce::PopupMenu::highlightedTextColourId)
                                           : findColour (juce::PopupMenu::textColourId);
    g.setColour (ink);
    g.setFont (getPopupMenuFont());

    // room for the tick column on the left, and for the sub-menu arrow on the right
    const auto textWidth = std::max (0, std::max (area.getWidth() - 8, 24) - (hasSubMenu ? 46 : 34));
    const auto rowCentreY = (float) r.getY() + (float) r.getHeight() / 2.0f;

    if (isTicked)
    {
        // amber, or in the row's ink where the hovered row is amber itself
        constexpr float kDot = 6.0f;
        g.setColour (isActive && isHighlighted ? ink : colour (palette::kAmber));
        g.fillEllipse ((float) r.getX() + 12.0f - kDot / 2.0f, rowCentreY - kDot / 2.0f, kDot, kDot);
        g.setColour (ink);
    }
    else if (icon != nullptr)
    {
        const juce::Rectangle<int> iconArea (r.getX() + 4, r.getY() + 2, 16, std::max (0, r.getHeight() - 4));
        icon->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    if (hasSubMenu)
    {
        const auto ax = (float) (r.getRight() - 12);
        juce::Path arrow;
        arrow.startNewSubPath (ax - 3.0f, rowCentreY - 4.0f);
        arrow.lineTo (ax + 1.0f, rowCentreY);
        arrow.lineTo (ax - 3.0f, rowCentreY + 4.0f);
        g.strokePath (arrow, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }

    const juce::Rectangle<int> textArea (area.getX() + 28, r.getY(), textWidth, r.getHeight());
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
}

void WendrelLookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                const juce::String& sectionName,
                                                                const juce::PopupMenu::Options&)
{
    g.setFont (wendrel::ui::sansFont (10.5f));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName.toUpperCase(), area.getX() + 14, area.getY() + 4,
                      std::max (0, area.getWidth() - 28), std::max (0, area.getHeight() - 4),
                      juce::Justification::centredLeft, 1);
}

juce::Font WendrelLookAndFeel::getPopupMenuFont()
{
    return wendrel::ui::sansFont (12.5f);
}

int WendrelLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 6;
}

//==============================================================================
void WendrelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, height - 1));

    g.setColour (colour (palette::kControl));
    g.fillRoundedRectangle (r, kCorner);

    g.setColour (colour (box.hasKeyboardFocus (true) ? palette::kAmberDim : palette::kLine));
    g.drawRoundedRectangle (r, kCorner, 1.0f);

    const auto ax = (float) width - 13.0f;
    const auto ay = (float) height / 2.0f - 1.0f;
    juce::Path arrow;
    arrow.addTriangle (ax - 3.5f, ay - 1.5f, ax + 3.5f, ay - 1.5f, ax, ay + 3.0f);
    g.setColour (colour (palette::kArrow));
    g.fillPath (arrow);
}

juce::Font WendrelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return frameworkSans (12.0f);
}

void WendrelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, std::max (0, box.getWidth() - 24), std::max (0, box.getHeight() - 2));
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void WendrelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using namespace knob;

    const juce::Rectangle<float> area ((float) x + kInset, (float) y + kInset,
                                       std::max (0.0f, (float) width - 2.0f * kInset),
                                       std::max (0.0f, (float) height - 2.0f * kInset));
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto half = std::min (area.getWidth(), area.getHeight()) / 2.0f;
    const auto bodyRadius = std::max (0.0f, half - kBodyGap);

    g.setColour (colour (kShadow));
    g.fillEllipse (cx - bodyRadius, cy + kShadowDrop * bodyRadius - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    g.setGradientFill (juce::ColourGradient (colour (kBodyTop), cx, cy - bodyRadius,
                                             colour (kBodyBottom), cx, cy + bodyRadius, false));
    g.fillEllipse (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    const auto faceRadius = std::max (0.0f, bodyRadius - std::max (kBevel * bodyRadius, kMinBevel));
    g.setGradientFill (juce::ColourGradient (colour (kFaceTop), cx, cy - faceRadius,
                                             colour (kFaceBottom), cx, cy + faceRadius, false));
    g.fillEllipse (cx - faceRadius, cy - faceRadius, 2.0f * faceRadius, 2.0f * faceRadius);

    const auto trackRadius = half - 1.0f;
    const auto trackThickness = std::max (kTrackThickness * half, kMinTrack);
    g.setColour (colour (palette::kLine));
    strokeArc (g, cx, cy, trackRadius, rotaryStartAngle, rotaryEndAngle, trackThickness);

    const auto enabled = slider.isEnabled();
    const auto hovered = enabled && slider.isMouseOverOrDragging();

    // Only the presence of the keys counts: a bipolar knob grows its arc from twelve o'clock, an inverse one
    // from the end of its travel.
    const auto& properties = slider.getProperties();
    const auto arcStart = properties.contains ("bipolar")    ? (rotaryStartAngle + rotaryEndAngle) / 2.0f
                        : properties.contains ("inverseArc") ? rotaryEndAngle
                                                             : rotaryStartAngle;
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (std::abs (valueAngle - arcStart) > kNoArc)
    {
        g.setColour (colour (! enabled ? palette::kAmberDim : hovered ? palette::kAmberHover : palette::kAmber));
        strokeArc (g, cx, cy, trackRadius, std::min (valueAngle, arcStart), std::max (valueAngle, arcStart),
                   trackThickness);
    }

    const auto along = [&] (float radius) {
        return juce::Point<float> (cx + radius * std::sin (valueAngle), cy - radius * std::cos (valueAngle));
    };
    juce::Path pointer;
    pointer.startNewSubPath (along (kPointerInner * bodyRadius));
    pointer.lineTo (along (kPointerOuter * bodyRadius));
    g.setColour (colour (hovered ? palette::kWhite : kPointer));
    g.strokePath (pointer, juce::PathStrokeType (std::max (kPointerThickness * half, kMinPointer),
                                                 juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Label* WendrelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    using namespace palette;

    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (frameworkSans (12.0f));
    label->setJustificationType (juce::Justification::centred);

    label->setColour (juce::Label::backgroundColourId, colour (kClear));
    label->setColour (juce::Label::outlineColourId, colour (kClear));
    label->setColour (juce::Label::textColourId, colour (kAmber));
    label->setColour (juce::Label::backgroundWhenEditingColourId, colour (kEditorBackground));
    label->setColour (juce::Label::outlineWhenEditingColourId, colour (kAmberDim));
    label->setColour (juce::Label::textWhenEditingColourId, colour (kText));
    label->setColour (juce::TextEditor::highlightColourId, colour (kSelection));
    label->setColour (juce::TextEditor::highlightedTextColourId, colour (kText));
    return label;
}

//==============================================================================
juce::Font WendrelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return wendrel::ui::sansFont (tip::kPopupFontHeight);
}

int WendrelLookAndFeel::getSliderPopupPlacement (juce::Slider&)
{
    // always above: the tooltip of the same slider keeps below the pointer, so the two never meet
    return juce::BubbleComponent::above;
}

void WendrelLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tipPoint,
                                     const juce::Rectangle<float>& body)
{
    const auto box = body.reduced (0.5f);
    juce::Path shape;
    shape.addBubble (box, box.getUnion ({ tipPoint.x, tipPoint.y, 1.0f, 1.0f }), tipPoint, tip::kBubbleCorner,
                     tip::kArrowBase);
    fillMenuSurface (g, shape, box);
}

//==============================================================================
juce::Rectangle<int> WendrelLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText, juce::Colours::black);
    const auto w = (int) std::ceil (layout.getWidth() + 2.0f * tip::kPadX);
    const auto h = (int) std::ceil (layout.getHeight() + 2.0f * tip::kPadY);

    // centred under the pointer
    juce::Rectangle<int> bounds (screenPos.x - w / 2, screenPos.y + tip::kBelowPointer, w, h);

    // no room below: beside the pointer, on the side with more room, resting on the bottom edge
    if (bounds.getBottom() > parentArea.getBottom())
    {
        const auto roomRight = parentArea.getRight() - screenPos.x;
        const auto roomLeft = screenPos.x - parentArea.getX();
        const auto x = roomRight >= roomLeft ? screenPos.x + tip::kBesidePointer
                                             : screenPos.x - tip::kBesidePointer - w;
        bounds = { x, parentArea.getBottom() - h, w, h };
    }

    return bounds.constrainedWithin (parentArea);
}

void WendrelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // the tip window is opaque: every pixel is filled
    const auto area = juce::Rectangle<int> (width, height).toFloat();
    juce::Path shape;
    shape.addRectangle (area.reduced (0.5f));
    g.setColour (colour (palette::kPopupBottom));
    g.fillRect (area);
    fillMenuSurface (g, shape, area.reduced (0.5f));

    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, area.reduced (tip::kPadX, tip::kPadY));
}

//==============================================================================
void WendrelLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    const auto lit = isMouseOver || isMouseDragging;
    const auto right = (float) w - grip::kInset;
    const auto bottom = (float) h - grip::kInset;

    // row r (from the bottom) holds kRows - r holes, flush right: a triangle pointing into the corner
    for (int row = 0; row < grip::kRows; ++row)
    {
        for (int i = 0; i < grip::kRows - row; ++i)
        {
            const auto cx = right - (float) i * grip::kPitch;
            const auto cy = bottom - (float) row * grip::kPitch;
            const auto r = grip::kHoleRadius;

            g.setColour (juce::Colour (grip::kHoleLip));
            g.fillEllipse (cx - r + grip::kLipOffset, cy - r + grip::kLipOffset, 2.0f * r, 2.0f * r);
            g.setColour (lit ? colour (palette::kAmber) : juce::Colour (grip::kHole));
            g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
        }
    }
}

//==============================================================================
std::shared_ptr<WendrelLookAndFeel::HouseDefault> WendrelLookAndFeel::HouseDefault::get()
{
    static std::weak_ptr<HouseDefault> shared;

    if (auto live = shared.lock())
        return live;

    std::shared_ptr<HouseDefault> made (new HouseDefault());
    shared = made;
    return made;
}

WendrelLookAndFeel::HouseDefault::HouseDefault()
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (&instance);
}

WendrelLookAndFeel::HouseDefault::~HouseDefault()
{
    juce::PopupMenu::dismissAllActiveMenus();

    // Hand the desktop back (and tell its windows) unless someone else has taken it over meanwhile.
    auto& desktop = juce::Desktop::getInstance();
    if (&desktop.getDefaultLookAndFeel() == &instance)
        desktop.setDefaultLookAndFeel (nullptr);
}
