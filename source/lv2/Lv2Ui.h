#pragma once

#include <lv2/ui/ui.h>

// The editor as the plug-in's X11 UI, embedded in the host's window. The UI finds its plug-in
// instance through instance-access and opens the processor's own editor on it; JUCE's message loop
// runs from the host's idle calls. The editor's changes go to the host as port writes (with the
// host's touch notifications around a drag), and the host's port changes move the editor.
namespace tolvane::lv2
{
const LV2UI_Descriptor* uiDescriptor() noexcept;
}
