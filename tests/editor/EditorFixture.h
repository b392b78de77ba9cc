#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "editor/TolvaneEditor.h"
#include "processor/ParameterIDs.h"
#include "ui/DesktopWindows.h"
#include "ui/Prefs.h"

namespace juce
{
// JUCE's own message pump (juce_events), not in its public headers: runs timers, repaints and window events.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

// A look inside the editor for the tests (declared a friend there).
struct EditorInspector
{
    TolvaneEditor& editor;

    TolvaneEditor::FilmKnob& driveKnob() { return editor.driveKnob; }
    TolvaneEditor::FilmKnob& outputKnob() { return editor.outputKnob; }
    TolvaneEditor::BatToggle& sourceSwitch() { return *editor.sourceSwitch; }
    TolvaneEditor::BatToggle& loadSwitch() { return *editor.loadSwitch; }
    TolvaneEditor::BatToggle& modSwitch() { return *editor.modSwitch; }
    TolvaneEditor::TapeDisplay& tape() { return editor.tape; }
    TolvaneEditor::ClickArea& helpArea() { return editor.helpArea; }
    TolvaneEditor::ClickArea& powerArea() { return editor.powerArea; }
    TolvaneEditor::ClickArea& ecoArea() { return editor.ecoArea; }
    TolvaneEditor::ClickArea& ultraArea() { return editor.ultraArea; }

    float& lampLevel() { return editor.lampLevel; }
    float& glowLevel() { return editor.glowLevel; }
    int colourIndex() const { return editor.colourIndex; }
    bool ultraOn() const { return editor.ultraOn; }
    bool bypassed() const { return editor.bypassed; }
    juce::Rectangle<float> ecoTextArea() const { return editor.ecoTextArea; }
    juce::Rectangle<float> dotTextArea() const { return editor.dotTextArea; }
    juce::Rectangle<float> ultraTextArea() const { return editor.ultraTextArea; }
    juce::TooltipWindow* tooltipWindow() { return editor.tooltipWindow.get(); }
    wendrel::WindowSize& windowSize() { return editor.windowSize; }
    TolvaneEditor::ManualOpener& manualOpener() { return editor.manualOpener; }
    std::array<juce::Image, 4>& backgrounds() { return editor.backgrounds; }
    juce::Image& lampImage() { return editor.lampImage; }
    juce::Image& glowImage() { return editor.glowImage; }
};

namespace editortest
{
// A screen large enough for every size: usable 2560 x 1415 on one display, the pointer on it.
inline wendrel::ScreenLayout largeScreen()
{
    wendrel::ScreenLayout layout;
    layout.displays.push_back ({ { 0, 0, 2560, 1440 }, { 0, 25, 2560, 1415 }, true });
    layout.mouse = { 100, 100 };
    return layout;
}

// Each test runs with HOME in a fresh temporary folder: no preferences file to start with, and the user's
// real one is never touched.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* previous = std::getenv ("HOME"))
            savedHome = previous;

        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orva-editor-home", {});
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        processor = std::make_unique<TolvaneProcessor>();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();

        if (savedHome)
            ::setenv ("HOME", savedHome->c_str(), 1);
        else
            ::unsetenv ("HOME");

        home.deleteRecursively();
    }

    /** An editor at a given width, on the large screen (the width is handed over as the project's). */
    TolvaneEditor& open (int width = 912)
    {
        processor->editorWidth = width;
        editor = std::make_unique<TolvaneEditor> (*processor, largeScreen);
        return *editor;
    }

    EditorInspector inspect() { return { *editor }; }

    juce::RangedAudioParameter& param (const char* id) { return *processor->apvts.getParameter (id); }

    float raw (const char* id) { return processor->apvts.getRawParameterValue (id)->load(); }

    void setRaw (const char* id, float value)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    juce::File home;
    std::optional<std::string> savedHome;
    std::unique_ptr<TolvaneProcessor> processor;
    std::unique_ptr<TolvaneEditor> editor;
};

/** A mouse event at a point of a component, as the framework would deliver it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> position, juce::ModifierKeys mods = {},
                                 int clicks = 1)
{
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now,
             clicks, false };
}

// Notes every area of the editor that asks to be repainted, its children's included, as the window would
// receive them (the framework hands each repaint request to a component's cached image first).
struct RepaintProbe : juce::CachedComponentImage
{
    explicit RepaintProbe (juce::Component& c) : component (c) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (component.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    juce::Component& component;
    std::vector<juce::Rectangle<int>> areas;
};

/** Counts the change gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};

/** The editor's own drawing at its current size, children included. */
inline juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Runs the message loop for a while: timers, repaints, window events. */
inline void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace editortest
