#pragma once

// The host's window an LV2 UI is embedded in, on a display connection of the host's own, as a real host
// has it. While no UI is open the plug-in's message thread owns JUCE's display connection, so a test
// thread must not open JUCE windows of its own beside it.
namespace orva::test
{
class X11HostWindow
{
public:
    X11HostWindow(); // a mapped 400 x 300 window on $DISPLAY; handle() is null when there is none
    ~X11HostWindow();
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    void* handle() const noexcept; // the X window id, as LV2's ui:parent feature carries it

private:
    void* display = nullptr;
    unsigned long window = 0;
};
} // namespace orva::test
