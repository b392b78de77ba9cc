#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <lv2/urid/urid.h>

// A host's urid:map and urid:unmap over one table: URIs numbered from 1 in the order first asked for.
struct UridTable
{
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map(const char* uri)
    {
        if (auto it = ids.find(uri); it != ids.end())
            return it->second;
        uris.emplace_back(uri);
        return ids[uri] = static_cast<LV2_URID>(uris.size());
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*>(h)->map(uri); }
    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*>(h)->unmap(id); }
};
