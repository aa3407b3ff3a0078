// The log call against a real logger: record layouts, fallbacks, failures, the cap and the
// debug guard, read back from the log file.
#include "LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace logging_test {
namespace {

using namespace testing_support;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// Only the base name appears in the location; the "/src/chat/" directories are dropped.
const char* const kFile = "/src/chat/ChatWindow.cpp";  // location "ChatWindow.cpp:123", 18 bytes

// The thread's label in its 13-column field.
std::string labelColumn()
{
    // Pads the label with blanks to 13 columns; a longer label is kept whole. For example, "ab
    // :42" (9 characters) gets four blanks.
    std::string label = ThreadLabel();
    label.resize(std::max<std::size_t>(label.size(), 13), ' ');
    return label;
}

// timeLength splits a line in two: the first part is matched against timePattern because the time
// varies, and the rest is compared exactly.
struct LayoutCase
{
    const char* name;
    std::int32_t lineFormat;
    int severity;
    const char* file;
    unsigned line;
    const char* timePattern;  // regex of the time text, blank included
    std::size_t timeLength;
    std::string message;      // everything after the label column
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// 13 characters "HH:MM:SS.mmm " with hours 00–23; kFullDate adds "YYYY-MM-DD " for 24 characters.
const char* const kTimeOfDay = R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3} )";
const char* const kFullDate = R"([0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3} )";

class RecordLayout : public LoggerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RecordLayout, LineIsTimeLetterLabelAndMessage)
{
    const LayoutCase& c = GetParam();
    InitOptions options;
    options.lineFormat = c.lineFormat;
    init(options);
    LogMessage(c.severity, c.file, c.line, "Going to initialize chat.");
    const std::string label = labelColumn();

    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(1));
    // Maps severities 0 to 5 onto their letters; for example, 4 gives "E".
    const std::string letter(1, "TDIWEF"[c.severity]);
    EXPECT_THAT(lines[0].substr(0, c.timeLength), MatchesRegex(c.timePattern));
    EXPECT_EQ(lines[0].substr(c.timeLength), letter + " " + label + c.message);
}

const std::string kName26 = "abcdefghijklmnopqrstuv.cpp";

// The location is right-aligned in 30 columns. "ChatWindow.cpp:123" is 18 bytes and gets 12
// blanks, "main.cpp:9" gets 20, a 30-byte location gets none, and a 31-byte one is printed whole
// without being cut.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RecordLayout,
    ::testing::Values(
        LayoutCase{"TimeOnlyInfo", TimeOnly, 2, kFile, 123, kTimeOfDay, 13,
                   " [            ChatWindow.cpp:123] Going to initialize chat."},
        LayoutCase{"FullDateError", FullDate, 4, kFile, 123, kFullDate, 24,
                   " [            ChatWindow.cpp:123] Going to initialize chat."},
        LayoutCase{"ThirtyByteLocation", TimeOnly, 3, "x/abcdefghijklmnopqrstuv.cpp", 123, kTimeOfDay, 13,
                   " [abcdefghijklmnopqrstuv.cpp:123] Going to initialize chat."},
        LayoutCase{"ThirtyOneByteLocation", TimeOnly, 1, "x/abcdefghijklmnopqrstuv.cpp", 1234, kTimeOfDay, 13,
                   " [abcdefghijklmnopqrstuv.cpp:1234] Going to initialize chat."},
        LayoutCase{"Trace", TimeOnly, 0, "main.cpp", 9, kTimeOfDay, 13,
                   " [                    main.cpp:9] Going to initialize chat."}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, UnknownLineFormatKeepsTheEarlierLayout)
{
    InitOptions options;
    options.lineFormat = TimeOnly;
    init(options);
    GetLogger()->Shutdown();
    // 7 matches neither TimeOnly nor FullDate; the check expects the time-of-day layout set by the
    // first init to stay.
    options.lineFormat = 7;
    init(options);
    LogMessage(2, kFile, 1, "still time of day");
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], MatchesRegex(std::string(kTimeOfDay) + "I .*"));
}

