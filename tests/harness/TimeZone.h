#pragma once

// Pins the process's local time zone, so that tests can state local times exactly.

#include <cstdlib>
#include <ctime>

namespace testing_support {

inline void setTimeZone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

}  // namespace testing_support
