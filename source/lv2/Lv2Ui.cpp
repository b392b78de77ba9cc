#include "lv2/Lv2Ui.h"

#include <cmath>
#include <cstring>

#include <lv2/instance-access/instance-access.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "lv2/Lv2Features.h"
#include "lv2/Lv2MessageLoop.h"
#include "lv2/Lv2Plugin.h"
#include "processor/TolvaneProcessor.h"

namespace tolvane::lv2
{
namespace
{
// The window the host embeds: it holds the editor, follows its size (the editor's corner resizes it)
// and tells the host; a size the host asks for goes to the editor within its own limits.
class EditorWindow final : public juce::Component, private juce::ComponentListener
{
public:
    EditorWindow(TolvaneProcessor& p, void* parent, const LV2UI_Resize* resizeFeature)
        : processor(p), hostResize(resizeFeature), editor(p.createEditorIfNeeded())
    {
        // Without an editor no native window is made; widget() then gives null and instantiation
        // fails.
        if (editor == nullptr)
            return;
        setSize(editor->getWidth(), editor->getHeight());
        addAndMakeVisible(*editor);
        setOpaque(true);
        addToDesktop(0, parent);
        // Listening starts only after the first layout, so the opening size reaches the host once,
        // through tellHost below.
        editor->addComponentListener(this);
        setVisible(true);
        tellHost();
    }

    ~EditorWindow() override
    {
        if (editor == nullptr)
            return;
        editor->removeComponentListener(this);
        // The processor must forget its active editor before the object goes, or it would keep a
        // dangling pointer.
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    void resizeFromHost(int width, int height)
    {
        // Resizing the editor calls componentMovedOrResized synchronously; the flag keeps that
        // call from sending the host's own request back to it.
        const juce::ScopedValueSetter<bool> fromHost(hostAsked, true);
        if (editor != nullptr)
            editor->setBoundsConstrained({ width, height });
        // The window takes the size the editor accepted, not the one requested: if its limits turn
        // 300 wide into 400, the window is 400 wide too.
        setSize(editor != nullptr ? editor->getWidth() : width, editor != nullptr ? editor->getHeight() : height);
    }

    // The window is declared opaque, so it has to fill its whole area, including any part the
    // editor does not cover.
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        // Moves alone are ignored; only a size change matters to the window and the host.
        if (! wasResized || editor == nullptr)
            return;
        setSize(editor->getWidth(), editor->getHeight());
        if (! hostAsked)
            tellHost();
    }

    void tellHost()
    {
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize(hostResize->handle, getWidth(), getHeight());
    }

    TolvaneProcessor& processor;
    // Optional host feature: null when the host does not offer it, and tellHost then does nothing.
    const LV2UI_Resize* hostResize;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostAsked = false;
};

class Lv2Ui final : private juce::AudioProcessorParameter::Listener
{
public:
    Lv2Ui(Lv2Plugin& instance, void* parent, LV2UI_Write_Function writeFn, LV2UI_Controller controllerIn,
          const LV2UI_Resize* resize, const LV2UI_Touch* touchFeature)
        : plugin(instance), write(writeFn), controller(controllerIn), touch(touchFeature)
    {
        window = std::make_unique<EditorWindow>(plugin.getProcessor(), parent, resize);
        for (uint32_t i = 0; i < plugin.getLayout().numPorts(); ++i)
            if (auto* param = plugin.parameterAt(i))
                param->addListener(this);
    }

    ~Lv2Ui() override
    {
        for (uint32_t i = 0; i < plugin.getLayout().numPorts(); ++i)
            if (auto* param = plugin.parameterAt(i))
                param->removeListener(this);
        window.reset();
    }

    LV2UI_Widget widget() const { return window->hasEditor() ? window->getWindowHandle() : nullptr; }

    // The host's value of a control port: the parameter follows, and with it the editor's control.
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        auto* param = plugin.parameterAt(port);
        if (param == nullptr || format != 0 || size != sizeof(float) || buffer == nullptr)
            return;
        float value = 0.0f;
        std::memcpy(&value, buffer, sizeof(value));
        // a value the plug-in already accounts for is no change (after a restore, the host may still
        // hold a stale one)
        if (! std::isfinite(value) || value == plugin.accountedHostValue(port))
            return;
        const float normalised = plugin.getLayout().ports[port].kind == PortKind::enabled
                                     ? (value >= 0.5f ? 0.0f : 1.0f)
                                     : param->convertTo0to1(value);
        if (normalised == param->getValue())
            return;
        const juce::ScopedValueSetter<bool> fromHost(applyingHostValue, true);
        param->setValueNotifyingHost(normalised);
    }

