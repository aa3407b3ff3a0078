// A staged file shows under its name only once it is complete, and never takes or touches a
// temporary name that is already there, whatever stands under it.
#include "support/monitoring/stagedfile.h"

#include "SmallTmpfs.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Tesmora::Common::StagedFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uintmax_t kDiskSize = 64 * 1024;

// Temporary names of this process, as staged files make them: the prefix, then a number.
std::string TemporaryPrefix()
{
    return ".staged-" + std::to_string(::getpid()) + "-";
}

fs::path TemporaryName(const fs::path& folder, unsigned long number)
{
    return folder / (TemporaryPrefix() + std::to_string(number) + ".tmp");
}

// The number of the temporary name that a staged file in `folder` takes now; the next one
// takes the number after it.
unsigned long CurrentNumber(const fs::path& folder)
{
    const StagedFile file(folder.string());
    const std::vector<std::string> names = testing_support::fileNames(folder);
    EXPECT_EQ(names.size(), 1u);
    return std::stoul(names.at(0).substr(TemporaryPrefix().size()));
}

// What shows under `target` once `content` is written, complete and placed.
std::string Placed(StagedFile& file, const fs::path& target, const std::string& content)
{
    file.Stream() << content;
    EXPECT_TRUE(file.Complete());
    EXPECT_EQ(file.Place(target.string(), StagedFile::Keep), StagedFile::Placed);
    return testing_support::readFile(target);
}

TEST(StagedFile, ContentOfManyBuffersArrivesWhole)
{
    const testing_support::TempDir folder;
    std::string content;
    for (int i = 0; content.size() < 3 * 8192 + 100; ++i)
        content += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    StagedFile file(folder.string());
    EXPECT_EQ(Placed(file, folder.path() / "target", content), content);
    EXPECT_THAT(testing_support::fileNames(folder.path()), ElementsAre("target"));
}

