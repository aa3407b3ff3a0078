// The fallback for an unusable chat log directory.
#include "chat/ChatLog.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// A case builds a path inside the scratch folder and says whether ensureLogDirectoryUsable should
// keep it.
struct DirectoryCase
{
    const char* name;
    QString (*make)(const QTemporaryDir& scratch);
    bool kept;
};

void PrintTo(const DirectoryCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnsureLogDirectoryUsable : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(EnsureLogDirectoryUsable, FallsBackToTheTemporaryDirectory)
{
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString directory = GetParam().make(scratch);
    // chatLogDirectory is global state: it is set before the call and read back afterwards.
    chatLogDirectory = directory;

    ensureLogDirectoryUsable();

    // Empty paths, missing paths and paths that are not directories are all replaced by the system
    // temporary location; only a usable folder stays as it was.
    const QString expected =
        GetParam().kept ? directory : QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    EXPECT_EQ(chatLogDirectory.toStdString(), expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnsureLogDirectoryUsable,
    ::testing::Values(
        DirectoryCase{"Empty", [](const QTemporaryDir&) { return QString(); }, false},
        DirectoryCase{"Missing", [](const QTemporaryDir& scratch) { return scratch.filePath("missing"); }, false},
        DirectoryCase{"AFile",
                      [](const QTemporaryDir& scratch) {
                          // The file is created and then closed when QFile leaves scope, giving a
                          // path that exists but is not a directory.
                          QFile file(scratch.filePath("file"));
                          file.open(QIODevice::WriteOnly);
                          return file.fileName();
                      },
                      false},
        DirectoryCase{"UsableDirectory", [](const QTemporaryDir& scratch) { return scratch.path(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
