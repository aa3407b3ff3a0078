// Directories, renames with retries and whole-file reads within one file system, and the
// HTTP status tests.
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include <boost/filesystem/exception.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>

using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using testing_support::writeFile;

// ----- EnsureDirectory -------------------------------------------------------------

class EnsureDirectoryTest : public ::testing::Test
{
protected:
    testing_support::TempDir dir;
};

TEST_F(EnsureDirectoryTest, MakesMissingFoldersAndAcceptsOnlyADirectory)
{
    const fs::path nested = dir.path() / "a" / "b" / "c";
    // Creates all three missing levels in one call; the path is passed in wide form.
    EXPECT_TRUE(EnsureDirectory(nested.wstring()));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(EnsureDirectory(nested.wstring())) << "an existing directory";

    const fs::path link = dir.path() / "link";
    fs::create_directory_symlink(nested, link);
    // A symlink to a directory is accepted as a directory.
    EXPECT_TRUE(EnsureDirectory(link.wstring()));

    const fs::path file = dir.path() / "file";
    writeFile(file, "x");
    // An existing regular file gives false and is left in place, not replaced.
    EXPECT_FALSE(EnsureDirectory(file.wstring()));
    EXPECT_TRUE(fs::is_regular_file(file));
    // A path under a regular file cannot be checked, and the call throws boost::filesystem_error
    // instead of returning false.
    EXPECT_THROW(EnsureDirectory((file / "below").wstring()), boost::filesystem::filesystem_error);
}

// ----- RenameWithRetry -------------------------------------------------------------

class Rename : public logging_test::LoggerTest
{
protected:
    void SetUp() override
    {
        init();
        writeFile(source, "new");
    }

    testing_support::TempDir dir;
    fs::path source = dir.path() / "source.txt";
    fs::path target = dir.path() / "target.txt";
};

TEST_F(Rename, MovesAndReplacesTheTargetAtOnceAndSilently)
{
    writeFile(target, "old");
    const auto start = Clock::now();
    // On one file system the rename succeeds at once: under five seconds despite the 10 000 pause,
    // with nothing logged.
    EXPECT_EQ(RenameWithRetry(source.string(), target.string(), 3, 10'000), std::make_tuple(true, 0));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(testing_support::readFile(target), "new");
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(Rename, MissingSourceIsRetriedWithPausesBetweenAttempts)
{
    fs::remove(source);
    const auto start = Clock::now();
    // Three attempts with a 2 000 pause give two pauses, 4 s; staying under 6 s shows no pause
    // follows the third attempt.
    EXPECT_EQ(RenameWithRetry(source.string(), target.string(), 3, 2'000), std::make_tuple(false, 0));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(6)) << "no pause after the last attempt";

    const std::string failure =
        "E Failed to rename file " + source.string() + " to " + target.string() + ". Error: <No such file or directory>.";
    // Every failed attempt logs a line; only the first two add "Retry in 2 s", and 2 is the error
    // number given with "No such file or directory".
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre(failure + " Retry in 2 s. Error: 2", failure + " Retry in 2 s. Error: 2",
                            failure + " Error: 2"));
}

TEST_F(Rename, NoAttemptCountMeansOneAttempt)
{
    fs::remove(source);
    const auto start = Clock::now();
    // 0, -1 and INT_MIN each count as one attempt: three log lines in total and no 10 000 pause,
    // since the loop stays under five seconds.
    for (const int attempts : {0, -1, std::numeric_limits<int>::min()})
        EXPECT_EQ(RenameWithRetry(source.string(), target.string(), attempts, 10'000), std::make_tuple(false, 0));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(loggedLines().size(), 3u);
}

// ----- ReadFileWithRetries ---------------------------------------------------------

class ReadWithRetries : public logging_test::LoggerTest
{
protected:
    void SetUp() override { init(); }

    testing_support::TempDir dir;
    fs::path file = dir.path() / "data.bin";
    // Preset to "before" so the tests can see whether a failed read leaves the content unchanged.
    std::string content = "before";
};

TEST_F(ReadWithRetries, ReadsEveryByte)
{
    // Byte i is i*7 mod 256 (i=37 gives 259, stored as 3); since 7 and 256 share no factor, all
    // 256 values, NUL included, recur throughout the 200 001 bytes.
    std::string bytes(200'001, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    writeFile(file, bytes);
    EXPECT_TRUE(ReadFileWithRetries(content, file.string(), 1));
    EXPECT_EQ(content, bytes);
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(ReadWithRetries, EmptyFileGivesFalseAndEmptyContent)
{
    writeFile(file, "");
    // An empty file gives false even though no read failed, sets content to "" rather than keeping
    // "before", and logs nothing.
    EXPECT_FALSE(ReadFileWithRetries(content, file.string(), 3));
    EXPECT_EQ(content, "");
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(ReadWithRetries, FailedReadsAreLoggedPerAttemptAndKeepTheContent)
{
    const std::string missing = "E Failed to read file. basic_ios::clear: iostream error";
    // Two attempts on a missing file log two lines; 0 attempts still logs one; the directory logs
    // the xsgetn error, four lines in all.
    EXPECT_FALSE(ReadFileWithRetries(content, file.string(), 2));
    EXPECT_FALSE(ReadFileWithRetries(content, file.string(), 0));
    EXPECT_FALSE(ReadFileWithRetries(content, dir.string(), 1));  // a directory opens, its read fails
    EXPECT_EQ(content, "before");
    const std::vector<std::string> lines = logging_test::severityAndText(loggedLines());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], missing);
    EXPECT_EQ(lines[1], missing);
    EXPECT_EQ(lines[2], missing);
    // rfind with position 0 checks only for the prefix, since the rest of the message comes from
    // the library.
    EXPECT_EQ(lines[3].rfind("E Failed to read file. basic_filebuf::xsgetn error reading the file", 0), 0u) << lines[3];
}

// ----- HTTP status -----------------------------------------------------------------

TEST(HttpStatus, RetryableAndServerFailureCodes)
{
    struct Case { int status; bool retryable; bool serverFailure; };
    // In this table, only 502 to 504 are retryable; server failure covers 0 and below and 500 and
    // above, while 200 and 499 are neither.
    for (const Case c : {Case{-1, false, true}, Case{0, false, true}, Case{200, false, false},
                         Case{499, false, false}, Case{500, false, true}, Case{501, false, true},
                         Case{502, true, true}, Case{503, true, true}, Case{504, true, true},
                         Case{505, false, true}}) {
        EXPECT_EQ(IsRetryableHttpStatus(c.status), c.retryable) << c.status;
        EXPECT_EQ(IsServerFailureStatus(c.status), c.serverFailure) << c.status;
    }
    // EmptyResult() must give an empty container.
    EXPECT_THAT(EmptyResult(), IsEmpty());
}

}  // namespace
