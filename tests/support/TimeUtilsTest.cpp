/*
 * Exercises the time helpers: epoch seconds to and from ISO 8601 UTC text, epoch strings in
 * seconds or milliseconds, FILETIME ticks, month lengths, std::tm normalization, local timestamps
 * and uptime logging. Tests that check log output derive from logging_test::LoggerTest, call
 * init() before the code under test, and compare captured lines as a severity letter plus text.
 * The local-time test relies on the zone being pinned during static initialization, before any
 * test runs.
 */
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include "TimeZone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>

using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// Bounds of the showable range, 1400 to 9999. One second outside either bound throws, as the limit
// tests check.
constexpr std::time_t kFirstSecondOf1400 = -17987443200;
constexpr std::time_t kLastSecondOf9999 = 253402300799;

// ----- Epoch seconds and ISO texts -----------------------------------------------

struct EpochCase
{
    const char* name;
    std::time_t seconds;
    int offset;
    std::string iso;
};

void PrintTo(const EpochCase& c, std::ostream* os)
{
    *os << c.name;
}

class EpochToIso : public ::testing::TestWithParam<EpochCase> {};

TEST_P(EpochToIso, WritesUtcIsoText)
{
    // The offset is added to the seconds before formatting, so 1772813132 with 3600 is shown one
    // hour later.
    EXPECT_EQ(EpochToIsoUtc(GetParam().seconds, GetParam().offset), GetParam().iso);
}

