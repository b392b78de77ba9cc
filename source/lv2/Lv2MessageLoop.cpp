// The framework's plug-in message thread names its X11 window system, which these headers declare;
// they stay in this file, away from code their macros would clash with.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "lv2/Lv2MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace tolvane::lv2
{
struct SharedMessageThread::Impl
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
};

SharedMessageThread::SharedMessageThread() : impl(std::make_unique<Impl>()) {}
SharedMessageThread::~SharedMessageThread() = default;

struct HostDrivenLoop::Impl
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
};

HostDrivenLoop::HostDrivenLoop() : impl(std::make_unique<Impl>()) {}
HostDrivenLoop::~HostDrivenLoop() = default;
void HostDrivenLoop::dispatchPending() { impl->loop->processPendingEvents(); }
} // namespace tolvane::lv2
