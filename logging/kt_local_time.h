#pragma once

// The local time of day as the record layouts and file stamps print it.

struct LocalTime
{
    long long year, month, day, hours, minutes, seconds, milliseconds;
};

// Now, as Boost.DateTime's local microsecond clock gives it; milliseconds truncated.
LocalTime LocalTimeNow();
