// The editor as the LV2 UI, embedded in a host's window on the (virtual) display: the editor's
// changes reach the host as port writes, the host's port changes move the editor's controls.

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include "lv2/Lv2Host.h"
#include "lv2/Lv2Ui.h"
#include "lv2/X11HostWindow.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterIDs.h"
#include "ui/DesktopWindows.h"

namespace
{
namespace ids = tolvane::ids;

struct Written
{
    uint32_t port;
    float value;
};

struct UiHost
{
    std::vector<Written> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;

    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof(float))
            static_cast<UiHost*>(c)->writes.push_back({ port, *static_cast<const float*>(buffer) });
    }
};

// every slider of the editor, in the order the editor holds them
void findSliders(juce::Component& c, std::vector<juce::Slider*>& out)
{
    if (auto* s = dynamic_cast<juce::Slider*>(&c))
        out.push_back(s);
    for (auto* child : c.getChildren())
        findSliders(*child, out);
}

TEST(Lv2Ui, TheEditorWritesPortsAndFollowsTheHost)
{
    if (! desktop::available())
        GTEST_SKIP() << "no display";

    orva::test::Lv2TestHost dsp;
    dsp.activate();
    UiHost uiHost;

    orva::test::X11HostWindow hostWindow; // the host's window the UI is embedded in
    ASSERT_NE(hostWindow.handle(), nullptr);
    LV2UI_Resize resize { &uiHost, [](LV2UI_Feature_Handle h, int w, int hgt)
                          {
                              static_cast<UiHost*>(h)->width = w;
                              static_cast<UiHost*>(h)->height = hgt;
                              return 0;
                          } };
    LV2UI_Touch touch { &uiHost, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                        { static_cast<UiHost*>(h)->touches.emplace_back(port, grabbed); } };
    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, dsp.handle };
    LV2_Feature parentFeature { LV2_UI__parent, hostWindow.handle() };
    LV2_Feature resizeFeature { LV2_UI__resize, &resize }, touchFeature { LV2_UI__touch, &touch };
    const LV2_Feature* features[] = { &instanceFeature, &parentFeature, &resizeFeature, &touchFeature, &dsp.mapFeature, nullptr };

    const auto* ui = tolvane::lv2::uiDescriptor(tolvane::lv2::kStereo);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate(ui, tolvane::lv2::kPluginUri, "", UiHost::write, &uiHost, &widget, features);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(widget, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    idle->idle(handle);
    EXPECT_GE(uiHost.width, 608); // the editor's size went to the host
    EXPECT_GT(uiHost.height, 0);

    auto* editor = dsp.processor().getActiveEditor();
    ASSERT_NE(editor, nullptr);
    std::vector<juce::Slider*> sliders;
    findSliders(*editor, sliders);
    ASSERT_FALSE(sliders.empty());

    // a knob turned in the editor: a port write of the parameter it moved, inside a touch
    auto* driveParam = dsp.processor().apvts.getParameter(ids::drive);
    const auto drivePort = *tolvane::lv2::portIndex(ids::drive);
    juce::Slider* driveKnob = nullptr;
    for (auto* s : sliders)
    {
        const float before = driveParam->getValue();
        s->setValue(s->getMinimum() + 0.37 * (s->getMaximum() - s->getMinimum()), juce::sendNotificationSync);
        if (driveParam->getValue() != before)
        {
            driveKnob = s;
            break;
        }
    }
    ASSERT_NE(driveKnob, nullptr) << "no editor control moves DRIVE";
    ASSERT_FALSE(uiHost.writes.empty());
    EXPECT_EQ(uiHost.writes.back().port, drivePort);
    EXPECT_FLOAT_EQ(uiHost.writes.back().value, dsp.raw(ids::drive));

    // a program from the tape label: the five settings, each as a port write
    uiHost.writes.clear();
    dsp.processor().setCurrentProgram(3);
    std::map<uint32_t, float> last;
    for (const auto& w : uiHost.writes)
        last[w.port] = w.value;
    EXPECT_EQ(last.size(), 5u);
    EXPECT_FLOAT_EQ(last[drivePort], 8.0f);
    EXPECT_FLOAT_EQ(last[*tolvane::lv2::portIndex(ids::output)], -0.5f);

    // the power switch is the host's enabled port, upside down
    uiHost.writes.clear();
    auto* bypass = dsp.processor().apvts.getParameter(ids::bypass);
    bypass->beginChangeGesture();
    bypass->setValueNotifyingHost(1.0f);
    bypass->endChangeGesture();
    ASSERT_EQ(uiHost.writes.size(), 1u);
    EXPECT_EQ(uiHost.writes[0].port, *tolvane::lv2::portIndex("enabled"));
    EXPECT_EQ(uiHost.writes[0].value, 0.0f);
    ASSERT_GE(uiHost.touches.size(), 2u);
    EXPECT_EQ(uiHost.touches[uiHost.touches.size() - 2], std::make_pair(*tolvane::lv2::portIndex("enabled"), true));
    EXPECT_EQ(uiHost.touches.back(), std::make_pair(*tolvane::lv2::portIndex("enabled"), false));

    // the host moves DRIVE: the parameter and the knob follow, and nothing is written back
    uiHost.writes.clear();
    const float hostDrive = 2.5f;
    ui->port_event(handle, drivePort, sizeof(float), 0, &hostDrive);
    idle->idle(handle);
    EXPECT_FLOAT_EQ(dsp.raw(ids::drive), 2.5f);
    EXPECT_NEAR(driveKnob->getValue(), driveKnob->getMinimum() + 0.25 * (driveKnob->getMaximum() - driveKnob->getMinimum()), 1e-6);
    EXPECT_TRUE(uiHost.writes.empty());

    ui->cleanup(handle);
    EXPECT_EQ(dsp.processor().getActiveEditor(), nullptr);
}
// After a project of the earlier client, the host holds its default port values while the restored
// settings play: the editor, once open, writes the playing values to those ports, and the host's
// stale values it hears first change nothing.
TEST(Lv2Ui, OnOpeningTheEditorShowsTheHostTheValuesThatPlay)
{
    if (! desktop::available())
        GTEST_SKIP() << "no display";

    orva::test::Lv2TestHost dsp;
    dsp.activate();
    ASSERT_EQ(dsp.restore(orva::test::earlierClientsState(dsp, { { ids::drive, 7.25f }, { ids::load, 2.0f } }, 3)),
              LV2_STATE_SUCCESS);
    dsp.run();
    UiHost uiHost;
    orva::test::X11HostWindow hostWindow; // the host's window the UI is embedded in
    ASSERT_NE(hostWindow.handle(), nullptr);
    LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, dsp.handle };
    LV2_Feature parentFeature { LV2_UI__parent, hostWindow.handle() };
    const LV2_Feature* features[] = { &instanceFeature, &parentFeature, &dsp.mapFeature, nullptr };

    const auto* ui = tolvane::lv2::uiDescriptor(tolvane::lv2::kStereo);
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui->instantiate(ui, tolvane::lv2::kPluginUri, "", UiHost::write, &uiHost, &widget, features);
    ASSERT_NE(handle, nullptr);
    // the host tells the new UI what its ports hold: its defaults
    for (uint32_t i = 0; i < dsp.layout.numPorts(); ++i)
        if (dsp.plugin().parameterAt(i) != nullptr)
            ui->port_event(handle, i, sizeof(float), 0, &dsp.controls[i]);
    EXPECT_FLOAT_EQ(dsp.raw(ids::drive), 7.25f);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface));
    idle->idle(handle);

    std::map<uint32_t, float> written;
    for (const auto& w : uiHost.writes)
        written[w.port] = w.value;
    const auto& program = tolvane::kFactoryPresets[3];
    const std::map<uint32_t, float> expected { { *tolvane::lv2::portIndex(ids::drive), 7.25f },
                                               { *tolvane::lv2::portIndex(ids::load), 2.0f },
                                               { *tolvane::lv2::portIndex(ids::output), program.output },
                                               { *tolvane::lv2::portIndex(ids::mod), static_cast<float>(program.mod) } };
    EXPECT_EQ(written, expected); // only the ports whose host value is stale
    EXPECT_FLOAT_EQ(dsp.raw(ids::drive), 7.25f);

    // the host takes the writes into its ports: the plug-in plays on as it was
    for (const auto& [port, value] : written)
        dsp.controls[port] = value;
    dsp.run();
    EXPECT_FLOAT_EQ(dsp.raw(ids::drive), 7.25f);
    EXPECT_FLOAT_EQ(dsp.raw(ids::load), 2.0f);
    ui->cleanup(handle);
}
} // namespace
