// The texts the log call builds: location prefix, base names, error codes and the message cap.
#include "logging/kt_logger.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PathCase
{
    const char* name;
    std::string path;
    unsigned line;
    std::string location;  // shown in the prefix, from BaseNameView
    std::string fileLine;  // AgentLogger::FormatFileLine
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// " [", the location right-aligned in 30 columns, "] ".
std::string rightAligned(const std::string& location)
{
    return " [" + std::string(30 - location.size(), ' ') + location + "] ";
}

class LocationText : public ::testing::TestWithParam<PathCase> {};

TEST_P(LocationText, PrefixAndFileLine)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(AgentLogger::FormatLocationPrefix(c.path, c.line), rightAligned(c.location));
    EXPECT_EQ(AgentLogger::FormatFileLine(c.path, c.line), c.fileLine);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LocationText,
    ::testing::Values(PathCase{"NoSeparator", "main.cpp", 7, "main.cpp:7", "main.cpp:7"},
                      PathCase{"EmptyPath", "", 7, ":7", ":7"},
                      PathCase{"LineZero", "a/b.cpp", 0, "b.cpp:0", "b.cpp:0"},
                      PathCase{"SlashLast", "c:\\x\\y/z.cpp", 5, "z.cpp:5", "y/z.cpp:5"},
                      PathCase{"SlashesOnly", "/src/chat/z.cpp", 5, "z.cpp:5", "z.cpp:5"},
                      PathCase{"BackslashLast", "a/y\\z.cpp", 5, "y\\z.cpp:5", "z.cpp:5"},
                      PathCase{"BackslashesOnly", "c:\\src\\w.cpp", 5, "w.cpp:5", "w.cpp:5"},
                      PathCase{"EndsInSlash", "a\\b/", 9, ":9", "b/:9"},
                      PathCase{"EndsInBackslash", "a/b\\", 9, "b\\:9", "b\\:9"},
                      PathCase{"EndsInOnlySeparator", "src/", 9, ":9", "src/:9"}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(LocationPrefix, ThirtyBytesFillTheFieldAndLongerAreShownWhole)
{
    const std::string name26 = "abcdefghijklmnopqrstuv.cpp";
    EXPECT_EQ(AgentLogger::FormatLocationPrefix("/src/chat/ChatWindow.cpp", 123),
              " [            ChatWindow.cpp:123] ");
    EXPECT_EQ(AgentLogger::FormatLocationPrefix("src/" + name26, 123), " [" + name26 + ":123] ");
    EXPECT_EQ(AgentLogger::FormatLocationPrefix("src/" + name26, 1234), " [" + name26 + ":1234] ");
    // fmt pads by display width: each "\u00e9" takes two bytes but one column.
    EXPECT_EQ(AgentLogger::FormatLocationPrefix("src/\u00e9t\u00e9.cpp", 5), " [" + std::string(21, ' ') + "\u00e9t\u00e9.cpp:5] ");
    const std::string longName(200, 'n');
    EXPECT_EQ(AgentLogger::FormatLocationPrefix(longName, 1), " [" + longName + ":1] ");
}

TEST(BaseNameView, ViewsIntoTheGivenText)
{
    const std::string path = "/a/b/file.cpp";
    const std::string_view name = BaseNameView(path);
    EXPECT_EQ(name, "file.cpp");
    EXPECT_EQ(name.data(), path.data() + 5);
}

TEST(TailAfterLast, PartAfterTheLastSeparator)
{
    EXPECT_EQ(TailAfterLast("a.b.c", '.'), "c");
    EXPECT_EQ(TailAfterLast("abc", '.'), "");
    EXPECT_EQ(TailAfterLast("abc.", '.'), "");
    EXPECT_EQ(TailAfterLast("", '.'), "");
}

TEST(FormatErrorCode, EmptyForZeroElseTheCode)
{
    EXPECT_EQ(FormatErrorCode(0), "");
    EXPECT_EQ(FormatErrorCode(7), "Error: 7");
    EXPECT_EQ(FormatErrorCode(18446744073709551615ull), "Error: 18446744073709551615");
    EXPECT_EQ(FormatErrorCode32(0), "");
    EXPECT_EQ(FormatErrorCode32(7), "Error 7");
    EXPECT_EQ(FormatErrorCode32(4294967295u), "Error 4294967295");
}

TEST(FormatLogMessage, TextFormsAreNotFormatted)
{
    EXPECT_EQ(FormatLogMessage("a {} b"), "a {} b");
    EXPECT_EQ(FormatLogMessage(std::string("a {} b")), "a {} b");
    EXPECT_EQ(FormatLogMessage(static_cast<const char*>(nullptr)), "[null char*]");
    EXPECT_EQ(FormatLogMessage("a {} b", 5), "a 5 b");
    EXPECT_EQ(FormatLogMessage("{} {} {}", true, 2.5, std::string("x")), "true 2.5 x");
    EXPECT_EQ(FormatLogMessage("{}", 1, 2), "1") << "unused arguments are ignored";
}

TEST(FormatLogMessage, FormatErrorsAreThrown)
{
    EXPECT_THROW(FormatLogMessage("{} {}", 1), fmt::format_error);
    EXPECT_THROW(FormatLogMessage("{:d}", std::string("x")), fmt::format_error);
    EXPECT_THROW(FormatLogMessage("{}", static_cast<const char*>(nullptr)), fmt::format_error);
}

struct CapCase
{
    const char* name;
    std::size_t size;
    bool cut;
};

void PrintTo(const CapCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(MessageCap, AllFormsCapAt512000Bytes)
{
    const CapCase& c = GetParam();
    // Multi-byte characters: the cut counts bytes, not characters.
    std::string text;
    while (text.size() < c.size)
        text += "\xC3\xA9";
    text.resize(c.size, 'x');
    const std::string expected =
        c.cut ? text.substr(0, TRUNCATED_LOG_MESSAGE_SIZE) + "... [truncated]" : text;

    EXPECT_EQ(FormatLogMessage(text.c_str()), expected);
    EXPECT_EQ(FormatLogMessage(text), expected);
    EXPECT_EQ(FormatLogMessage("{}", text), expected);
    EXPECT_EQ(FormatLogMessage(text).size(), std::min<std::size_t>(c.size, MAX_LOG_MESSAGE_SIZE));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MessageCap,
                         ::testing::Values(CapCase{"Exactly512000", 512'000, false},
                                           CapCase{"Just512001", 512'001, true},
                                           CapCase{"Twice", 1'024'000, true}),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

}  // namespace