TEST_P(EpochToIso, ReadsBackToTheSameSecond)
{
    // Reading the text back gives the shifted second, so 0 with offset -1 reads as -1.
    EXPECT_EQ(IsoToEpochSeconds(GetParam().iso), GetParam().seconds + GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, EpochToIso,
    ::testing::Values(EpochCase{"epoch", 0, 0, "1970-01-01T00:00:00Z"},
                      EpochCase{"recent", 1772813132, 0, "2026-03-06T16:05:32Z"},
                      EpochCase{"positiveOffset", 1772813132, 3600, "2026-03-06T17:05:32Z"},
                      EpochCase{"negativeOffset", 0, -1, "1969-12-31T23:59:59Z"},
                      EpochCase{"leapDay", 951782400, 0, "2000-02-29T00:00:00Z"},
                      EpochCase{"firstShowable", kFirstSecondOf1400, 0, "1400-01-01T00:00:00Z"},
                      EpochCase{"lastShowable", kLastSecondOf9999, 0, "9999-12-31T23:59:59Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EpochToIsoLimits, SecondsOutsideTheCalendarThrowOutOfRange)
{
    constexpr std::time_t most = std::numeric_limits<std::time_t>::max();
    constexpr std::time_t least = std::numeric_limits<std::time_t>::min();
    EXPECT_THROW(EpochToIsoUtc(kFirstSecondOf1400 - 1, 0), std::out_of_range);
    EXPECT_THROW(EpochToIsoUtc(kLastSecondOf9999, 1), std::out_of_range);
    // Adding 1 to the largest time_t, or -1 to the smallest, would overflow, yet the expected
    // result is out_of_range rather than a wrapped value.
    EXPECT_THROW(EpochToIsoUtc(most, 1), std::out_of_range);
    EXPECT_THROW(EpochToIsoUtc(least, -1), std::out_of_range);
    // most / 1000 needs no addition at all, yet it lies far past 253402300799.
    EXPECT_THROW(EpochToIsoUtc(most / 1000, 0), std::out_of_range);
}

TEST(NowIsoUtc, IsTheCurrentSecondPlusTheOffset)
{
    // Bracketing both calls between two std::time readings allows for a second boundary in
    // between, and both bounds are inclusive.
    const std::time_t before = std::time(nullptr);
    const std::string now = NowIsoUtc(0);
    const std::string inAnHour = NowIsoUtc(3600);
    const std::time_t after = std::time(nullptr);

    EXPECT_THAT(now, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    EXPECT_GE(IsoToEpochSeconds(now), before);
    EXPECT_LE(IsoToEpochSeconds(now), after);
    EXPECT_GE(IsoToEpochSeconds(inAnHour), before + 3600);
    EXPECT_LE(IsoToEpochSeconds(inAnHour), after + 3600);
}

struct IsoCase
{
    const char* name;
    std::string iso;
    std::int64_t seconds;
};

void PrintTo(const IsoCase& c, std::ostream* os)
{
    *os << c.name;
}

class IsoToEpoch : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoToEpoch, ReadsSecondsCuttingFractionsTowardZero)
{
    EXPECT_EQ(IsoToEpochSeconds(GetParam().iso), GetParam().seconds);
    EXPECT_EQ(TryIsoToEpochSeconds(GetParam().iso), GetParam().seconds);
}

// Fractions are cut toward zero, not floored: 0.5 s before the epoch reads as 0 and 1.5 s before
// it as -1. A blank in place of T and a missing Z are still read as UTC.
INSTANTIATE_TEST_SUITE_P(
    Texts, IsoToEpoch,
    ::testing::Values(IsoCase{"utc", "2026-03-06T16:05:32Z", 1772813132},
                      IsoCase{"milliseconds", "2026-03-06T16:05:32.999Z", 1772813132},
                      IsoCase{"blankAndNoZone", "2026-03-06 16:05:32", 1772813132},
                      IsoCase{"epoch", "1970-01-01T00:00:00Z", 0},
                      IsoCase{"halfSecondBeforeEpoch", "1969-12-31T23:59:59.5Z", 0},
                      IsoCase{"beforeEpoch", "1969-12-31T23:59:58.5Z", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsoToEpochErrors, UnreadableTextsThrowOrGiveNothing)
{
    // A date without a time, month 13 and a non-numeric time are all rejected. The throwing reader
    // may use any exception type, and the Try form returns nullopt.
    for (const std::string text : {"1970-01-01", "no date", "", "2026-13-01T00:00:00Z", "2026-03-06Tnoon"}) {
        EXPECT_ANY_THROW(IsoToEpochSeconds(text)) << text;
        EXPECT_EQ(TryIsoToEpochSeconds(text), std::nullopt) << text;
    }
}

// ----- Epoch texts ---------------------------------------------------------------

struct EpochTextCase
{
    const char* name;
    std::string text;
    std::string iso;
    std::vector<std::string> messages;  // logged: severity letter and text
};

void PrintTo(const EpochTextCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds parameters to a fixture that already derives from the logger test class.
class EpochText : public logging_test::LoggerTest, public ::testing::WithParamInterface<EpochTextCase> {};

TEST_P(EpochText, ConvertsSecondsOrMillisecondsAndWarnsAboutBadTexts)
{
    // init() must run before the conversion so that its warnings are captured.
    init();
    EXPECT_EQ(EpochStringToIsoUtc(GetParam().text), GetParam().iso);
    EXPECT_EQ(logging_test::severityAndText(loggedLines()), GetParam().messages);
}

// Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit value, so the digit parse
// itself fails.
const std::string kTwentyNines(20, '9');

// A 13-digit text is read as milliseconds and divided by 1000 with the remainder dropped, while a
// 12-digit text is taken as seconds. Empty input gives an empty result and no warning; other bad
// input gives an empty result and one warning. 18446744073709551615 parses, but even as
// milliseconds it is about 1.8e16 seconds, past the last showable year.
INSTANTIATE_TEST_SUITE_P(
    Texts, EpochText,
    ::testing::Values(
        EpochTextCase{"seconds", "1772813132", "2026-03-06T16:05:32Z", {}},
        EpochTextCase{"milliseconds", "1772813132000", "2026-03-06T16:05:32Z", {}},
        EpochTextCase{"millisecondsRoundedDown", "1772813132999", "2026-03-06T16:05:32Z", {}},
        EpochTextCase{"twelveDigitsAreSeconds", "177281313200", "7587-10-28T01:13:20Z", {}},
        EpochTextCase{"empty", "", "", {}},
        EpochTextCase{"letter", "12a", "", {"W Epoch string contains non-digit characters: 12a"}},
        EpochTextCase{"sign", "-5", "", {"W Epoch string contains non-digit characters: -5"}},
        EpochTextCase{"beyond64Bits", kTwentyNines, "",
                      {"W Failed converting [" + kTwentyNines + "] to epoch time: stoull"}},
        EpochTextCase{"beyondTheCalendar", "18446744073709551615", "",
                      {"W Failed converting [18446744073709551615] to epoch time: Year is out of valid range: "
                       "1400..9999"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- FILETIME ------------------------------------------------------------------

TEST(FileTime, ConvertsBetweenUnixSecondsAndTicksSince1601)
{
    // 116444736000000000 ticks match 11644473600 seconds, which fixes the scale at 10,000,000
    // ticks per second.
    EXPECT_EQ(UnixTimeToFileTime(0), 116444736000000000u);
    EXPECT_EQ(FileTimeToUnixTime(116444736000000000u), 0);
    EXPECT_EQ(FileTimeToUnixTime(0), -11644473600);
    EXPECT_EQ(FileTimeToUnixTime(UnixTimeToFileTime(1772813132)), 1772813132);
    // Ticks within a second are cut off.
    EXPECT_EQ(FileTimeToUnixTime(UnixTimeToFileTime(1772813132) + FILETIME_TICKS_PER_SECOND - 1), 1772813132);
}

// ----- Calendar ------------------------------------------------------------------

TEST(Calendar, MonthLengthsFollowTheGregorianRules)
{
    // The month is zero-based: 0 is January, 1 is February and 11 is December.
    struct Case { short month; int year; short days; };
    // The out-of-range months 12 and -1 give February's length for their year in these cases.
    for (const Case c : {Case{1, 2024, 29}, Case{1, 2023, 28}, Case{1, 2000, 29}, Case{1, 1900, 28},
                         Case{0, 2023, 31}, Case{3, 2023, 30}, Case{6, 2023, 31}, Case{7, 2023, 31},
                         Case{10, 2023, 30}, Case{11, 2023, 31}, Case{12, 2024, 29}, Case{-1, 2023, 28}})
        EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << "month " << c.month << " of " << c.year;

    // Leap years are divisible by 4, except centuries not divisible by 400, so 1900 and 2100 are
    // not leap years.
    for (const int year : {2024, 2000, 2400, 1600})
        EXPECT_TRUE(IsLeapYear(year)) << year;
    for (const int year : {2023, 1900, 2100, 1})
        EXPECT_FALSE(IsLeapYear(year)) << year;
}

// Takes a calendar year and a 1-based month and stores them as std::tm's years since 1900 and
// 0-based month. Weekday and year day are stored as given.
std::tm MakeTm(int year, int month, int day, int hour, int minute, int second, int weekday = 0, int yearDay = 0)
{
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    time.tm_wday = weekday;
    time.tm_yday = yearDay;
    return time;
}

struct NormalizeCase
{
    const char* name;
    std::tm input;
    std::tm expected;
};

void PrintTo(const NormalizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// std::tm has no equality operator, so its fields are rendered into one text. That text serves
// both for the comparison and for a readable failure message.
std::string Fields(const std::tm& t)
{
    char text[96];
    std::snprintf(text, sizeof text, "year %d mon %d mday %d %02d:%02d:%02d wday %d yday %d", t.tm_year, t.tm_mon,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday);
    return text;
}

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, CarriesIntoTheNextLargerField)
{
    std::tm time = GetParam().input;
    // NormalizeTm edits its argument and also returns a copy, and both must hold the expected
    // fields.
    const std::tm copy = NormalizeTm(time);
    EXPECT_EQ(Fields(time), Fields(GetParam().expected));
    EXPECT_EQ(Fields(copy), Fields(GetParam().expected));
}

// Seconds range from 0 to 60, so a leap second of 60 stays. 61 wraps to 0, and the carry ripples
// through minute 60, hour 24 and the day past December's end into the next year. Negative fields
// rise to their minimum with no borrow. Weekday 7 wraps to 0 alone, and year day 366 wraps to 0
// and adds one year.
INSTANTIATE_TEST_SUITE_P(
    Times, Normalize,
    ::testing::Values(
        NormalizeCase{"leapSecondKept", MakeTm(2016, 12, 31, 23, 59, 60), MakeTm(2016, 12, 31, 23, 59, 60)},
        NormalizeCase{"intoNextYear", MakeTm(2023, 12, 31, 23, 59, 61), MakeTm(2024, 1, 1, 0, 0, 0)},
        NormalizeCase{"intoMarch", MakeTm(2023, 2, 28, 24, 0, 0), MakeTm(2023, 3, 1, 0, 0, 0)},
        NormalizeCase{"intoLeapDay", MakeTm(2024, 2, 28, 24, 0, 0), MakeTm(2024, 2, 29, 0, 0, 0)},
        NormalizeCase{"leapDayOf2000Kept", MakeTm(2000, 2, 29, 12, 0, 0), MakeTm(2000, 2, 29, 12, 0, 0)},
        NormalizeCase{"pastLeapDayOf2000", MakeTm(2000, 2, 29, 24, 0, 0), MakeTm(2000, 3, 1, 0, 0, 0)},
        NormalizeCase{"noLeapDayIn1900", MakeTm(1900, 2, 29, 0, 0, 0), MakeTm(1900, 3, 1, 0, 0, 0)},
        NormalizeCase{"negativeClampsWithoutBorrow", MakeTm(2023, 5, 10, 10, -5, 0), MakeTm(2023, 5, 10, 10, 0, 0)},
        NormalizeCase{"weekdayWraps", MakeTm(2023, 5, 10, 0, 0, 0, 7), MakeTm(2023, 5, 10, 0, 0, 0, 0)},
        NormalizeCase{"yearDayCarries", MakeTm(2023, 5, 10, 0, 0, 0, 0, 366), MakeTm(2024, 5, 10, 0, 0, 0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizeField, WrapsOnceAndNeverBorrows)
{
    struct Case { int value, minimum, maximum; bool carried; int wrapped; int overflow; };
    // Each case starts overflow at -7, so an unchanged -7 means no carry. Above the maximum the
    // value drops by the range size once, so 61 in 0..59 gives 1 and 130 gives 70. Below the
    // minimum it is raised without carrying: -1 becomes 0, and 0 in 1..31 becomes 1.
    for (const Case c : {Case{61, 0, 59, true, 1, 1}, Case{59, 0, 59, false, 59, -7}, Case{130, 0, 59, true, 70, 70},
                         Case{-1, 0, 59, false, 0, -7}, Case{0, 1, 31, false, 1, -7}, Case{5, 3, 2, true, 5, 2}}) {
        int value = c.value;
        int overflow = -7;
        EXPECT_EQ(NormalizeField(value, c.minimum, c.maximum, overflow), c.carried) << c.value;
        EXPECT_EQ(value, c.wrapped) << c.value;
        EXPECT_EQ(overflow, c.overflow) << c.value;
    }
}

// ----- Local time ----------------------------------------------------------------

// 5 h 30 min east of UTC, pinned before anything reads the local time (the log's clock
// converts each second only once per thread).
const bool kTimeZonePinned = (testing_support::setTimeZone("XYZ-05:30"), true);

TEST(LocalTimestamp, IsTheLocalTimeToTheMillisecond)
{
    // Asserting the flag confirms the zone was set during static initialization.
    ASSERT_TRUE(kTimeZonePinned);
    const std::time_t before = std::time(nullptr);
    const std::string stamp = LocalTimestamp();
    const std::time_t after = std::time(nullptr);

    ASSERT_THAT(stamp, MatchesRegex("[0-9]{8}T[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.[0-9]{3}"));
    std::tm fields{};
    // Only the six date and time fields are read, and the milliseconds are ignored, which the
    // whole-second bounds below allow.
    ASSERT_EQ(std::sscanf(stamp.c_str(), "%4d%2d%2dT%2d.%2d.%2d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                          &fields.tm_hour, &fields.tm_min, &fields.tm_sec),
              6);
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    // timegm reads the local fields as if they were UTC. Subtracting 5*3600 + 30*60 = 19800
    // seconds undoes the pinned zone, so a shown 10:30 becomes 05:00 UTC.
    const std::time_t shown = timegm(&fields) - (5 * 3600 + 30 * 60);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
}

// ----- Uptime --------------------------------------------------------------------

class Uptime : public logging_test::LoggerTest {};

TEST_F(Uptime, IsLoggedByBothCalls)
{
    init();
    // A single IsRecentlyBooted call is expected to log the uptime line twice with the same
    // number.
    const bool recent = IsRecentlyBooted();
    const std::vector<std::string> messages = logging_test::severityAndText(loggedLines());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_THAT(messages[0], MatchesRegex("I Time since booted: [0-9]+ sec\\."));
    EXPECT_EQ(messages[1], messages[0]);
    // The number after ": " is the uptime in seconds. The result must be true exactly when that
    // number is at most RECENT_BOOT_SECONDS.
    const long uptime = std::stol(messages[0].substr(messages[0].find(": ") + 2));
    EXPECT_EQ(recent, uptime <= RECENT_BOOT_SECONDS);
}

}  // namespace
