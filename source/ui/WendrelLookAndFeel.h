#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The house style for the framework's standard widgets: graphite surfaces, light grey text, amber accents,
    popup rows with a right-aligned description and amber dots for ticks.

    Popup menus and other desktop windows do not inherit an editor's look and feel, so every instance built
    with the default constructor also holds a share of one process-wide HouseDefault, which is the desktop's
    default look and feel for as long as any such instance lives. Message thread only.
*/
class WendrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Tag for an instance that takes no share of the house default. */
    struct Bare
    {
    };

    class HouseDefault;

    explicit WendrelLookAndFeel (Bare);
    WendrelLookAndFeel();
    ~WendrelLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeaderWithOptions (juce::Graphics&, const juce::Rectangle<int>& area,
                                                const juce::String& sectionName,
                                                const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** A slider's value pop-up: a small menu-coloured bubble in the panel's face, always above its slider. */
    juce::Font getSliderPopupFont (juce::Slider&) override;
    int getSliderPopupPlacement (juce::Slider&) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    /** Tooltips in the menus' colours and face. A tip sits below the pointer, or beside it where there is no
        room below; never above it, where a slider shows its value. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The window's resize grip: a triangle of holes punched in the corner, amber under the pointer. */
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    std::shared_ptr<HouseDefault> house;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WendrelLookAndFeel)
};

/** The shared desktop default. Made on demand by the first instance that asks, gone with the last one; on
    its way out it closes any popup menu still open and hands the desktop back to the framework's default. */
class WendrelLookAndFeel::HouseDefault
{
public:
    static std::shared_ptr<HouseDefault> get();

    ~HouseDefault();

    WendrelLookAndFeel instance { WendrelLookAndFeel::Bare {} };

private:
    HouseDefault();

    JUCE_DECLARE_NON_COPYABLE (HouseDefault)
};
