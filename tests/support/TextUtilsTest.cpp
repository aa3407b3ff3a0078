/*
 * Checks the text helpers from commonutils: wide/UTF-8 conversion, path and byte helpers, Base64,
 * editing, wildcard matching, GUID masking and quoted IP parsing. Most groups are
 * value-parameterized: each case struct holds a name, the input and the expected results, PrintTo
 * prints only the name, and INSTANTIATE_TEST_SUITE_P uses that name as the test suffix. Wide
 * overloads are checked against the narrow cases by passing them through Widen, so those tests
 * rely on Widen mapping each byte to one wchar_t. The locale test reads the process locale only
 * after a conversion has run.
 */
#include "support/commonutils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

using namespace Tesmora::Common;

namespace {

// ----- UTF-8 conversions ---------------------------------------------------------

struct Utf8Case
{
    const char* name;
    std::wstring wide;
    std::string utf8;
};

void PrintTo(const Utf8Case& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Conversion, ConvertsBothWays)
{
    // Both directions run on every case, so each pair must be an exact round trip.
    EXPECT_EQ(WideToUtf8(GetParam().wide), GetParam().utf8);
    EXPECT_EQ(Utf8ToWide(GetParam().utf8), GetParam().wide);
}

// The cases reach one to four UTF-8 bytes per code point. They also include the code points right
// beside the surrogate block and U+10FFFF, the largest one.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Conversion,
    ::testing::Values(Utf8Case{"empty", L"", ""},
                      Utf8Case{"ascii", L"Agent 12.0", "Agent 12.0"},
                      Utf8Case{"twoByte", L"caf\u00e9", "caf\xc3\xa9"},
                      Utf8Case{"threeByte", L"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
                      Utf8Case{"fourByte", L"\U0001F600!", "\xf0\x9f\x98\x80!"},
                      Utf8Case{"belowTheSurrogates", L"\uD7FF", "\xed\x9f\xbf"},
                      Utf8Case{"aboveTheSurrogates", L"\uE000", "\xee\x80\x80"},
                      Utf8Case{"largestCodePoint", L"\U0010FFFF", "\xf4\x8f\xbf\xbf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ConversionLocale, FirstConversionSwitchesTheProcessLocale)
{
    // An empty conversion is enough to trigger the side effect checked next. The whole process
    // locale, which setlocale(LC_ALL, nullptr) reads without changing it, must then equal
    // CONVERSION_LOCALE.
    EXPECT_EQ(WideToUtf8(L""), "");
    const char* locale = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(locale, nullptr);
    EXPECT_STREQ(locale, CONVERSION_LOCALE) << "is the en_US.utf8 locale generated?";
}

// Both directions report bad input with std::range_error rather than a substitute character.
TEST(Utf8ConversionLimits, TextsOutsideTheOtherEncodingThrowRangeError)
{
    // A widened byte above 0x7F is a negative wchar_t, no code point at all; surrogates
    // are UTF-16 halves, alone or in pairs.
    for (const std::wstring& bad : {std::wstring(1, static_cast<wchar_t>(0x110000)),
                                    std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)), Widen("\xe9"),
                                    std::wstring(L"\xD800"), std::wstring(L"a\xDFFF"), std::wstring(L"\xD83D\xDE00")})
        EXPECT_THROW(WideToUtf8(bad), std::range_error) << ::testing::PrintToString(bad);
    // Each element is copied into a std::string, so literals holding any byte can be listed. A bad
    // sequence after a plain letter, as in the entry starting with 'a', still throws.
    for (const std::string bad : {"\xc3\x28", "\x80", "\xe2\x82", "\xed\xa0\x80x\xff",
                                  // encoded surrogates, one and a pair
                                  "\xed\xa0\x80", "a\xed\xbf\xbf", "\xed\xa0\xbd\xed\xb8\x80",
                                  // overlong forms and values above U+10FFFF
                                  "\xc0\x80", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf",
                                  "\xf4\x90\x80\x80", "\xf5\x80\x80\x80"})
        EXPECT_THROW(Utf8ToWide(bad), std::range_error) << ::testing::PrintToString(bad);
}

TEST(Utf8ConversionLimits, ConversionStopsAtAnEmbeddedNul)
{
    // The explicit length keeps the NUL inside the string, yet the result ends before it. The
    // conversion reads only up to the first NUL, unlike Widen, which keeps every byte.
    EXPECT_EQ(WideToUtf8(std::wstring(L"a\0b", 3)), "a");
    EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), L"a");
}

