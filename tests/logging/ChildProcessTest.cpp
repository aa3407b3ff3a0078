// The logger in a child process: at a faked local midnight, with a frozen clock, at a crash, and
// with its standard streams shared by several threads.
#include "LogTestSupport.h"

#include "ProcessRunner.h"

#include <boost/regex.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace logging_test {
namespace {

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// The child under libfaketime with the given local clock, in a zone 5:30 east of UTC, so that
// local times differ from UTC ones in their hours, their minutes and sometimes their date.
testing_support::ProcessResult runChild(const std::string& mode, const std::string& dir, const std::string& clock,
                                        const std::vector<std::string>& environment = {})
{
    // The env program sets TZ, where IST-5:30 means 5:30 east of UTC, and ASAN_OPTIONS. Any extra
    // assignments follow, then the faketime wrapper and the child with its mode and directory.
    std::vector<std::string> argv = {"/usr/bin/env", "TZ=IST-5:30", testing_support::preloadTolerantAsanOptions()};
    argv.insert(argv.end(), environment.begin(), environment.end());
    if (!clock.empty())
        argv.insert(argv.end(), {PRAVELLO_FAKETIME, "-f", clock});
    argv.insert(argv.end(), {LOGGING_TEST_CHILD, mode, dir});
    testing_support::ProcessOptions options;
    // Longer than the default 30 seconds.
    options.timeout = std::chrono::seconds(60);
    return testing_support::runProcess(argv, options);
}

TEST(ChildProcess, RotatesAtTheFirstRecordAfterLocalMidnight)
{
    TempDir dir;
    // Each name holds its opening local time and a counter; the second name allows up to nine
    // seconds for the child to reach its next record.
    const auto result = runChild("midnight", dir.string(), "@2024-01-05 23:59:59");  // 18:29:59 UTC
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::vector<std::string> files = fileNames(dir.path());
    ASSERT_THAT(files, ElementsAre(MatchesRegex("midnight_20240105T23\\.59\\.59\\.0\\.log"),
                                   MatchesRegex("midnight_20240106T00\\.00\\.0[0-9]\\.1\\.log")));
    const std::vector<std::string> before = splitLines(readFile(dir.path() / files[0]));
    // The start banner, two records and the rotation notice.
    ASSERT_THAT(before, SizeIs(4));
    EXPECT_THAT(before[0], MatchesRegex("=============== Started at 2024-Jan-05 23:59:59(\\.[0-9]+)?\\(1704479399\\), "
                                        "version 9\\.8\\.7"));
    EXPECT_THAT(before[1], MatchesRegex("23:59:59\\.[0-9]{3} I .*\\] opening"));
    EXPECT_THAT(before[2], MatchesRegex("23:59:59\\.[0-9]{3} I .*\\] before midnight"));
    EXPECT_THAT(before[3], MatchesRegex("=============== Rotated log at 2024-Jan-06 00:00:0[0-9](\\.[0-9]+)?\\."));
    const std::vector<std::string> after = splitLines(readFile(dir.path() / files[1]));
    ASSERT_THAT(after, SizeIs(2));
    EXPECT_THAT(after[0], HasSubstr("=============== Started at 2024-Jan-06 00:00:0"));
    EXPECT_THAT(after[1], MatchesRegex("00:00:0[0-9]\\.[0-9]{3} I .*\\] after midnight"));
}

TEST(ChildProcess, DoesNotRotateAtUtcMidnight)
{
    TempDir dir;
    // UTC midnight falls one second in, yet the local date stays 6 January, so the record after it
    // still goes to the one file.
    const auto result = runChild("midnight", dir.string(), "@2024-01-06 05:29:59");  // 23:59:59 UTC
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    ASSERT_THAT(fileNames(dir.path()), ElementsAre("midnight_20240106T05.29.59.0.log"));
    EXPECT_THAT(splitLines(readFile(dir.path() / "midnight_20240106T05.29.59.0.log")),
                ElementsAre(MatchesRegex("=============== Started at 2024-Jan-06 05:29:59(\\.[0-9]+)?\\(1704499199\\), "
                                         "version 9\\.8\\.7"),
                            MatchesRegex("05:29:59\\.[0-9]{3} I .*\\] opening"),
                            MatchesRegex("05:29:59\\.[0-9]{3} I .*\\] before midnight"),
                            MatchesRegex("05:30:0[0-9]\\.[0-9]{3} I .*\\] after midnight")));
}

TEST(ChildProcess, FrozenClockGivesExactTimeTextsAndTheFirstLabel)
{
    TempDir dir;
    // Local 01:05 on 5 January is 19:35 on 4 January in UTC.
    const auto result = runChild("frozen", dir.string(), "2024-01-05 01:05:03.007");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    // The record text shared by console and file, padded with 19 spaces before its source
    // location.
    const std::string message = "I       :0      [" + std::string(19, ' ') + "child.cpp:3] frozen in time";
    // The console sink was added before any Init chose a layout: full date.
    EXPECT_EQ(result.standardOutput, "2024-01-05 01:05:03.007 " + message + "\n20240105T01.05.03.007\n");
    // The file's records carry the time of day only, unlike the console's.
    ASSERT_THAT(fileNames(dir.path()), ElementsAre("frozen_20240105T01.05.03.0.log"));
    EXPECT_EQ(readFile(dir.path() / "frozen_20240105T01.05.03.0.log"), "01:05:03.007 " + message + "\n");
}

TEST(ChildProcess, RotationsOfOneSecondTakeCountersAndARestartReplacesNone)
{
    TempDir dir;
    // Both runs see the same frozen second, so each rotation within it takes the next counter, _1
    // then _2, instead of overwriting an earlier file.
    for (int run = 0; run < 2; ++run) {
        const auto result = runChild("renamed", dir.string(), "2024-01-05 01:05:03.007");
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }
    // The restart appends its first record to the active file that the first run left.
    const std::vector<std::string> rotated = {"renamed_20240105_010503.log", "renamed_20240105_010503_1.log",
                                              "renamed_20240105_010503_2.log"};
    ASSERT_THAT(fileNames(dir.path()), ElementsAre("renamed.log", rotated[0], rotated[1], rotated[2]));
    std::string text;
    for (const std::string& name : rotated)
        text += readFile(dir.path() / name);
    text += readFile(dir.path() / "renamed.log");
    const auto record = [](int i) { return EndsWith("] renamed record " + std::to_string(i)); };
    // The rotated files in name order, then the active one, give each run's four records in turn.
    EXPECT_THAT(splitLines(text), ElementsAre(record(0), record(1), record(2), record(3), record(0), record(1),
                                              record(2), record(3)));
}

TEST(ChildProcess, AbortLeavesTheLastFlushedLineOnDisk)
{
    TempDir dir;
    const auto result = runChild("abort", dir.string(), "");
    // runProcess leaves -1 when the child did not exit normally.
    EXPECT_EQ(result.exitCode, -1) << "the child should have died of SIGABRT";
    const std::vector<std::string> files = fileNames(dir.path());
    ASSERT_THAT(files, SizeIs(1));
    const std::vector<std::string> lines = splitLines(readFile(dir.path() / files[0]));
    // The start banner and the error record; .{13} skips the "HH:MM:SS.mmm " prefix.
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[1], MatchesRegex(".{13}E .*\\] last words before abort"));
}