// Each thread logs from a fresh thread, so each gets its own label: a 6-column tag, a colon and a
// number. "networking" is cut to "networ", "ab" is padded, and an untagged thread has six blanks.
// Numbers rise in the order the threads first log.
TEST_F(LoggerTest, UntaggedAndTaggedThreadsHaveTheirLabels)
{
    init();
    std::string labels[3];
    std::thread([&] {
        LogMessage(2, kFile, 1, "untagged");
        labels[0] = ThreadLabel();
    }).join();
    std::thread([&] {
        GetLogger()->ThreadTag("networking");
        LogMessage(2, kFile, 1, "long tag");
        labels[1] = ThreadLabel();
    }).join();
    std::thread([&] {
        GetLogger()->ThreadTag("ab");
        LogMessage(2, kFile, 1, "short tag");
        GetLogger()->ThreadTag("later");  // the label keeps the tag of its first record
        LogMessage(2, kFile, 1, "retagged");
        labels[2] = ThreadLabel();
    }).join();

    EXPECT_THAT(labels[0], MatchesRegex("      :[0-9]+"));
    EXPECT_THAT(labels[1], MatchesRegex("networ:[0-9]+"));
    EXPECT_THAT(labels[2], MatchesRegex("ab    :[0-9]+"));
    // Skips the 6-column tag and the colon to reach the number.
    const auto number = [](const std::string& label) { return std::stoull(label.substr(7)); };
    EXPECT_LT(number(labels[0]), number(labels[1]));
    EXPECT_LT(number(labels[1]), number(labels[2]));

    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(4));
    // Column 15 holds the label, padded with blanks to 13 columns.
    EXPECT_EQ(lines[1].substr(15, 13), (labels[1] + "     ").substr(0, 13));
    EXPECT_EQ(lines[3].substr(15, 13), (labels[2] + "     ").substr(0, 13));
}

TEST_F(LoggerTest, ScreenDuplicateCopiesTimeOfDayLinesWhileSet)
{
    init();
    {
        CapturedStream out(std::cout);
        // An empty value still counts: only the variable's presence is tested. The variable is
        // read at each call, since the call after unsetenv is not copied.
        ASSERT_EQ(setenv("SCREENDUPLICATE", "", 1), 0);
        LogMessage(2, kFile, 1, "copied");
        ASSERT_EQ(unsetenv("SCREENDUPLICATE"), 0);
        LogMessage(2, kFile, 2, "not copied");
        const std::vector<std::string> lines = loggedLines();
        ASSERT_THAT(lines, SizeIs(2));
        EXPECT_EQ(out.str(), lines[0] + "\n");
    }

    // With the full-date layout nothing is copied to standard output, even while the variable is
    // set.
    InitOptions fullDate;
    fullDate.lineFormat = FullDate;
    init(fullDate);
    CapturedStream out(std::cout);
    ASSERT_EQ(setenv("SCREENDUPLICATE", "1", 1), 0);
    LogMessage(2, kFile, 3, "full date lines are never copied");
    unsetenv("SCREENDUPLICATE");
    EXPECT_EQ(out.str(), "");
}

TEST_F(LoggerTest, MessageEndingInANewlineGetsNoSecondOne)
{
    init();
    // The message's own trailing newline ends the record, so the file holds exactly two lines and
    // not a blank third.
    LogMessage(2, kFile, 1, "first\n");
    LogMessage(2, kFile, 2, "second");
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[1], ::testing::EndsWith("second"));
}

