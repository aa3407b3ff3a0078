// The digests against the system's sha256sum, md5sum and sha1sum, and the file digests on
// missing, unreadable and late-appearing files.
#include "support/commonutils.h"

#include "ProcessRunner.h"
#include "tests/logging/LogTestSupport.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/exception.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using testing_support::writeFile;

// The hex digest that a coreutils sum program prints for a file.
std::string systemDigest(const std::string& program, const fs::path& file)
{
    // Coreutils prints the digest, spaces and the file name, so the text before the first space is
    // the lowercase hex digest.
    const testing_support::ProcessResult result = testing_support::runProcess({"/usr/bin/" + program, file.string()});
    // EXPECT rather than ASSERT because ASSERT needs a void function; on failure the returned text
    // is whatever standard output held.
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.standardError;
    return result.standardOutput.substr(0, result.standardOutput.find(' '));
}

std::string randomBytes(std::size_t size)
{
    // A fixed seed of 7 makes the bytes the same on every run, so a failing case can be repeated.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// ----- Known digests -------------------------------------------------------------

struct ContentCase
{
    const char* name;
    std::string content;
};

// Lets gtest name a failing case by its name instead of printing all of its content bytes.
void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.name;
}

class KnownDigests : public ::testing::TestWithParam<ContentCase>
{
protected:
    void SetUp() override
    {
        writeFile(file, GetParam().content);
        // The expected digests come from the system tools at setup, so the test holds no fixed hex
        // values.
        sha256 = systemDigest("sha256sum", file);
        md5 = systemDigest("md5sum", file);
        sha1 = systemDigest("sha1sum", file);
    }

    testing_support::TempDir dir;
    fs::path file = dir.path() / "data.bin";
    std::string sha256;
    std::string md5;
    std::string sha1;
};

TEST_P(KnownDigests, EveryFormAgreesWithTheSystemTools)
{
    const std::string& content = GetParam().content;
    const std::string path = file.string();

    EXPECT_EQ(GetFileSha256(path), sha256);
    EXPECT_EQ(GetFileSha256WithRetry(path), sha256);
    std::ifstream stream(file, std::ios::binary);
    EXPECT_EQ(ComputeSha256Hex(stream), sha256);
    std::istringstream text(content);
    EXPECT_EQ(GetSha256Hex(text), sha256);
    // Sha256Bytes gives raw bytes, and ToHex must turn those 32 bytes into the same 64 hex
    // characters that sha256sum prints.
    const std::string raw = Sha256Bytes(content);
    EXPECT_EQ(raw.size(), 32u);
    EXPECT_EQ(ToHex(raw), sha256);

    EXPECT_EQ(ComputeFileMd5(path), md5);
    EXPECT_EQ(GetFileMd5(path), md5);
    EXPECT_EQ(GetFileMd5WithRetry(path), md5);
    EXPECT_EQ(ComputeMd5Hex(content), md5);
    EXPECT_EQ(GetMd5Hex(content), md5);

    EXPECT_EQ(ComputeFileSha1(path), sha1);
    EXPECT_EQ(GetFileSha1(path), sha1);
}

TEST_P(KnownDigests, VerifyFileHashIgnoresTheCaseOfTypeAndDigest)
{
    const std::string path = file.string();
    // Each literal is copied into a std::string; all three spellings of the type must be accepted.
    for (const std::string type : {"md5", "MD5", "Md5"}) {
        EXPECT_TRUE(VerifyFileHash(path, md5, type)) << type;
        // The upper-cased expected digest must still match, so the digest comparison ignores case.
        EXPECT_TRUE(VerifyFileHash(path, boost::to_upper_copy(md5), type)) << type;
        // The sha1 digest of the same file must be rejected when md5 is the requested type.
        EXPECT_FALSE(VerifyFileHash(path, sha1, type)) << type;
    }
    for (const std::string type : {"sha1", "SHA1"}) {
        EXPECT_TRUE(VerifyFileHash(path, boost::to_upper_copy(sha1), type)) << type;
        EXPECT_FALSE(VerifyFileHash(path, md5, type)) << type;
    }
}