// ----- Paths and bytes -----------------------------------------------------------

struct ParentPathCase
{
    const char* name;
    const wchar_t* path;
    // Number of characters of path to consider. Characters beyond it are ignored even when the
    // path goes on.
    std::size_t length;
    std::string expected;
};

void PrintTo(const ParentPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParentPath : public ::testing::TestWithParam<ParentPathCase> {};

TEST_P(ParentPath, GivesTheDirectoryPart)
{
    EXPECT_EQ(ParentPathToUtf8(GetParam().path, GetParam().length), GetParam().expected);
}

// "/var/log/x.log" cut to length 8 is "/var/log", whose parent is "/var". A trailing slash drops
// only that slash, and a top-level name gives "/". A name without a slash comes back whole. A null
// pointer, zero length or leading NUL gives an empty string, and non-ASCII results come out as
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paths, ParentPath,
    ::testing::Values(ParentPathCase{"file", L"/var/log/x.log", 14, "/var/log"},
                      ParentPathCase{"onlyTheGivenLength", L"/var/log/x.log", 8, "/var"},
                      ParentPathCase{"trailingSlash", L"/a/b/", 5, "/a/b"},
                      ParentPathCase{"rootChild", L"/a", 2, "/"},
                      ParentPathCase{"noDirectory", L"x.log", 5, "x.log"},
                      ParentPathCase{"nonAscii", L"/tmp/caf\u00e9/x", 11, "/tmp/caf\xc3\xa9"},
                      ParentPathCase{"zeroLength", L"/var/log/x.log", 0, ""},
                      ParentPathCase{"startsWithNul", L"\0/var", 5, ""},
                      ParentPathCase{"null", nullptr, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Widen, SignExtendsEveryByte)
{
    // Length 3 keeps the trailing NUL, and the size check shows Widen maps it too.
    const std::wstring wide = Widen(std::string("a\xe9\0", 3));
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0], L'a');
    // The byte 0xe9 read as a signed char is -23. Converted to uint32_t, that negative value
    // becomes 0xFFFFFFE9, so the comparison proves sign extension.
    EXPECT_EQ(static_cast<std::uint32_t>(wide[1]), 0xFFFFFFE9u);
    EXPECT_EQ(wide[2], L'\0');
}

TEST(ToHex, WritesTwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(ToHex(""), "");
    // Each byte becomes exactly two lowercase digits with a leading zero where needed, and bytes
    // above 0x7F are read as unsigned, so 0x80 gives "80".
    EXPECT_EQ(ToHex(std::string("\x00\x0f\x7f\x80\xab\xff", 6)), "000f7f80abff");
}

// ----- Base64 --------------------------------------------------------------------

// An output stream that cannot seek: tellp answers -1.
class AppendOnlyBuffer : public std::streambuf
{
public:
    // Collects every character the stream writes. No put area is ever set, so each character
    // arrives through overflow.
    std::string text;

protected:
    // Appends any real character and returns a non-EOF value so the stream reports success; EOF
    // itself is ignored. Without a seekoff override, the base class answers -1 to position
    // queries.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            text.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
};

struct Base64Case
{
    const char* name;
    std::string input;
    // When false, the input gets noskipws and blanks are encoded as data. When true, the stream's
    // default skipws applies.
    bool skipWhiteSpace;
    std::string expected;
};

void PrintTo(const Base64Case& c, std::ostream* os)
{
    *os << c.name;
}

class Base64Encoding : public ::testing::TestWithParam<Base64Case>
{
protected:
    // The stream is built per test from the current parameter. An istringstream starts with skipws
    // set, so only the false case needs a change.
    std::istringstream Input() const
    {
        std::istringstream in(GetParam().input);
        if (!GetParam().skipWhiteSpace)
            in >> std::noskipws;
        return in;
    }
};