TEST_F(LoggerTest, BeforeInitAndAfterShutdownAndPauseCallsGoToStandardError)
{
    // Fallback output is not formatted: "a {}  b" keeps its braces and the argument 5 is dropped.
    // A null char* prints "[null char*]", and LogErrorCode has its own prefix.
    const std::string expected =
        "Agent logger not initialized! Console only: a {} b\n"
        "Agent logger not initialized! Console only: text {}\n"
        "Agent logger not initialized! Console only: [null char*]\n"
        "Agent logger not initialized! Messages going to console only: rename {} {}\n";
    const auto logEveryForm = [] {
        LogMessage(2, kFile, 1, "a {} b", 5);
        LogMessage(2, kFile, 1, std::string("text {}"));
        LogMessage(2, kFile, 1, static_cast<const char*>(nullptr));
        LogErrorCode(5, kFile, 1, "rename {} {}", "a", "b");
    };
    {
        CapturedStream err(std::cerr);
        logEveryForm();
        EXPECT_EQ(err.str(), expected);
    }
    init();
    LogMessage(2, kFile, 1, "written");
    // Pause and PauseLogging both send calls to the fallback, and Resume brings file logging back;
    // only the two "written" records reach the file.
    GetLogger()->Pause();
    {
        CapturedStream err(std::cerr);
        logEveryForm();
        EXPECT_EQ(err.str(), expected);
    }
    GetLogger()->Resume();
    LogMessage(2, kFile, 1, "written after resume");
    PauseLogging();
    {
        CapturedStream err(std::cerr);
        logEveryForm();
        EXPECT_EQ(err.str(), expected);
    }
    GetLogger()->Resume();
    const std::vector<std::string> lines = loggedLines();  // shuts down
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], ::testing::EndsWith("] written"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("] written after resume"));

    CapturedStream err(std::cerr);
    logEveryForm();
    EXPECT_EQ(err.str(), expected);
    // The fallback leaves std::cerr usable for later output.
    std::cerr << "still usable";
    EXPECT_THAT(err.str(), ::testing::EndsWith("still usable"));
}

TEST_F(LoggerTest, FormatFailuresAreReportedAndTheNextCallLogs)
{
    init();
    {
        CapturedStream err(std::cerr);
        // Too few arguments, a "d" spec on a string, and a null char* as an argument each fail
        // formatting. Each failure prints one fixed line; LogErrorCode's line also carries the raw
        // format. None of them reaches the file.
        LogMessage(2, kFile, 1, "{} and {}", 1);
        LogMessage(2, kFile, 1, "{:d}", std::string("not a number"));
        LogMessage(2, kFile, 1, "{}", static_cast<const char*>(nullptr));
        LogErrorCode(3, kFile, 1, "{} {}", std::string("one"));
        EXPECT_EQ(err.str(),
                  "FIX ME! Failed to log message!\n"
                  "FIX ME! Failed to log message!\n"
                  "FIX ME! Failed to log message!\n"
                  "FIX ME! Failed to log error code message! {} {}\n");
    }
    LogMessage(2, kFile, 1, "{} and {}", 1, 2);
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], ::testing::EndsWith("] 1 and 2"));
}

TEST_F(LoggerTest, BracesStayLiteralWithoutArguments)
{
    init();
    // Without arguments, the text is logged as it is, braces included, whether given as a literal
    // or a std::string; one argument makes it a format.
    LogMessage(2, kFile, 1, "literal {}");
    LogMessage(2, kFile, 1, std::string("literal {}"));
    LogMessage(2, kFile, 1, "replaced {}", std::string("x"));
    LogMessage(2, kFile, 1, static_cast<const char*>(nullptr));
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(4));
    EXPECT_THAT(lines[0], ::testing::EndsWith("] literal {}"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("] literal {}"));
    EXPECT_THAT(lines[2], ::testing::EndsWith("] replaced x"));
    EXPECT_THAT(lines[3], ::testing::EndsWith("] [null char*]"));
}

// What follows the location prefix in a line.
std::string messageOf(const std::string& line)
{
    const std::string prefixEnd = ":1] ";
    return line.substr(line.find(prefixEnd) + prefixEnd.size());
}