TEST(ChildProcess, LogCallsAfterTheLoggerIsDestroyedGoToStandardError)
{
    TempDir dir;
    const auto result = runChild("exit", dir.string(), "");
    EXPECT_EQ(result.exitCode, 0);
    // The second text keeps its {} unfilled.
    EXPECT_EQ(result.standardError,
              "Agent logger not initialized! Console only: from an exit handler\n"
              "Agent logger not initialized! Messages going to console only: from an exit handler {}\n");
    // Only the record made while the logger lived reaches the file.
    EXPECT_THAT(splitLines(allFilesText(dir.path())), ElementsAre(::testing::EndsWith("] before exit")));
}

// The lines of `text` that `isWhole` refuses, each reported, and whether `text` ends a line.
int brokenLines(const std::string& text, const std::function<bool(const std::string&)>& isWhole)
{
    // Text that does not end in a newline counts as one broken line; only the first five broken
    // lines are reported, to keep the output short.
    int broken = text.empty() || text.back() == '\n' ? 0 : 1;
    for (const std::string& line : splitLines(text)) {
        if (!isWhole(line) && ++broken <= 5)
            ADD_FAILURE() << "not one whole line: " << line;
    }
    return broken;
}

TEST(ChildProcess, LinesOfSeveralThreadsOnTheStandardStreamsStayWhole)
{
    TempDir dir;
    const auto result = runChild("fallback", dir.string(), "", {"SCREENDUPLICATE="});
    ASSERT_EQ(result.exitCode, 0) << result.standardError.substr(0, 2000);

    // Every line standard error may hold: the failure text, one not-initialized line per thread 0
    // to 3, and three lines whose placeholders stay unfilled.
    std::set<std::string> whole = {std::string(LOG_FAILURE_TEXT)};
    for (int t = 0; t < 4; ++t)
        whole.insert(std::string(NOT_INITIALIZED_TEXT) + "thread " + std::to_string(t) + " text");
    for (const std::string_view start : {NOT_INITIALIZED_TEXT, NOT_INITIALIZED_ERROR_CODE_TEXT, LOG_ERROR_CODE_FAILURE_TEXT})
        whole.insert(std::string(start) + "thread {} {}");
    std::set<std::string> seen;
    // Accepted lines are collected so that the check below also proves each expected line
    // appeared.
    const auto isWholeMessage = [&](const std::string& line) {
        if (whole.count(line) == 0)
            return false;
        seen.insert(line);
        return true;
    };
    EXPECT_EQ(brokenLines(result.standardError, isWholeMessage), 0);
    EXPECT_EQ(seen, whole) << "every fallback and failure line was written";

    // Lines copied to standard output while the logger runs.
    const boost::regex copy("[0-9:]{8}\\.[0-9]{3} I       :[0-9]+ +\\[ +child\\.cpp:10\\] thread [0-3] text");
    // The copies must exist at all, or the regex check below would pass on empty output.
    EXPECT_FALSE(result.standardOutput.empty());
    EXPECT_EQ(brokenLines(result.standardOutput, [&](const std::string& line) { return boost::regex_match(line, copy); }),
              0);
}

}  // namespace
}  // namespace logging_test
