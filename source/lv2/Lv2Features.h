#pragma once

#include <cstring>

#include <lv2/core/lv2.h>

namespace tolvane::lv2
{
// The data of the feature a host passed under `uri`, or nullptr when it passed none.
inline const void* featureData(const LV2_Feature* const* features, const char* uri)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}
} // namespace tolvane::lv2
