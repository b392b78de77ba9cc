#pragma once

#include <memory>

// JUCE's message loop inside a host. While plug-in instances live and no editor is open it runs on a
// thread of its own (timers, the parameters' asynchronous updates); while an editor UI is open the
// host's UI thread runs it from its idle calls, as the thread the editor belongs to.
namespace tolvane::lv2
{
class SharedMessageThread
{
public:
    SharedMessageThread();
    ~SharedMessageThread();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

class HostDrivenLoop
{
public:
    HostDrivenLoop(); // makes the calling thread the message thread
    ~HostDrivenLoop();
    void dispatchPending();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace tolvane::lv2
