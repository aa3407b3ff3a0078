#pragma once

// A host's key/value store held in memory, for the tests of the distress signals.

#include "support/monitoring/distressstorage.h"

#include <map>
#include <mutex>
#include <string>

namespace distress_test {

class MemoryStorage : public Tesmora::Common::DistressStorage
{
public:
    bool Set(const std::string& key, const std::string& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries[key] = value;
        return true;
    }

    bool Get(const std::string& key, std::string& value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry = entries.find(key);
        if (entry == entries.end())
            return false;
        value = entry->second;
        return true;
    }

    // Read and seeded by the tests directly, while no check runs.
    std::map<std::string, std::string> entries;

private:
    std::mutex mutex;
};

}  // namespace distress_test