// The large file is read in several blocks, the last one short.
INSTANTIATE_TEST_SUITE_P(Contents, KnownDigests,
                         ::testing::Values(ContentCase{"empty", ""}, ContentCase{"abc", "abc"},
                                           ContentCase{"withNulBytes", std::string("a\0b\0", 4)},
                                           ContentCase{"severalBlocks", randomBytes(3 * DIGEST_READ_SIZE + 17)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamDigest, CoversOnlyWhatIsLeftToRead)
{
    // The digest of no input, which is the expected result whenever nothing is left to read.
    const std::string emptyDigest = ToHex(Sha256Bytes(""));
    std::istringstream stream("abcdef");
    // Skips "abc", so only "def" remains to be read.
    stream.ignore(3);
    EXPECT_EQ(ComputeSha256Hex(stream), ToHex(Sha256Bytes("def")));
    EXPECT_EQ(ComputeSha256Hex(stream), emptyDigest) << "a stream at its end";

    std::istringstream failed("abc");
    failed.setstate(std::ios::failbit);
    // A stream in the fail state yields no bytes, so the result is the empty digest rather than an
    // error.
    EXPECT_EQ(ComputeSha256Hex(failed), emptyDigest);
}

// ----- Files that give no digest ---------------------------------------------------

class FileDigestFailures : public logging_test::LoggerTest
{
protected:
    void SetUp() override { init(); }

    testing_support::TempDir dir;
};

TEST_F(FileDigestFailures, MissingFileGivesNothingAtOnceAndSilently)
{
    // A path inside the temporary directory that is never created.
    const std::string missing = (dir.path() / "missing").string();
    const auto start = Clock::now();
    EXPECT_EQ(GetFileSha256(missing), "");
    EXPECT_EQ(GetFileSha256WithRetry(missing), "");
    EXPECT_EQ(ComputeFileMd5(missing), "");
    EXPECT_EQ(GetFileMd5WithRetry(missing), "");
    EXPECT_EQ(ComputeFileSha1(missing), "");
    EXPECT_FALSE(VerifyFileHash(missing, "d41d8cd98f00b204e9800998ecf8427e", "md5"));
    // Staying under five seconds shows the retry forms do not wait out HASH_RETRY_WAIT on a
    // missing file.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(FileDigestFailures, ReadErrorGivesNothing)
{
    // A directory opens like a file, and its first read fails.
    const std::string folder = dir.string();
    // Three calls on a directory, yet the expected log holds a single read-error line.
    EXPECT_EQ(GetFileSha256(folder), "");
    EXPECT_EQ(ComputeFileMd5(folder), "");
    EXPECT_EQ(ComputeFileSha1(folder), "");
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre(StartsWith("E Failed to read file. basic_filebuf::xsgetn error reading the file")));
}

TEST_F(FileDigestFailures, UnreadableStatusThrowsOnlyFromTheMd5Retry)
{
    const fs::path loop = dir.path() / "loop";
    // A symlink pointing at itself, so any stat through it fails with too many levels of links.
    fs::create_symlink(loop, loop);
    EXPECT_EQ(GetFileSha256WithRetry(loop.string()), "");
    // The sha256 retry returns "" on this path, while the md5 retry and VerifyFileHash with type
    // md5 throw boost::filesystem_error.
    EXPECT_THROW(GetFileMd5WithRetry(loop.string()), boost::filesystem::filesystem_error);
    EXPECT_THROW(VerifyFileHash(loop.string(), "00", "md5"), boost::filesystem::filesystem_error);
}

TEST_F(FileDigestFailures, VerifyFileHashRejectsAnEmptyDigestAndUnknownTypes)
{
    const fs::path file = dir.path() / "data.bin";
    writeFile(file, "abc");
    // A directory would keep the md5 retries waiting: an empty digest must not read at all.
    const auto start = Clock::now();
    // An empty expected digest gives false before any read; the five-second bound would catch a
    // wait.
    EXPECT_FALSE(VerifyFileHash(dir.string(), "", "md5"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The digest is correct, but "sha256" is not an accepted type, so the result is false and one
    // error line names the type and path.
    EXPECT_FALSE(VerifyFileHash(file.string(), ToHex(Sha256Bytes("abc")), "sha256"));
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("E Unknown hash type sha256 requested for " + file.string()));
}

// The retry waits are the real 30 s: these two run for 90 and 60 s.
TEST_F(FileDigestFailures, Sha256RetryGivesUpAfterThreeWaits)
{
    const auto start = Clock::now();
    EXPECT_EQ(GetFileSha256WithRetry(dir.string()), "");
    const auto waited = Clock::now() - start;
    // Four reads with three waits between them, so at least three waits and under ten seconds of
    // slack.
    EXPECT_GE(waited, 3 * HASH_RETRY_WAIT);
    EXPECT_LT(waited, 3 * HASH_RETRY_WAIT + std::chrono::seconds(10));

    const std::string readError = "E Failed to read file. basic_filebuf::xsgetn error reading the file";
    const std::string retry = "I Failed to get file sha-256 hash, attempting in 30 seconds.";
    // The four read errors alternate with the three retry notices; no notice follows the last
    // failure.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre(StartsWith(readError), retry, StartsWith(readError), retry, StartsWith(readError), retry,
                            StartsWith(readError)));
}

TEST_F(FileDigestFailures, Md5RetryReturnsTheDigestOnceTheFileCanBeRead)
{
    // A directory that becomes a file during the second wait.
    const fs::path path = dir.path() / "late";
    fs::create_directory(path);
    // Sleeping 1.5 waits puts the change inside the second wait: reads at 0 and at 1 wait still
    // see a directory, and the read at 2 waits finds the file.
    auto replace = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(HASH_RETRY_WAIT + HASH_RETRY_WAIT / 2);
        fs::remove(path);
        writeFile(path, "abc");
    });

    const auto start = Clock::now();
    EXPECT_EQ(GetFileMd5WithRetry(path.string()), ComputeMd5Hex("abc"));
    const auto waited = Clock::now() - start;
    // get() waits for the replacement to finish and rethrows anything it threw, before the timing
    // checks.
    replace.get();
    EXPECT_GE(waited, 2 * HASH_RETRY_WAIT);
    // Between two and three waits: two failed reads, two notices and success on the third read.
    EXPECT_LT(waited, 3 * HASH_RETRY_WAIT);
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("I Failed to get file hash, attempting in 30 seconds.",
                            "I Failed to get file hash, attempting in 30 seconds."));
}

}  // namespace
