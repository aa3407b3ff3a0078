#pragma once

// The host's key/value store, in which the distress signals keep their send times and
// counters and the run-once functions their flags. A host derives its own store; the
// library holds a pointer to it and never owns it. Calls may come from any thread that
// reports, so a host's store must be safe for concurrent calls.

#include <string>

namespace Tesmora::Common {

class DistressStorage
{
public:
    virtual ~DistressStorage() = default;

    // Stores `value` under `key`; true when stored. The base stores nothing.
    virtual bool Set(const std::string& key, const std::string& value)
    {
        static_cast<void>(key);
        static_cast<void>(value);
        return false;
    }

    // True, with `value` filled, when `key` holds a value. The base holds none.
    virtual bool Get(const std::string& key, std::string& value)
    {
        static_cast<void>(key);
        static_cast<void>(value);
        return false;
    }
};

}  // namespace Tesmora::Common
