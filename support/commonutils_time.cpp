/*
 * Converts Unix seconds to ISO-8601 UTC text and back, converts between Unix seconds and FILETIME
 * ticks, normalizes out-of-range struct tm fields, and reports system uptime. EpochToIsoUtc checks
 * the range before it builds a boost ptime, and the "now" and digit-string variants both pass
 * through it. IsoToEpochSeconds rewrites ISO text into the shape that boost's date and duration
 * parsers read. TryIsoToEpochSeconds turns any parse exception into an empty optional. NormalizeTm
 * walks the fields from seconds upward, and most fields carry one unit into the field above.
 */
#include "support/commonutils.h"

#include "logging/kt_logger.h"

#include <sys/sysinfo.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

namespace Tesmora::Common {

namespace {

namespace gregorian = boost::gregorian;
namespace posix_time = boost::posix_time;

// Bits of the 0-based months with 31 days: January, March, May, July, August,
// October, December.
constexpr unsigned LONG_MONTHS_MASK = 0xAD5;
// struct tm counts years from 1900.
constexpr int TM_YEAR_BASE = 1900;

// Built once on first use; every epoch conversion in this file measures from it.
const posix_time::ptime& Epoch()
{
    static const posix_time::ptime epoch(gregorian::date(1970, 1, 1));
    return epoch;
}

// The seconds of the first and the last second that the date library can show
// (years 1400 to 9999). Checked before the seconds become a duration, whose tick
// count would overflow for values far outside.
bool IsShowableSecond(std::int64_t seconds)
{
    static const std::int64_t first =
        (posix_time::ptime(gregorian::date(1400, 1, 1)) - Epoch()).total_seconds();
    // The last showable second is the one just before the midnight that ends the year 9999.
    static const std::int64_t last =
        (posix_time::ptime(gregorian::date(9999, 12, 31), posix_time::hours(24)) - Epoch()).total_seconds() - 1;
    return seconds >= first && seconds <= last;
}

bool IsDecimalDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ReplaceFirstChar(std::string& text, char from, char to)
{
    const std::size_t position = text.find(from);
    if (position != std::string::npos)
        text[position] = to;
}

}  // namespace

std::string LocalTimestamp()
{
    return FileTimestamp();
}

std::string EpochToIsoUtc(std::time_t seconds, int offsetSeconds)
{
    std::int64_t total = 0;
    // The offset is added in 64 bits with an overflow check, so a time_t near its limit throws
    // bad_year instead of wrapping. For example, seconds 0 with offset 3600 gives
    // 1970-01-01T01:00:00Z.
    if (__builtin_add_overflow(static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(offsetSeconds), &total)
        || !IsShowableSecond(total))
        throw gregorian::bad_year();
    return posix_time::to_iso_extended_string(Epoch() + posix_time::seconds(total)) + 'Z';
}

std::string NowIsoUtc(int offsetSeconds)
{
    return EpochToIsoUtc(std::time(nullptr), offsetSeconds);
}

std::string EpochStringToIsoUtc(const std::string& epochText)
{
    if (epochText.empty())
        return {};
    // Rejecting non-digits also rules out a leading sign or whitespace, both of which stoull would
    // accept.
    if (!IsDecimalDigits(epochText)) {
        LogMessage(boost::log::trivial::warning, __FILE__, __LINE__,
                   "Epoch string contains non-digit characters: {}", epochText);
        return {};
    }
    try {
        std::uint64_t seconds = std::stoull(epochText, nullptr, 10);
        // A text with at least MILLISECOND_EPOCH_DIGITS digits is read as milliseconds and
        // truncated to whole seconds.
        if (epochText.size() >= MILLISECOND_EPOCH_DIGITS)
            seconds /= 1000;
        return EpochToIsoUtc(static_cast<std::time_t>(seconds), 0);
    } catch (const std::exception& error) {
        LogMessage(boost::log::trivial::warning, __FILE__, __LINE__, "Failed converting [{}] to epoch time: {}",
                   epochText, error.what());
        return {};
    }
}

std::int64_t IsoToEpochSeconds(const std::string& isoText)
{
    std::string text = isoText;
    // Only the first '.' and the first 'T' are rewritten, so "YYYY-MM-DDThh:mm:ss.fffZ" becomes
    // "YYYY-MM-DD hh:mm:ss,fff". Text with no blank leaves the time part empty.
    ReplaceFirstChar(text, '.', ',');
    ReplaceFirstChar(text, 'T', ' ');
    if (!text.empty() && text.back() == 'Z')
        text.pop_back();

    const std::size_t blank = text.find(' ');
    const gregorian::date day = gregorian::from_simple_string(text.substr(0, blank));
    const std::string timePart = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    const posix_time::time_duration time = posix_time::duration_from_string(timePart);
    // Integer division truncates toward zero, so a time before the epoch that has a fraction
    // rounds toward the epoch.
    return (posix_time::ptime(day, time) - Epoch()).total_microseconds() / 1000000;
}

std::optional<std::int64_t> TryIsoToEpochSeconds(const std::string& isoText)
{
    try {
        return IsoToEpochSeconds(isoText);
    } catch (...) {
        return std::nullopt;
    }
}

std::uint64_t UnixTimeToFileTime(std::uint64_t seconds)
{
    return seconds * FILETIME_TICKS_PER_SECOND + FILETIME_EPOCH_OFFSET;
}

std::int64_t FileTimeToUnixTime(std::uint64_t fileTime)
{
    // Dividing first drops any sub-second ticks.
    return static_cast<std::int64_t>(fileTime / FILETIME_TICKS_PER_SECOND) - FILETIME_EPOCH_SECONDS;
}

std::tm* LocalTime(const std::time_t* when, std::tm* result)
{
    return localtime_r(when, result);
}

short DaysInMonth(short month, int year)
{
    // Months are 0-based. For February (month 1), bit 1 of the mask is clear and 1 is not in the
    // 30-day list, so the leap rule decides. A month outside 0..11 also falls through to the leap
    // rule.
    if (month >= 0 && month <= 11 && ((LONG_MONTHS_MASK >> month) & 1U) != 0)
        return 31;
    if (month == 3 || month == 5 || month == 8 || month == 10)
        return 30;
    return IsLeapYear(year) ? 29 : 28;
}

bool IsLeapYear(int year)
{
    // For example, 1900 is not a leap year but 2000 is.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool NormalizeField(int& value, int minimum, int maximum, int& overflow)
{
    // Above the range, the excess beyond maximum+1 becomes the value and a single carry is
    // signalled. Below the range, or when maximum < minimum, the value resets to minimum without a
    // carry. For example, 61 in 0..60 becomes 0 and carries.
    if (value > maximum && value > minimum) {
        overflow = value - maximum - 1;
        value = minimum + overflow;
        return true;
    }
    if (value > maximum || value < minimum)
        value = minimum;
    return false;
}

std::tm NormalizeTm(std::tm& time)
{
    int overflow = 0;
    if (NormalizeField(time.tm_sec, 0, 60, overflow))
        ++time.tm_min;
    if (NormalizeField(time.tm_min, 0, 59, overflow))
        ++time.tm_hour;
    if (NormalizeField(time.tm_hour, 0, 23, overflow))
        ++time.tm_mday;
    // The calendar rules need the calendar year, not tm_year's count from 1900.
    const short daysInMonth = DaysInMonth(static_cast<short>(time.tm_mon), time.tm_year + TM_YEAR_BASE);
    if (NormalizeField(time.tm_mday, 1, daysInMonth, overflow))
        ++time.tm_mon;
    // The weekday wraps but never carries.
    NormalizeField(time.tm_wday, 0, 6, overflow);
    const bool yearCarried = NormalizeField(time.tm_mon, 0, 11, overflow);
    if (yearCarried)
        ++time.tm_year;
    const int daysInYear = IsLeapYear(time.tm_year + TM_YEAR_BASE) ? 366 : 365;
    // A carry out of tm_yday adds a year only when the month has not already added one.
    if (NormalizeField(time.tm_yday, 0, daysInYear, overflow) && !yearCarried)
        ++time.tm_year;
    return time;
}

long GetUptimeSeconds()
{
    struct sysinfo info {};
    // A failed call reports an uptime of 0, which IsRecentlyBooted counts as recent.
    if (sysinfo(&info) != 0) {
        LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Could not acquire uptime");
        return 0;
    }
    LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Time since booted: {} sec.", info.uptime);
    return info.uptime;
}

bool IsRecentlyBooted()
{
    const long uptime = GetUptimeSeconds();
    LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Time since booted: {} sec.", uptime);
    // The bound is inclusive: an uptime equal to RECENT_BOOT_SECONDS counts as recent.
    return uptime <= RECENT_BOOT_SECONDS;
}

}  // namespace Tesmora::Common
