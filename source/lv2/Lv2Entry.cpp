// The two entry points a host looks up in the LV2 binary: the plug-ins (the stereo box, then the mono
// one) and their editor UIs.

#include <lv2/core/lv2.h>

#include "lv2/Lv2Plugin.h"
#include "lv2/Lv2Ui.h"

extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    const auto& layouts = tolvane::lv2::kLayouts;
    return index < layouts.size() ? tolvane::lv2::Lv2Plugin::descriptor(*layouts[index]) : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    const auto& layouts = tolvane::lv2::kLayouts;
    return index < layouts.size() ? tolvane::lv2::uiDescriptor(*layouts[index]) : nullptr;
}
}