TEST_P(Base64Encoding, WritesPaddedText)
{
    std::istringstream in = Input();
    std::ostringstream out;
    Base64EncodeStream(in, out);
    EXPECT_EQ(out.str(), GetParam().expected);
}

TEST_P(Base64Encoding, PadsOnAStreamThatCannotSeek)
{
    std::istringstream in = Input();
    AppendOnlyBuffer buffer;
    std::ostream out(&buffer);
    // Confirms that the stream really cannot report a position, so padding must not depend on a
    // position read back from it.
    ASSERT_EQ(out.tellp(), std::streampos(-1));
    Base64EncodeStream(in, out);
    EXPECT_EQ(buffer.text, GetParam().expected);
}

// One input byte gives two characters and "==", two give three and "=", and three give four with
// no padding. A fourth byte starts a new group. With skipping on, "a b" is encoded as "ab".
INSTANTIATE_TEST_SUITE_P(
    Inputs, Base64Encoding,
    ::testing::Values(Base64Case{"empty", "", false, ""},
                      Base64Case{"oneByte", "a", false, "YQ=="},
                      Base64Case{"twoBytes", "ab", false, "YWI="},
                      Base64Case{"threeBytes", "abc", false, "YWJj"},
                      Base64Case{"fourBytes", "abcd", false, "YWJjZA=="},
                      Base64Case{"binary", std::string("\xff\x00\xfe\xfb\xef", 5), false, "/wD+++8="},
                      Base64Case{"blankKept", "a b", false, "YSBi"},
                      Base64Case{"blankSkipped", "a b", true, "YWI="},
                      Base64Case{"onlyWhiteSpaceSkipped", " \t\n", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- Editing -------------------------------------------------------------------

TEST(Quote, AddsQuotesWithoutEscaping)
{
    EXPECT_EQ(Quote(""), "\"\"");
    // Inner quotes stay unescaped, and only one pair is added around the text.
    EXPECT_EQ(Quote("say \"hi\""), "\"say \"hi\"\"");
}

TEST(ReplaceFirst, ReplacesOnlyTheFirstOccurrence)
{
    EXPECT_EQ(ReplaceFirst("aXbX", "X", "Y"), "aYbX");
    EXPECT_EQ(ReplaceFirst("aXXb", "XX", ""), "ab");
    EXPECT_EQ(ReplaceFirst("ab", "X", "Y"), "ab");
    // An empty search text is found at position 0, so the replacement goes in front.
    EXPECT_EQ(ReplaceFirst("ab", "", "Z"), "Zab");
}

struct TrimCase
{
    const char* name;
    std::string text;
    std::string left;
    std::string right;
    std::string both;
};

void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.name;
}

class Trimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trimming, RemovesWhiteSpaceInPlace)
{
    const TrimCase& c = GetParam();
    // Each call starts from a fresh copy of the input, so the three results are independent.
    std::string text = c.text;
    // Comparing addresses proves LTrim edits its argument and returns that same object.
    EXPECT_EQ(&LTrim(text), &text);
    EXPECT_EQ(text, c.left);
    text = c.text;
    EXPECT_EQ(RTrim(text), c.right);
    text = c.text;
    EXPECT_EQ(Trim(text), c.both);
}

TEST_P(Trimming, WideTextTrimsTheSame)
{
    const TrimCase& c = GetParam();
    // The wide overloads get Widen's output, so high bytes arrive as negative wchar_t values and
    // must still count as non-blank.
    std::wstring text = Widen(c.text);
    EXPECT_EQ(LTrim(text), Widen(c.left));
    text = Widen(c.text);
    EXPECT_EQ(RTrim(text), Widen(c.right));
    text = Widen(c.text);
    EXPECT_EQ(&Trim(text), &text);
    EXPECT_EQ(text, Widen(c.both));
}

// Blanks are the ASCII space, tab, CR, LF, vertical tab and form feed, as the blanksOnly case
// shows. Bytes 0xA0 and 0x85 are left alone in narrow and wide text.
INSTANTIATE_TEST_SUITE_P(
    Texts, Trimming,
    ::testing::Values(TrimCase{"mixed", "  a b\t\n", "a b\t\n", "  a b", "a b"},
                      TrimCase{"blanksOnly", " \t \r\n\v\f", "", "", ""},
                      TrimCase{"empty", "", "", "", ""},
                      TrimCase{"nothingToTrim", "a", "a", "a", "a"},
                      TrimCase{"highBytesAreNoSpace", "\xa0x\x85", "\xa0x\x85", "\xa0x\x85", "\xa0x\x85"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase
{
    const char* name;
    std::string text;
    std::vector<std::string> fields;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, GivesTheFieldsBetweenDelimiters)
{
    EXPECT_EQ(Split(GetParam().text, ','), GetParam().fields);
}

TEST_P(Splitting, WideTextSplitsTheSame)
{
    std::vector<std::wstring> expected;
    for (const std::string& field : GetParam().fields)
        expected.push_back(Widen(field));
    // Each expected field is widened separately and compared with the split of the widened text.
    EXPECT_EQ(Split(Widen(GetParam().text), L','), expected);
}

// An empty field between delimiters or before the first one is kept, but a trailing delimiter adds
// no final empty field. So "," gives one empty field and an empty text gives none.
INSTANTIATE_TEST_SUITE_P(
    Texts, Splitting,
    ::testing::Values(SplitCase{"emptyField", "a,,b", {"a", "", "b"}},
                      SplitCase{"leadingDelimiter", ",a", {"", "a"}},
                      SplitCase{"trailingDelimiter", "a,", {"a"}},
                      SplitCase{"delimiterOnly", ",", {""}},
                      SplitCase{"noDelimiter", "abc", {"abc"}},
                      SplitCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EscapeRegex, EscapesEveryMetacharacterOnce)
{
    std::wstring pattern = L"\\^.$|()[]{}*+?/a-b";
    EscapeRegex(pattern);
    // The backslash, each metacharacter and the slash get exactly one backslash in front, while
    // the hyphen in "a-b" stays as it is.
    EXPECT_EQ(pattern, L"\\\\\\^\\.\\$\\|\\(\\)\\[\\]\\{\\}\\*\\+\\?\\/a-b");
}

// ----- Wildcards -----------------------------------------------------------------

struct WildcardCase
{
    const char* name;
    std::wstring text;
    std::wstring pattern;
    bool matches;
    bool matchesIgnoringCase;
};

void PrintTo(const WildcardCase& c, std::ostream* os)
{
    *os << c.name;
}

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcards, MatchTheWholeText)
{
    // The two matchers share each case, and their expectations differ only where letters differ in
    // case.
    EXPECT_EQ(WildcardMatch(GetParam().text, GetParam().pattern), GetParam().matches);
    EXPECT_EQ(WildcardMatchNoCase(GetParam().text, GetParam().pattern), GetParam().matchesIgnoringCase);
}

// The pattern must cover the whole text. Only * (any run, even empty) and ? (exactly one
// character) are special; dots, braces, brackets, anchors and backslashes match themselves. The
// manyStars cases spread eight stars over 40 letters, which gives very many ways to split the
// text, and still expect a definite answer. In the last case, the final 'B' matches 'b' only when
// case is ignored.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Wildcards,
    ::testing::Values(WildcardCase{"starSuffix", L"report.txt", L"*.txt", true, true},
                      WildcardCase{"starSuffixOtherCase", L"report.txt", L"*.TXT", false, true},
                      WildcardCase{"starIsNotAPrefixMatch", L"report.txt.bak", L"*.txt", false, false},
                      WildcardCase{"question", L"a.b", L"a?b", true, true},
                      WildcardCase{"questionNeedsOneCharacter", L"ab", L"a?b", false, false},
                      WildcardCase{"dotIsLiteral", L"axb", L"a.b", false, false},
                      WildcardCase{"dotIsLiteralWithWildcards", L"axb.", L"a.b*", false, false},
                      WildcardCase{"exact", L"ab", L"ab", true, true},
                      WildcardCase{"exactOtherCase", L"AB", L"ab", false, true},
                      WildcardCase{"starMatchesAnything", L"x", L"*", true, true},
                      WildcardCase{"starMatchesNothing", L"", L"*", true, true},
                      WildcardCase{"questionNeedsACharacter", L"", L"?", false, false},
                      WildcardCase{"bracesAreLiteral", L"a{2}x", L"a{2}*", true, true},
                      WildcardCase{"bracesAreNoRepeat", L"aax", L"a{2}*", false, false},
                      WildcardCase{"unbalancedBrace", L"a{x", L"a{*", true, true},
                      WildcardCase{"groupsAndClassesAreLiteral", L"(x)+[y]z", L"(x)+[y]?", true, true},
                      WildcardCase{"anchorsAreLiteral", L"^a|b$/c", L"^a|b$/*", true, true},
                      WildcardCase{"backslashIsLiteral", L"a\\b", L"a\\?", true, true},
                      WildcardCase{"starRetriesLater", L"abcabd", L"*abd", true, true},
                      WildcardCase{"severalStars", L"aXbYYc", L"a*b**c", true, true},
                      WildcardCase{"manyStarsNoMatch", std::wstring(40, L'a'), L"*a*a*a*a*a*a*a*a*b", false, false},
                      WildcardCase{"manyStarsMatch", std::wstring(40, L'a') + L'B', L"*a*a*a*a*a*a*a*a*b", false,
                                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- Masking and addresses -----------------------------------------------------

struct MaskCase
{
    const char* name;
    std::string text;
    std::string masked;
};

void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuidMasking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(GuidMasking, HidesAllButTheFirstEightDigits)
{
    EXPECT_EQ(MaskGuids(GetParam().text), GetParam().masked);
    EXPECT_EQ(MaskGuids(Widen(GetParam().text)), Widen(GetParam().masked));
}

// A GUID is 8-4-4-4-12 hex digits in either letter case. The first group is kept and every other
// digit becomes 'x'. Hex digits touching the GUID on either side do not stop a match, while a last
// group one digit short leaves the text untouched.
INSTANTIATE_TEST_SUITE_P(
    Texts, GuidMasking,
    ::testing::Values(
        MaskCase{"one", "id 6f1c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f6 done", "id 6f1c2e3a-xxxx-xxxx-xxxx-xxxxxxxxxxxx done"},
        MaskCase{"two",
                 "6f1c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f6,00000000-0000-0000-0000-000000000000!",
                 "6f1c2e3a-xxxx-xxxx-xxxx-xxxxxxxxxxxx,00000000-xxxx-xxxx-xxxx-xxxxxxxxxxxx!"},
        MaskCase{"upperCase", "6F1C2E3A-1B2C-4D5E-8F90-A1B2C3D4E5F6", "6F1C2E3A-xxxx-xxxx-xxxx-xxxxxxxxxxxx"},
        MaskCase{"insideLongerHexRun", "aa6f1c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f6ff",
                 "aa6f1c2e3a-xxxx-xxxx-xxxx-xxxxxxxxxxxxff"},
        MaskCase{"noUuid", "6f1c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f", "6f1c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f"},
        MaskCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseQuotedIpAddress, GivesTheAddressWithoutQuotes)
{
    // Quotes around the address are optional. A host name, a blank inside the quotes or empty
    // input gives NO_ADDRESS_TEXT, and so does an embedded NUL, which the length 11 keeps along
    // with the text after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"10.1.2.3\"", "10.1.2.3"}, {"192.168.0.1", "192.168.0.1"}, {"\"fe80::1\"", "fe80::1"},
        {"\"host.example\"", NO_ADDRESS_TEXT}, {"\"10.1.2.3 \"", NO_ADDRESS_TEXT},
        {std::string("\"10.1.2.3\0x\"", 11), NO_ADDRESS_TEXT}, {"", NO_ADDRESS_TEXT}};
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(ParseQuotedIpAddress(text), address) << ::testing::PrintToString(text);
        EXPECT_EQ(ParseQuotedIpAddress(Widen(text)), address) << ::testing::PrintToString(text);
    }
    // Checked only on wide text, since Widen cannot produce U+00E9 from one byte. A non-ASCII
    // character before the closing quote also yields NO_ADDRESS_TEXT.
    EXPECT_EQ(ParseQuotedIpAddress(L"\"10.1.2.3\u00e9\""), NO_ADDRESS_TEXT);
}

}  // namespace
