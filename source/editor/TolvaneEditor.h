#pragma once

#include <array>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/TolvaneProcessor.h"
#include "ui/SRGBLayer.h"
#include "ui/WendrelLookAndFeel.h"
#include "ui/WindowSize.h"

/** The plug-in window: a photograph of the box at any width from 608 to 1520 pixels (fixed aspect), with two
    film-strip knobs, three bat-handle switches, the tape label and four invisible click areas on it. The editor
    paints the photograph in the chosen box colour, the tube glow, the CORE lamp, the ECO · ULTRA words and the
    dimmed power indicator; a 30 Hz timer follows the current program and the core's activity.

    Everything is laid out in panel units (760 x 470); the artwork is drawn at two pixels per unit, so at 1520
    pixels wide every picture is drawn one to one. Message thread only. */
class TolvaneEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    //==============================================================================
    /** A knob drawn from a film strip: 64 frames from the minimum (frame 0) to the maximum (frame 63). */
    class FilmKnob : public juce::Slider
    {
    public:
        void paint (juce::Graphics&) override;

        /** The frame of the strip that shows the current value. */
        int frameIndex();

        /** The tooltip, but none from the moment the knob is pressed or wheeled until the pointer next comes
            over it: while the knob turns, its value pop-up is the one thing shown. */
        juce::String getTooltip() override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

        static constexpr int kFrames = 64; // the knobs' strips in assets/images

        juce::Image filmStrip; // the frames stacked top to bottom
        int numFrames = kFrames;
        bool turned = false;   // pressed or wheeled since the pointer last came over the knob

    private:
        void startTurning();
    };

    /** A bat-handle switch of two or three positions, bound to a choice parameter. It acts on the press: the
        side of the lever's travel that is pressed picks the position. */
    class BatToggle : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        BatToggle (juce::RangedAudioParameter& parameter, juce::Image image, int numPositions,
                   juce::StringArray tooltips, bool vertical);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        /** Where along the lever's travel a point lies: 0 at the left (bottom), 1 at the right (top). */
        double travelAt (juce::Point<int> position) const;

        /** The position a press at this point asks for, from the current one. */
        int pressedPosition (juce::Point<int> position, bool altDown) const;

        /** The position whose tooltip is shown while the mouse is at this point, and that tooltip. */
        int hoveredPosition (juce::Point<int> position) const;
        juce::String tooltipAt (juce::Point<int> position) const;

        juce::Image image;                // the positions stacked top to bottom
        juce::Rectangle<int> imageArea;   // where the lever is drawn inside the (wider) hit area
        int numPositions;
        int index = 0;                    // position shown
        bool vertical;
        juce::StringArray tooltips;       // one per position
        juce::ParameterAttachment attachment;
    };

    /** The strip of paper tape that names the current program; a click opens the program menu. */
    class TapeDisplay : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        TapeDisplay();

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        juce::Image filmStrip;
        int numFrames = 1;
        int frame = 0;
        std::function<void()> onClick;
    };

    /** An invisible region over something printed on the panel (the "?", the power indicator) or painted by the
        editor (ECO, ULTRA). Acts on release inside. */
    class ClickArea : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        ClickArea();

        void mouseUp (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    /** How the help menu opens the user manual: the copy in the first manuals folder that has one and that the
        system opens, else the maker's manuals page. Each opener reports whether the system took the request. */
    struct ManualOpener
    {
        juce::Array<juce::File> folders; // looked in, in this order

        juce::URL webAddress;
        std::function<bool (const juce::File&)> openFile;
        std::function<bool (const juce::URL&)> openWebPage;

        /** The manual's file name: the product name without spaces, then "-Manual.pdf". */
        static juce::String fileName();

        /** This system's manuals folders and web page, opened with the default application and browser. On Linux:
            the folder scripts/install-manual.sh fills, the Debian package's documentation folder, then the
            per-user documentation folder the release archive's install.sh fills. */
        static ManualOpener system();

        /** Opens the manual; true when the system took either request. */
        bool open() const;
    };

    //==============================================================================
    explicit TolvaneEditor (TolvaneProcessor&);

    /** The same, with the displays and pointer the window-size rules look at supplied by the caller. */
    TolvaneEditor (TolvaneProcessor&, std::function<wendrel::ScreenLayout()> screens);

    ~TolvaneEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Shows the panel in box colour 0 to 3 (grey, mint, sky, rose) and remembers it for this user. */
    void applyColour (int index);

    void showPresetMenu();
    void showHelpMenu();

    /** The menus as they would open now, and what choosing an id does, apart from showing them. */
    juce::PopupMenu buildPresetMenu() const;
    void presetMenuResult (int id);
    juce::PopupMenu buildHelpMenu() const;
    void helpMenuResult (int id);

    /** What the shown menus call back with their result: nothing once the editor is gone (a menu can outlive
        the editor that opened it while another editor keeps the shared look alive). */
    static std::function<void (int)> presetMenuCallback (juce::Component::SafePointer<TolvaneEditor>);
    static std::function<void (int)> helpMenuCallback (juce::Component::SafePointer<TolvaneEditor>);

    /** Where the OUTPUT knob's film strip is drawn, in panel units (the package's icon is cut from the panel
        artwork there). */
    static juce::Rectangle<float> outputKnobArea();

private:
    void repaintUnderClosedMenu();
    void loadBackground (int colour);
    juce::Point<int> firstDeviceSize() const; // of the photograph's reduced copy at the first window size, or (0, 0)
    void setUpKnob (FilmKnob&, juce::Image strip, const char* parameterId, const juce::String& tooltip);
    void repaintPanelArea (juce::Rectangle<float> panelArea);
    juce::Font qualityFont() const;
    juce::RangedAudioParameter& parameter (const char* id) const;

    TolvaneProcessor& processorRef;
    WendrelLookAndFeel lookAndFeel;

    std::array<juce::Image, 4> backgrounds;
    juce::Image lampImage;
    juce::Image glowImage;

    int colourIndex = 0;
    float lampLevel = 0.0f;
    float glowLevel = 0.0f;

    FilmKnob driveKnob, outputKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> driveAttachment, outputAttachment;

    std::unique_ptr<BatToggle> sourceSwitch, loadSwitch, modSwitch;

    ClickArea helpArea, powerArea, ecoArea, ultraArea;
    std::unique_ptr<juce::ParameterAttachment> qualityAttachment;
    bool ultraOn = false;
    juce::Rectangle<float> ecoTextArea, dotTextArea, ultraTextArea;

    TapeDisplay tape;

    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    bool bypassed = false;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    wendrel::SRGBLayer srgbLayer;
    wendrel::WindowSize windowSize;

    ManualOpener manualOpener = ManualOpener::system();

    friend struct EditorInspector; // the tests look inside

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
