/*
 * Checks the chat's text and time helpers: the shape of the wire timestamp and that it is now, how
 * an ISO time is read as UTC and shown in the local zone, the current display time, and how plain
 * text becomes HTML with links. Tests that depend on the zone set the process zone with
 * setTimeZone before each call, because every test shares it.
 */
#include "chat/Utils.h"

#include "TimeZone.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::setTimeZone;

TEST(WireTimestamp, HasSixFractionDigitsAndIsNow)
{
    const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$)"));
    // A thousand stamps are checked, so that instants whose fraction has leading zeros are also
    // covered.
    for (int i = 0; i < 1000; ++i) {
        const QString stamp = currentIsoTimestamp();
        ASSERT_TRUE(shape.match(stamp).hasMatch()) << stamp.toStdString();
    }
    // The first 19 characters are the date and seconds, e.g. "2024-05-01T13:04:05"; with "Z" added
    // this is a UTC time to compare with now, allowing one second for a tick between the calls.
    const QDateTime parsed = QDateTime::fromString(currentIsoTimestamp().left(19) + "Z", Qt::ISODate);
    EXPECT_LE(std::llabs(parsed.secsTo(QDateTime::currentDateTimeUtc())), 1);
}

struct DisplayTimeCase
{
    const char* name;
    const char* timeZone;
    QString iso;
    QString expected;
};

void PrintTo(const DisplayTimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class IsoToDisplayTime : public ::testing::TestWithParam<DisplayTimeCase> {};

TEST_P(IsoToDisplayTime, ReadsTheTimeAsUtcAndShowsLocalTime)
{
    // The zone is set for each case because the process zone is shared by all tests.
    setTimeZone(GetParam().timeZone);
    EXPECT_EQ(isoToDisplayTime(GetParam().iso).toStdString(), GetParam().expected.toStdString());
}

// POSIX "IST-5:30" is 5:30 ahead of UTC, so 13:04 UTC shows as 06:34 PM; an offset in the text
// changes nothing; microseconds are accepted; text that is not a date, and empty text, give an
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Texts, IsoToDisplayTime,
    ::testing::Values(
        DisplayTimeCase{"Zulu", "UTC", "2024-05-01T13:04:05.123Z", "01:04 PM"},
        DisplayTimeCase{"OffsetIsIgnored", "UTC", "2024-05-01T13:04:05.123+02:00", "01:04 PM"},
        DisplayTimeCase{"NoZone", "UTC", "2024-05-01T13:04:05", "01:04 PM"},
        DisplayTimeCase{"MicrosecondWireTime", "UTC", "2024-05-01T13:04:05.123456Z", "01:04 PM"},
        DisplayTimeCase{"Morning", "UTC", "2024-05-01T00:30:00.000Z", "12:30 AM"},
        DisplayTimeCase{"LocalZone", "IST-5:30", "2024-05-01T13:04:05.123Z", "06:34 PM"},
        DisplayTimeCase{"LocalZoneWithOffsetText", "IST-5:30", "2024-05-01T13:04:05.123+02:00", "06:34 PM"},
        DisplayTimeCase{"NotADateTime", "UTC", "yesterday", ""},
        DisplayTimeCase{"Empty", "UTC", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayTime, IsTheLocalTimeOfNow)
{
    setTimeZone("IST-5:30");
    // The display format is a 12-hour clock with two-digit hours and AM or PM, as "hh:mm AP"
    // gives.
    EXPECT_EQ(currentDisplayTime(), QDateTime::currentDateTime().toString("hh:mm AP"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d (AM|PM)$").match(currentDisplayTime()).hasMatch());
}

struct LinkCase
{
    const char* name;
    QString text;
    QString expected;
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkifyUrls : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkifyUrls, MakesLinks)
{
    EXPECT_EQ(linkifyUrls(GetParam().text).toStdString(), GetParam().expected.toStdString());
}

// U+00A0, the no-break space that the converted text uses for blanks.
const QString kNbsp = QString(QChar(0x00A0));

// An address ends at ASCII white space only. The converted text has none before the
// closing "</p>" or a "<br>", and blanks become no-break spaces, so a link runs on to
// the next line feed or the end of the converted text.
INSTANTIATE_TEST_SUITE_P(
    Texts, LinkifyUrls,
    ::testing::Values(
        LinkCase{"NoAddress", "a < b", "<p>a" + kNbsp + "&lt;" + kNbsp + "b</p>"},
        LinkCase{"Address", "https://example.com/x?a=1",
                 "<p><a href=\"https://example.com/x?a=1</p>\">https://example.com/x?a=1</p></a>"},
        LinkCase{"TwoLines", "http://a.example\nhttp://b.example",
                 "<p><a href=\"http://a.example<br>\">http://a.example<br></a>\n"
                 "<a href=\"http://b.example</p>\">http://b.example</p></a>"},
        LinkCase{"BlankAfterAddress", "see http://a.example now",
                 "<p>see" + kNbsp + "<a href=\"http://a.example" + kNbsp + "now</p>\">http://a.example" +
                     kNbsp + "now</p></a>"},
        LinkCase{"QuoteCannotLeaveTheAttribute", "http://a.example/\"onmouseover=\"x",
                 "<p><a href=\"http://a.example/&quot;onmouseover=&quot;x</p>\">"
                 "http://a.example/\"onmouseover=\"x</p></a>"},
        LinkCase{"MarkupInAddressIsEscaped", "http://a.example/<b>",
                 "<p><a href=\"http://a.example/&lt;b&gt;</p>\">http://a.example/&lt;b&gt;</p></a>"},
        LinkCase{"PlaceholderTextStays", "x\nhttp://a.example/%1%2\ny",
                 "<p>x<br>\n<a href=\"http://a.example/%1%2<br>\">http://a.example/%1%2<br></a>\ny</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkifyUrls, OnlyConvertsTextWithoutAddresses)
{
    const QString text = QStringLiteral("ftp://old.example and www.example.com\n\tend");
    EXPECT_EQ(linkifyUrls(text), Qt::convertFromPlainText(text, Qt::WhiteSpacePre));
}

}  // namespace