    int idle()
    {
        if (! shownToHost)
            showTrueValues();
        loop.dispatchPending();
        return 0;
    }

    int resize(int width, int height)
    {
        window->resizeFromHost(width, height);
        return 0;
    }

private:
    // Once, at the first idle call after the host has sent the ports' values: each port whose host
    // value the plug-in has taken in but whose parameter plays another value gets the parameter's.
    void showTrueValues()
    {
        shownToHost = true;
        for (uint32_t i = 0; i < plugin.getLayout().numPorts(); ++i)
            if (auto* param = plugin.parameterAt(i))
            {
                const float held = plugin.accountedHostValue(i);
                const float value = Lv2Plugin::portValueOf(*param, plugin.getLayout().ports[i].kind);
                if (std::isfinite(held) && held != value)
                    write(controller, i, sizeof(float), 0, &value);
            }
    }

    // A change made in the editor goes to the host as a port write. Changes the plug-in applies from
    // the host's own ports come on the audio thread and go nowhere: the host has them already.
    void parameterValueChanged(int index, float) override
    {
        if (applyingHostValue || ! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (const auto port = portOfParameter(index))
        {
            const float value =
                Lv2Plugin::portValueOf(*plugin.parameterAt(*port), plugin.getLayout().ports[*port].kind);
            write(controller, *port, sizeof(float), 0, &value);
        }
    }

    // a drag in the editor is a touch of the host's control, so a host records automation in touch mode
    void parameterGestureChanged(int index, bool starting) override
    {
        if (touch == nullptr || touch->touch == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (const auto port = portOfParameter(index))
            touch->touch(touch->handle, *port, starting);
    }

    std::optional<uint32_t> portOfParameter(int parameterIndex) const
    {
        for (uint32_t i = 0; i < plugin.getLayout().numPorts(); ++i)
            if (auto* param = plugin.parameterAt(i); param != nullptr && param->getParameterIndex() == parameterIndex)
                return i;
        return std::nullopt;
    }

    // first, so the message loop is the host's thread before the editor is made, and last to go
    HostDrivenLoop loop;
    Lv2Plugin& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    std::unique_ptr<EditorWindow> window;
    bool applyingHostValue = false;
    bool shownToHost = false;
};
} // namespace

const LV2UI_Descriptor* uiDescriptor(const Layout& layout) noexcept
{
    static const LV2UI_Idle_Interface idleInterface { [](LV2UI_Handle h) { return static_cast<Lv2Ui*>(h)->idle(); } };
    static const LV2UI_Resize resizeInterface { nullptr, [](LV2UI_Feature_Handle h, int w, int hgt)
                                                { return static_cast<Lv2Ui*>(h)->resize(w, hgt); } };

    auto instantiate = [](const LV2UI_Descriptor* d, const char* pluginUri, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget,
                          const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* instance = static_cast<Lv2Plugin*>(const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI)));
        void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
        // each plug-in's own UI, on an instance of that plug-in
        if (instance == nullptr || parent == nullptr || pluginUri == nullptr
            || std::strcmp(pluginUri, instance->getLayout().uri) != 0
            || std::strcmp(d->URI, instance->getLayout().uiUri) != 0)
            return nullptr;
        try
        {
            auto ui = std::make_unique<Lv2Ui>(*instance, parent, write, controller,
                                              static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize)),
                                              static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch)));
            *widget = ui->widget();
            if (*widget == nullptr)
                return nullptr;
            return ui.release();
        }
        catch (...)
        {
            return nullptr;
        }
    };
    auto cleanup = [](LV2UI_Handle h) { delete static_cast<Lv2Ui*>(h); };
    auto portEvent = [](LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { static_cast<Lv2Ui*>(h)->portEvent(port, size, format, buffer); };
    auto extensionData = [](const char* uri) -> const void*
    {
        if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp(uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    };

    static const LV2UI_Descriptor stereo { kStereo.uiUri, instantiate, cleanup, portEvent, extensionData };
    static const LV2UI_Descriptor mono { kMono.uiUri, instantiate, cleanup, portEvent, extensionData };
    return &layout == &kMono ? &mono : &stereo;
}
} // namespace tolvane::lv2
