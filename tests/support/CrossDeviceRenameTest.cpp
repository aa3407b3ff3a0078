// RenameWithRetry from the temporary directory into the tmpfs that the harness mounts over
// /opt/TesmoraAgent in a private mount namespace: two file systems, so every move is a
// copy and a removal.
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"
#include "SmallTmpfs.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;

const fs::path kOtherFileSystem = "/opt/TesmoraAgent";

using testing_support::writeFile;

// Gives 0 when stat fails, so two unreadable paths compare equal and SetUp stops instead of
// running on a single file system.
dev_t deviceOf(const fs::path& path)
{
    struct stat status{};
    return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

class CrossDeviceRename : public logging_test::LoggerTest
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test when both paths share a device: a plain rename would then
        // succeed and the copy path these tests check would never run.
        ASSERT_NE(deviceOf(dir.path()), deviceOf(kOtherFileSystem)) << "run this test in the agent sandbox";
        init();
        writeFile(source, "new");
        // Mode 0640 is set so that the first test can check the copy has the source's permissions
        // rather than defaults.
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }

    void TearDown() override
    {
        // Targets lie outside dir, so they are removed here; remove_all covers the tests that
        // point target at a file under small or at a whole directory.
        fs::remove_all(target);
        LoggerTest::TearDown();
    }

    std::string copyNotice() const
    {
        // Expected first log line of every cross-device attempt, written as severity letter plus
        // text; 18 is the error number given with the cross-device message.
        return "E Failed to rename file " + source.string() + " to " + target.string()
               + ". The agent will proceed to copy the file and then remove the original."
                 " Error: <Invalid cross-device link>. Error: 18";
    }

    testing_support::TempDir dir;
    fs::path source = dir.path() / "source.txt";
    fs::path target = kOtherFileSystem / "target.txt";
};

TEST_F(CrossDeviceRename, CopiesTheFileAndRemovesTheSource)
{
    // Three attempts with a 10 000 pause, yet the first attempt succeeds through copy and removal,
    // so no pause is taken.
    EXPECT_EQ(RenameWithRetry(source.string(), target.string(), 3, 10'000), std::make_tuple(true, 0));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(testing_support::readFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_THAT(logging_test::severityAndText(loggedLines()), ElementsAre(copyNotice()));
}

TEST_F(CrossDeviceRename, ReplacesAnExistingTargetAsARenameDoes)
{
    writeFile(target, "old");
    // A single attempt with no pause is enough: the copy overwrites the existing "old" file just
    // as a rename would.
    EXPECT_EQ(RenameWithRetry(source.string(), target.string(), 1, 0), std::make_tuple(true, 0));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(testing_support::readFile(target), "new");
    // A directory listing of exactly one name shows that no extra copy name is left beside the
    // target.
    EXPECT_THAT(testing_support::fileNames(kOtherFileSystem), ElementsAre("target.txt")) << "no copy is left behind";
}

TEST_F(CrossDeviceRename, FailedCopyIsRetriedAndKeepsSourceAndTarget)
{
    const fs::path small = kOtherFileSystem / "small";
    fs::create_directory(small);
    // A 16 KiB tmpfs over small holds the three-byte "old" but not the 64 KiB source, so every
    // copy into it runs out of space partway.
    const testing_support::SmallTmpfs full(small, 16 * 1024);
    target = small / "target.txt";
    writeFile(target, "old");
    const std::string content(64 * 1024, 'x');
    writeFile(source, content);

    // Two attempts 100 apart both fail to copy, so the result is (false, 0) and source and target
    // keep their contents.
    EXPECT_EQ(RenameWithRetry(source.string(), target.string(), 2, 100), std::make_tuple(false, 0));
    EXPECT_EQ(testing_support::readFile(source), content);
    EXPECT_EQ(testing_support::readFile(target), "old");
    EXPECT_THAT(testing_support::fileNames(small), ElementsAre("target.txt")) << "no partial copy is left behind";

    // The reason is the library's: a short write may be told as an I/O error.
    const auto copyFailure =
        StartsWith("E Failed to copy file " + source.string() + " to " + target.string() + ". Error: <");
    const std::string renameFailure = "E Failed to rename file " + source.string() + " to " + target.string()
                                      + ". Error: <Invalid cross-device link>.";
    // Each attempt logs the copy notice, the copy failure and the rename failure; the pause of 100
    // is shown as "Retry in 0 s" (2 000 shows as 2 s elsewhere), and the last attempt carries no
    // retry text.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre(copyNotice(), copyFailure, renameFailure + " Retry in 0 s. Error: 18", copyNotice(),
                            copyFailure, renameFailure + " Error: 18"));
}

TEST_F(CrossDeviceRename, DirectoryIsCopiedAndItsSourceStays)
{
    const fs::path folder = dir.path() / "folder";
    fs::create_directories(folder / "inner");
    writeFile(folder / "inner" / "file.txt", "inside");
    // The target directory does not exist yet, so the whole tree under folder is copied to it.
    target = kOtherFileSystem / "folder";

    EXPECT_EQ(RenameWithRetry(folder.string(), target.string(), 1, 0), std::make_tuple(true, 0));
    EXPECT_EQ(testing_support::readFile(target / "inner" / "file.txt"), "inside");
    EXPECT_TRUE(fs::exists(folder / "inner" / "file.txt"));
    const std::vector<std::string> lines = logging_test::severityAndText(loggedLines());
    // The first line is the copy notice; the second reports that the non-empty source directory
    // was not removed, while the call still returns (true, 0).
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "E Failed remove file " + folder.string() + ". Error: <Directory not empty>. Error: 39");
}

}  // namespace
