// The texts the log call builds: location prefix, base names, error codes and the message cap.
#include "logging/kt_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// In these cases the prefix keeps what follows the last '/', while the file-line form keeps what
// follows the last backslash, falling back to what follows the last '/', then to the whole path,
// when that part is empty.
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
    // The location must be at most 30 bytes, as the pad count is unsigned; "main.cpp:7" (10 bytes)
    // gets 20 spaces.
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
    // "ChatWindow.cpp:123" is 18 bytes, so 12 spaces; the 26-byte name with ":123" fills all 30
    // columns, and with ":1234" takes 31 and is shown whole, not cut.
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
    // The view points into path itself, five bytes past "/a/b/", so it is valid only while path
    // lives unchanged.
    EXPECT_EQ(name.data(), path.data() + 5);
}

TEST(TailAfterLast, PartAfterTheLastSeparator)
{
    // A missing separator, or one at the end, gives an empty tail, never the whole text.
    EXPECT_EQ(TailAfterLast("a.b.c", '.'), "c");
    EXPECT_EQ(TailAfterLast("abc", '.'), "");
    EXPECT_EQ(TailAfterLast("abc.", '.'), "");
    EXPECT_EQ(TailAfterLast("", '.'), "");
}

TEST(FormatErrorCode, EmptyForZeroElseTheCode)
{
    // Zero gives empty text; the 64-bit form writes "Error: " with a colon and the 32-bit form
    // "Error " without, across each full unsigned range.
    EXPECT_EQ(FormatErrorCode(0), "");
    EXPECT_EQ(FormatErrorCode(7), "Error: 7");
    EXPECT_EQ(FormatErrorCode(18446744073709551615ull), "Error: 18446744073709551615");
    EXPECT_EQ(FormatErrorCode32(0), "");
    EXPECT_EQ(FormatErrorCode32(7), "Error 7");
    EXPECT_EQ(FormatErrorCode32(4294967295u), "Error 4294967295");
}

TEST(FormatLogMessage, TextFormsAreNotFormatted)
{
    // A lone text is not formatted, so its braces stay, and a null char* alone becomes a marker;
    // with arguments it is a format string and surplus arguments are ignored.
    EXPECT_EQ(FormatLogMessage("a {} b"), "a {} b");
    EXPECT_EQ(FormatLogMessage(std::string("a {} b")), "a {} b");
    EXPECT_EQ(FormatLogMessage(static_cast<const char*>(nullptr)), "[null char*]");
    EXPECT_EQ(FormatLogMessage("a {} b", 5), "a 5 b");
    EXPECT_EQ(FormatLogMessage("{} {} {}", true, 2.5, std::string("x")), "true 2.5 x");
    EXPECT_EQ(FormatLogMessage("{}", 1, 2), "1") << "unused arguments are ignored";
}

TEST(FormatLogMessage, FormatErrorsAreThrown)
{
    // Format errors reach the caller: a missing argument, a spec unfit for the type, or a null
    // char* given as an argument.
    EXPECT_THROW(FormatLogMessage("{} {}", 1), fmt::format_error);
    EXPECT_THROW(FormatLogMessage("{:d}", std::string("x")), fmt::format_error);
    EXPECT_THROW(FormatLogMessage("{}", static_cast<const char*>(nullptr)), fmt::format_error);
}

struct CapCase
{
    std::string name;
    std::string lead;       // ASCII before the characters: moves the cut through a character's bytes
    std::string character;  // repeated, whole, up to `size` bytes or one character more
    std::size_t size;
};

void PrintTo(const CapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Whether `text` is a sequence of whole UTF-8 characters.
bool isWholeUtf8(std::string_view text)
{
    // The lead byte sets the length (below 0x80 one, from 0xC0 two, 0xE0 three, 0xF0 four); a
    // continuation byte as lead, a character cut off by the end, or a following byte not of the
    // form 10xxxxxx fails.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

class MessageCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(MessageCap, AllFormsKeepAtMost511985BytesOfWholeCharacters)
{
    const CapCase& c = GetParam();
    std::string text = c.lead;
    // The text may overrun size by less than one character: "a" then 3-byte characters up to
    // 512001 gives 512002 bytes.
    while (text.size() < c.size)
        text += c.character;

    for (const std::string& capped : {FormatLogMessage(text.c_str()), FormatLogMessage(text), FormatLogMessage("{}", text)}) {
        if (text.size() <= MAX_LOG_MESSAGE_SIZE) {
            EXPECT_EQ(capped, text);
            continue;
        }
        ASSERT_GE(capped.size(), TRUNCATION_MARKER.size());
        // The 15-byte marker plus at most 511985 kept bytes keeps the result within 512000.
        const std::string kept = capped.substr(0, capped.size() - TRUNCATION_MARKER.size());
        EXPECT_EQ(capped.substr(kept.size()), "... [truncated]");
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "the kept part begins the text";
        EXPECT_LE(kept.size(), 511'985u);
        // For "é" after "a" the cut lands at 1 + 2 × 255992 = 511985; with no lead it lands at
        // 511984, as one more character would reach 511986.
        EXPECT_GT(kept.size() + c.character.size(), 511'985u) << "the cut is at the last boundary before the cap";
        EXPECT_TRUE(isWholeUtf8(kept)) << "the kept part ends on a character boundary";
    }
}

std::vector<CapCase> capCases()
{
    // Each multi-byte width is also tried after 0 to 3 ASCII bytes, so the cut falls on every byte
    // position within a character.
    std::vector<CapCase> cases = {{"Exactly512000", "", "\u00e9", 512'000},
                                  {"Just512001", "", "x", 512'001},
                                  {"Twice", "", "\u00e9", 1'024'000}};
    const std::pair<const char*, std::string> characters[] = {
        {"TwoByte", "\u00e9"}, {"ThreeByte", "\u20ac"}, {"FourByte", "\U0001F600"}};
    for (const auto& [name, character] : characters) {
        for (const std::string lead : {"", "a", "ab", "abc"})
            cases.push_back({name + std::string("After") + std::to_string(lead.size()), lead, character, 512'001});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, MessageCap, ::testing::ValuesIn(capCases()),
                         [](const ::testing::TestParamInfo<CapCase>& info) { return info.param.name; });

}  // namespace
