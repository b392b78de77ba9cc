#include <benchmark/benchmark.h>

#include "OrvaAssets.h"
#include "editor/TolvaneEditor.h"
#include "processor/ParameterIDs.h"
#include "ui/DesktopWindows.h"
#include "ui/ScaledPictures.h"

// Opening the editor: construction (pictures, controls, attachments, layout) up to the end of its first paint
// at 912 px, with the pictures still in the image cache from an earlier editor (warm) and decoded afresh (cold;
// its CPU time counts the thread that decodes a knob strip beside the message thread).
// The idle editor: one iteration is one second of a window on the screen with the meters steady; its CPU time
// per iteration is the editor's CPU share (10 ms = 1 %). Needs a display (xvfb-run).

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
wendrel::ScreenLayout largeScreen()
{
    wendrel::ScreenLayout layout;
    layout.displays.push_back ({ { 0, 0, 2560, 1440 }, { 0, 25, 2560, 1415 }, true });
    layout.mouse = { 100, 100 };
    return layout;
}

// A host's message loop: sleeps until the next event, for a given time.
void runMessageLoop (int milliseconds)
{
    struct Stop : juce::Timer
    {
        void timerCallback() override
        {
            done = true;
            stopTimer();
        }
        bool done = false;
    } stop;

    stop.startTimer (milliseconds);
    while (! stop.done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

void editorOpenToFirstPaint (benchmark::State& state, bool coldImageCache)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TolvaneProcessor processor;
    processor.editorWidth = 912;
    juce::Image canvas (juce::Image::ARGB, 912, 564, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        if (coldImageCache)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }

        auto editor = std::make_unique<TolvaneEditor> (processor, largeScreen);
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, true);
        }
        benchmark::DoNotOptimize (canvas.getPixelAt (400, 300));

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

// Filtering the panel photograph down to a window size: the work the first editor at a new size adds to its
// first paint (later editors at that size share the copy).
void photographReduction (benchmark::State& state, int width)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto photo = juce::ImageCache::getFromMemory (OrvaAssets::panel_grey_jpg, OrvaAssets::panel_grey_jpgSize);
    const auto height = juce::roundToInt (width * 564.0 / 912.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (wendrel::ui::resampled (photo, photo.getBounds(), width, height).getPixelAt (1, 1));
}

// Counts the editor's paints while it sits on the screen.
struct CountingEditor : TolvaneEditor
{
    using TolvaneEditor::TolvaneEditor;

    void paint (juce::Graphics& g) override
    {
        ++paints;
        TolvaneEditor::paint (g);
    }

    int paints = 0;
};

void idleEditorOneSecond (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (! desktop::available())
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    desktop::ignoreHarmlessXErrors();

    TolvaneProcessor processor;
    processor.editorWidth = 912;
    processor.coreMeter = 2.0f; // a bass playing steadily: lamp and glow lit, nothing moving
    CountingEditor editor (processor, largeScreen);
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (0);
    editor.setVisible (true);
    runMessageLoop (3000); // lamp and glow fade in and settle

    const auto paintsBefore = editor.paints;
    for (auto _ : state)
        runMessageLoop (1000);
    editor.removeFromDesktop();

    state.counters["paints_per_s"] = benchmark::Counter ((double) (editor.paints - paintsBefore) / (double) state.iterations());
}

// The same second with a plain window of the same size instead of the editor: the cost of the loop itself.
void emptyWindowOneSecond (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (! desktop::available())
    {
        state.SkipWithError ("needs a display (run under xvfb-run)");
        return;
    }
    desktop::ignoreHarmlessXErrors();

    juce::Component window;
    window.setBounds (0, 0, 912, 564);
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setVisible (true);
    runMessageLoop (500);

    for (auto _ : state)
        runMessageLoop (1000);
    window.removeFromDesktop();
}
} // namespace

BENCHMARK_CAPTURE (editorOpenToFirstPaint, Warm912, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorOpenToFirstPaint, Cold912, true)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE (photographReduction, To608, 608)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (photographReduction, To912, 912)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (photographReduction, To1216, 1216)->Unit (benchmark::kMillisecond);
BENCHMARK (idleEditorOneSecond)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (emptyWindowOneSecond)->Unit (benchmark::kMillisecond)->Iterations (3);
