#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace bassdi
{
// One table per key, built the first time it is asked for and kept for the life of the process, so
// the pointer stays valid and every stage of every instance shares it. The table says which key it
// was built for (isFor). Not for the audio thread: it locks and may allocate.
template <typename Table, typename... Key>
const Table* sharedTable(const Key&... key)
{
    static std::mutex m;
    static std::vector<std::unique_ptr<Table>> cache;

    const std::lock_guard<std::mutex> lock(m);
    for (const auto& table : cache)
        if (table->isFor(key...))
            return table.get();
    cache.push_back(std::make_unique<Table>(key...));
    return cache.back().get();
}
} // namespace bassdi
