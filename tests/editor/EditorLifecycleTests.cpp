#include "EditorFixture.h"

#include "support/ProcessorHarness.h"

#include <atomic>
#include <thread>

namespace
{
using namespace editortest;

bool houseLookIsTheDesktopDefault()
{
    return dynamic_cast<WendrelLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()) != nullptr;
}

// Plays a bass-like signal through the processor on its own thread, as a host's audio thread would.
class AudioThread
{
public:
    explicit AudioThread (orva::test::ProcessorHarness& h) : harness (h)
    {
        harness.prepare (48000.0, 256);
        thread = std::thread ([this] {
            const auto signal = orva::test::testSignal (2, 256, 48000.0);
            juce::AudioBuffer<float> buffer (2, 256);
            while (! stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, signal[(size_t) c].data(), 256);
                harness.process (buffer);
                ++blocks;
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    orva::test::ProcessorHarness& harness;
    std::atomic<bool> stop { false };
    std::thread thread;
};

class EditorLifecycle : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        withWindows = desktop::available();
        if (withWindows)
            desktop::ignoreHarmlessXErrors();
    }

    bool withWindows = false;
};

// The host opens and closes the window again and again while audio plays: every editor goes cleanly (ASan and
// the leak detector watch), the shared look goes with the last one, and the audio never stops.
TEST_F (EditorLifecycle, OpenAndClose200TimesWhileAudioRuns)
{
    orva::test::ProcessorHarness harness;
    AudioThread audio (harness);
    auto& p = *harness.processor;

    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (p.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<TolvaneEditor*> (e.get()), nullptr);
        EXPECT_EQ (p.getActiveEditor(), e.get());
        EXPECT_TRUE (houseLookIsTheDesktopDefault());

        if (withWindows && i % 20 == 0)
        {
            e->addToDesktop (0);
            e->setVisible (true);
            pump (40); // the window paints and the timer ticks
        }
        else
        {
            static_cast<TolvaneEditor*> (e.get())->timerCallback();
            render (*e);
        }
    }

    EXPECT_EQ (p.getActiveEditor(), nullptr);
    EXPECT_FALSE (houseLookIsTheDesktopDefault());
    const auto before = audio.blocks.load();
    for (int waited = 0; waited < 200 && audio.blocks.load() == before; ++waited)
        juce::Thread::sleep (10);
    EXPECT_GT (audio.blocks.load(), before); // the audio thread still runs
    EXPECT_TRUE (std::isfinite (p.coreMeter.load()));
}

TEST_F (EditorLifecycle, TwoEditorsOnOneProcessor)
{
    processor->editorWidth = 912;
    auto first = std::make_unique<TolvaneEditor> (*processor, largeScreen);
    auto second = std::make_unique<TolvaneEditor> (*processor, largeScreen);
    EditorInspector one { *first }, two { *second };

    setRaw (tolvane::ids::load, 2.0f);
    EXPECT_EQ (one.loadSwitch().index, 2);
    EXPECT_EQ (two.loadSwitch().index, 2);

    // a press in one moves the other
    auto& lever = one.sourceSwitch();
    lever.mouseDown (mouseAt (lever, { lever.getWidth() - 2, 5 }));
    EXPECT_EQ (two.sourceSwitch().index, 1);

    first.reset();
    EXPECT_TRUE (houseLookIsTheDesktopDefault()); // the other still needs it

    processor->currentProgram = 5;
    second->timerCallback();
    EXPECT_EQ (two.tape().frame, 5);
    setRaw (tolvane::ids::bypass, 1.0f);
    EXPECT_TRUE (two.bypassed());
    render (*second);

    second.reset();
    EXPECT_FALSE (houseLookIsTheDesktopDefault());
}

// A host thread moves parameters all the time (automation) while editors come and go and the message loop
// delivers the changes: updates for an editor that is gone must go nowhere.
TEST_F (EditorLifecycle, EditorClosedWhileParametersChangeOnAnotherThread)
{
    orva::test::ProcessorHarness harness;
    AudioThread audio (harness);
    auto& p = *harness.processor;

    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread automation ([&] {
        const char* ids[] = { tolvane::ids::drive, tolvane::ids::output, tolvane::ids::source, tolvane::ids::load,
                              tolvane::ids::mod, tolvane::ids::bypass, tolvane::ids::quality };
        juce::Random random (7);
        while (! stop.load())
        {
            auto* param = p.apvts.getParameter (ids[random.nextInt (7)]);
            param->beginChangeGesture();
            param->setValueNotifyingHost (random.nextFloat());
            param->endChangeGesture();
            p.currentProgram = random.nextInt (9);
            ++changes;
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        p.editorWidth = 912;
        auto e = std::make_unique<TolvaneEditor> (p, largeScreen);
        if (withWindows && i % 10 == 0)
        {
            e->addToDesktop (0);
            e->setVisible (true);
        }
        pump (5); // deliver pending parameter updates to the live editor
        e.reset();
        pump (5); // ...and whatever was still queued for the one just closed
    }

    stop = true;
    automation.join();
    EXPECT_GT (changes.load(), 100);

    // after the storm a new editor shows the parameters as they are
    auto e = std::make_unique<TolvaneEditor> (p, largeScreen);
    EditorInspector look { *e };
    EXPECT_EQ (look.loadSwitch().index, juce::roundToInt (p.apvts.getRawParameterValue (tolvane::ids::load)->load()));
    EXPECT_EQ (look.bypassed(), p.apvts.getRawParameterValue (tolvane::ids::bypass)->load() > 0.5f);
}
} // namespace
