#pragma once

#include <lv2/ui/ui.h>

// The editor as the plug-in's X11 UI, embedded in the host's window. The UI finds its plug-in
// instance through instance-access and opens the processor's own editor on it; JUCE's message loop
// runs from the host's idle calls. The editor's changes go to the host as port writes (with the
// host's touch notifications around a drag), and the host's port changes move the editor.
//
// When it opens, the UI writes the parameters' values to the ports whose host value is stale (the
// host's defaults after a state of the earlier client, or a program chosen in the editor), so the
// host shows what plays; host values it hears that the plug-in already accounts for change nothing.
#include "lv2/Lv2Ports.h"

namespace tolvane::lv2
{
// the UI of the stereo plug-in (kStereo) or of the mono one (kMono)
const LV2UI_Descriptor* uiDescriptor(const Layout& layout) noexcept;
} // namespace tolvane::lv2
