#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

// Tests that put real windows on the desktop (under Xvfb in CI).
namespace desktop
{

inline bool available()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

/** Outside a JUCEApplication nobody installs JUCE's lenient X error handler, and Xlib's default one ends the
    process on harmless errors (a window property set without a window manager). Ignore them, as JUCE does. */
inline void ignoreHarmlessXErrors()
{
#if JUCE_LINUX || JUCE_BSD
    static const bool installed = [] {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY)) // the library JUCE itself loads; never closed
            if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                set ([] (void*, void*) { return 0; });
                return true;
            }

        return false;
    }();
    (void) installed;
#endif
}

} // namespace desktop
