// The logger in a child process: at a faked local midnight, with a frozen clock, and at a crash.
#include "LogTestSupport.h"

#include "ProcessRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace logging_test {
namespace {

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// The child under libfaketime with the given clock, in UTC so that midnight is known.
testing_support::ProcessResult runChild(const std::string& mode, const std::string& dir, const std::string& clock)
{
    std::vector<std::string> argv = {"/usr/bin/env", "TZ=UTC", testing_support::preloadTolerantAsanOptions()};
    if (!clock.empty())
        argv.insert(argv.end(), {PRAVELLO_FAKETIME, "-f", clock});
    argv.insert(argv.end(), {LOGGING_TEST_CHILD, mode, dir});
    testing_support::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    return testing_support::runProcess(argv, options);
}

TEST(ChildProcess, RotatesAtTheFirstRecordAfterLocalMidnight)
{
    TempDir dir;
    const auto result = runChild("midnight", dir.string(), "@2024-01-05 23:59:59");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::vector<std::string> files = fileNames(dir.path());
    ASSERT_THAT(files, ElementsAre(MatchesRegex("midnight_20240105T23\\.59\\.59\\.0\\.log"),
                                   MatchesRegex("midnight_20240106T00\\.00\\.0[0-9]\\.1\\.log")));
    const std::vector<std::string> before = splitLines(readFile(dir.path() / files[0]));
    ASSERT_THAT(before, SizeIs(4));
    EXPECT_THAT(before[0], MatchesRegex("=============== Started at 2024-Jan-05 23:59:59(\\.[0-9]+)?\\(1704499199\\), "
                                        "version 9\\.8\\.7"));
    EXPECT_THAT(before[1], MatchesRegex("23:59:59\\.[0-9]{3} I .*\\] opening"));
    EXPECT_THAT(before[2], MatchesRegex("23:59:59\\.[0-9]{3} I .*\\] before midnight"));
    EXPECT_THAT(before[3], MatchesRegex("=============== Rotated log at 2024-Jan-06 00:00:0[0-9](\\.[0-9]+)?\\."));
    const std::vector<std::string> after = splitLines(readFile(dir.path() / files[1]));
    ASSERT_THAT(after, SizeIs(2));
    EXPECT_THAT(after[0], HasSubstr("=============== Started at 2024-Jan-06 00:00:0"));
    EXPECT_THAT(after[1], MatchesRegex("00:00:0[0-9]\\.[0-9]{3} I .*\\] after midnight"));
}

TEST(ChildProcess, FrozenClockGivesExactTimeTextsAndTheFirstLabel)
{
    TempDir dir;
    const auto result = runChild("frozen", dir.string(), "2024-01-05 09:05:03.007");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::string message = "I       :0      [" + std::string(19, ' ') + "child.cpp:3] frozen in time";
    // The console sink was added before any Init chose a layout: full date.
    EXPECT_EQ(result.standardOutput, "2024-01-05 09:05:03.007 " + message + "\n20240105T09.05.03.007\n");
    ASSERT_THAT(fileNames(dir.path()), ElementsAre("frozen_20240105T09.05.03.0.log"));
    EXPECT_EQ(readFile(dir.path() / "frozen_20240105T09.05.03.0.log"), "09:05:03.007 " + message + "\n");
}

TEST(ChildProcess, AbortLeavesTheLastFlushedLineOnDisk)
{
    TempDir dir;
    const auto result = runChild("abort", dir.string(), "");
    EXPECT_EQ(result.exitCode, -1) << "the child should have died of SIGABRT";
    const std::vector<std::string> files = fileNames(dir.path());
    ASSERT_THAT(files, SizeIs(1));
    const std::vector<std::string> lines = splitLines(readFile(dir.path() / files[0]));
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_THAT(lines[1], MatchesRegex(".{13}E .*\\] last words before abort"));
}

TEST(ChildProcess, LogCallsAfterTheLoggerIsDestroyedGoToStandardError)
{
    TempDir dir;
    const auto result = runChild("exit", dir.string(), "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError,
              "Agent logger not initialized! Console only: from an exit handler\n"
              "Agent logger not initialized! Messages going to console only: from an exit handler {}\n");
    EXPECT_THAT(splitLines(allFilesText(dir.path())), ElementsAre(::testing::EndsWith("] before exit")));
}

}  // namespace
}  // namespace logging_test