TEST(StagedFile, ShowsUnderItsNameOnlyOnceComplete)
{
    const testing_support::TempDir folder;
    const fs::path target = folder.path() / "target";
    StagedFile file(folder.string());
    file.Stream() << "content";
    EXPECT_EQ(file.Place(target.string(), StagedFile::Replace), StagedFile::Failed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(file.Complete());
    EXPECT_EQ(file.Place(target.string(), StagedFile::Replace), StagedFile::Placed);
    EXPECT_EQ(testing_support::readFile(target), "content");
}

// Only a name that is there already is taken, so that the caller may try another; a name
// too long or in a missing folder is a failure, kept or replaced alike, and leaves nothing.
enum class Target { Free, TakenByAFile, TooLong, InAMissingFolder };

struct PlaceCase
{
    const char* name;
    Target target;
    StagedFile::Existing existing;
    StagedFile::Placement placement;
};

void PrintTo(const PlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class StagedFilePlacement : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(StagedFilePlacement, TellsATakenNameFromAFailure)
{
    const PlaceCase& c = GetParam();
    const testing_support::TempDir folder;
    fs::path target = folder.path() / "target";
    if (c.target == Target::TakenByAFile)
        testing_support::writeFile(target, "there before");
    else if (c.target == Target::TooLong)
        target = folder.path() / std::string(256, 'n');
    else if (c.target == Target::InAMissingFolder)
        target = folder.path() / "missing" / "target";
    const std::vector<std::string> before = testing_support::fileNames(folder.path());
    {
        StagedFile file(folder.string());
        file.Stream() << "new";
        ASSERT_TRUE(file.Complete());
        EXPECT_EQ(file.Place(target.string(), c.existing), c.placement);
    }
    if (c.placement == StagedFile::Placed) {
        EXPECT_THAT(testing_support::fileNames(folder.path()), ElementsAre("target"));
        EXPECT_EQ(testing_support::readFile(target), "new");
        return;
    }
    EXPECT_EQ(testing_support::fileNames(folder.path()), before);
    if (c.target == Target::TakenByAFile) {
        EXPECT_EQ(testing_support::readFile(target), "there before");
    }
}

const PlaceCase kPlaceCases[] = {
    {"FreeName", Target::Free, StagedFile::Keep, StagedFile::Placed},
    {"NameTaken", Target::TakenByAFile, StagedFile::Keep, StagedFile::NameTaken},
    {"NameTooLong", Target::TooLong, StagedFile::Keep, StagedFile::Failed},
    {"FolderMissing", Target::InAMissingFolder, StagedFile::Keep, StagedFile::Failed},
    {"NameTakenReplaced", Target::TakenByAFile, StagedFile::Replace, StagedFile::Placed},
    {"NameTooLongToReplace", Target::TooLong, StagedFile::Replace, StagedFile::Failed},
};

INSTANTIATE_TEST_SUITE_P(Cases, StagedFilePlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// Names left behind by a process of the same number that died while writing: a longer
// file, and a link to a file elsewhere.
TEST(StagedFile, NamesLeftBehindAreSkippedAndKept)
{
    const testing_support::TempDir folder;
    const testing_support::TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    testing_support::writeFile(victim, "not to be written");
    const unsigned long next = CurrentNumber(folder.path()) + 1;
    const std::string leftBehind = "a longer file left behind";
    testing_support::writeFile(TemporaryName(folder.path(), next), leftBehind);
    fs::create_symlink(victim, TemporaryName(folder.path(), next + 1));

    StagedFile file(folder.string());
    EXPECT_EQ(Placed(file, folder.path() / "target", "new"), "new");
    EXPECT_EQ(testing_support::readFile(TemporaryName(folder.path(), next)), leftBehind);
    EXPECT_TRUE(fs::is_symlink(TemporaryName(folder.path(), next + 1)));
    EXPECT_EQ(testing_support::readFile(victim), "not to be written");
    EXPECT_EQ(testing_support::fileNames(folder.path()).size(), 3u);
}

TEST(StagedFile, FolderWhoseNamesAreAllTakenIsLeftAsItWas)
{
    const testing_support::TempDir folder;
    const unsigned long next = CurrentNumber(folder.path()) + 1;
    const unsigned long taken = 1000;  // more names than a staged file tries
    for (unsigned long number = next; number < next + taken; ++number)
        testing_support::writeFile(TemporaryName(folder.path(), number), "taken");
    {
        StagedFile file(folder.string());
        file.Stream() << "new";
        EXPECT_FALSE(file.Complete());
        EXPECT_EQ(file.Place((folder.path() / "target").string(), StagedFile::Replace), StagedFile::Failed);
    }
    EXPECT_EQ(testing_support::fileNames(folder.path()).size(), taken);
    for (unsigned long number = next; number < next + taken; ++number)
        ASSERT_EQ(testing_support::readFile(TemporaryName(folder.path(), number)), "taken") << number;
}

TEST(StagedFile, FileThatCannotBeWrittenIsNeitherCompleteNorPlaced)
{
    ASSERT_NE(std::getenv("PRAVELLO_IN_AGENT_SANDBOX"), nullptr) << "run under tests/harness/run-test.sh --agent-sandbox";
    const testing_support::TempDir folder;
    {
        const testing_support::SmallTmpfs disk(folder.path(), kDiskSize);
        ASSERT_TRUE(disk.fillLeaving(0, "filler"));
        {
            StagedFile file(folder.string());
            file.Stream() << "content";
            EXPECT_FALSE(file.Complete());
            EXPECT_EQ(file.Place((folder.path() / "target").string(), StagedFile::Replace), StagedFile::Failed);
        }
        EXPECT_THAT(testing_support::fileNames(folder.path()), ElementsAre("filler"));
    }
    EXPECT_THAT(testing_support::fileNames(folder.path()), IsEmpty());
}

}  // namespace
