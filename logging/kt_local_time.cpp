#include "logging/kt_local_time.h"

#include <sys/time.h>

#include <ctime>

// Boost.DateTime's microsec_clock::local_time reads gettimeofday and converts its second with
// localtime_r. The same is done here, converting each second only once per thread: the
// conversion takes a process-wide lock in the C library and is the costliest part of a record.
LocalTime LocalTimeNow()
{
    thread_local time_t convertedSecond = -1;
    thread_local std::tm converted{};
    timeval now{};
    gettimeofday(&now, nullptr);
    if (now.tv_sec != convertedSecond) {
        localtime_r(&now.tv_sec, &converted);
        convertedSecond = now.tv_sec;
    }
    return {converted.tm_year + 1900LL, converted.tm_mon + 1LL, converted.tm_mday, converted.tm_hour,
            converted.tm_min,           converted.tm_sec,       now.tv_usec / 1000};
}
