#include "logging/kt_local_time.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

LocalTime LocalTimeNow()
{
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
    const boost::gregorian::date date = now.date();
    const boost::posix_time::time_duration time = now.time_of_day();
    return {date.year(),    date.month(),   date.day(), time.hours(), time.minutes(), time.seconds(),
            time.fractional_seconds() / 1000};
}