TEST_F(LoggerTest, LogMessageIsCappedAndLogErrorCodeIsNot)
{
    init();
    // 512,000 characters pass untouched, while one more is cut to 511,985 characters plus "...
    // [truncated]" (15 characters), which is 512,000 in all.
    const std::string whole(512'000, 'w');
    const std::string cut = std::string(512'000, 'c') + "c";
    const std::string uncapped(600'000, 'u');
    LogMessage(2, kFile, 1, whole);
    LogMessage(2, kFile, 1, cut.c_str());
    LogMessage(2, kFile, 1, "{}", cut);
    LogErrorCode(0, kFile, 1, "{}", uncapped);

    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(4));
    EXPECT_EQ(messageOf(lines[0]), whole);
    const std::string capped = std::string(511'985, 'c') + "... [truncated]";
    EXPECT_EQ(messageOf(lines[1]), capped);
    EXPECT_EQ(messageOf(lines[2]), capped);
    // LogErrorCode is not capped, and code 0 adds only a trailing blank after the message.
    EXPECT_EQ(messageOf(lines[3]), uncapped + " ");
}

TEST_F(LoggerTest, LogErrorCodeAppendsTheCodeAtErrorLevel)
{
    InitOptions options;
    // A minimum of 4 still lets both records through, because LogErrorCode logs at the error
    // letter E whatever code it gets. A nonzero code is appended as " Error: 5".
    options.minSeverity = 4;
    init(options);
    LogErrorCode(0, kFile, 1, "Rename of {} failed", std::string("a.log"));
    LogErrorCode(5, kFile, 1, "Rename of {} to {} failed after {} tries", std::string("a"), std::string("b"), 3);
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], MatchesRegex(".{13}E .*\\] Rename of a\\.log failed "));
    EXPECT_THAT(lines[1], MatchesRegex(".{13}E .*\\] Rename of a to b failed after 3 tries Error: 5"));
}

TEST_F(LoggerTest, MinimumSeverityFiltersRecords)
{
    InitOptions options;
    options.minSeverity = 3;
    init(options);
    CapturedStream err(std::cerr);
    LogMessage(2, kFile, 1, "info");
    LogMessage(3, kFile, 1, "warning");
    // The filter runs after formatting, so a bad format is reported even for a record below the
    // minimum.
    LogMessage(2, kFile, 1, "{} {}", 1);  // formatted, and so reported, even when filtered out
    LogMessage(5, kFile, 1, "fatal");
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[0], ::testing::EndsWith("] warning"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("] fatal"));
    EXPECT_EQ(err.str(), "FIX ME! Failed to log message!\n");
}

TEST_F(LoggerTest, DebugGuardBuildsNoArgumentsWhileDebugIsOff)
{
    int built = 0;
    const auto argument = [&built] {
        ++built;
        return std::string("argument");
    };
    for (const bool debug : {false, true}) {
        InitOptions options;
        options.debugEnabled = debug;
        init(options);
        EXPECT_EQ(DebugLoggingEnabled(), debug);
        // While debug is off, KT_LOG_DEBUG does not evaluate argument(). Off builds one argument
        // (for info) and on builds two, so built ends at 3.
        KT_LOG_DEBUG("debug {}", argument());
        KT_LOG_DEBUG("debug text");
        LogMessage(2, kFile, 1, "info {}", argument());
        const std::vector<std::string> lines = loggedLines();
        if (debug) {
            ASSERT_THAT(lines, SizeIs(3));
            EXPECT_THAT(lines[0], MatchesRegex(".{13}D .*\\] debug argument"));
            EXPECT_THAT(lines[1], MatchesRegex(".{13}D .*\\] debug text"));
        } else {
            ASSERT_THAT(lines, SizeIs(1));
        }
        EXPECT_THAT(lines.back(), ::testing::EndsWith("] info argument"));
        // Empties the directory so the next round's loggedLines reads only its own records.
        std::filesystem::remove_all(logDir.path());
        std::filesystem::create_directory(logDir.path());
    }
    EXPECT_EQ(built, 3);
}

}  // namespace
}  // namespace logging_test
