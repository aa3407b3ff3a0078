// The utility options, run as the real executable.
#include "ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;

const std::string kExecutable = PRAVELLO_CHAT_EXECUTABLE;

struct OptionCase
{
    const char* name;
    std::vector<std::string> arguments;
    std::string expectedOutput;
    int expectedExitCode;
};

void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}


class UtilityOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(UtilityOption, PrintsExactlyAndExits)
{
    std::vector<std::string> argv{kExecutable};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProcessResult result = runProcess(argv);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, GetParam().expectedOutput);
    EXPECT_EQ(result.exitCode, GetParam().expectedExitCode) << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Options, UtilityOption,
    ::testing::Values(
        OptionCase{"NoArgument", {}, "Params not provided!", 255},
        OptionCase{"QtOptionsOnly", {"-platform", "xcb"}, "Params not provided!", 255},
        OptionCase{"AppVersion", {"-app-version"}, "12.0.6844.0\n", 0},
        OptionCase{"Bits", {"-bits"}, "8\n", 0},
        OptionCase{"QtVersion", {"-qt-version"}, "5.12.8\n", 0},
        OptionCase{"ExtraArgumentsIgnored", {"-bits", "-qt-version", "more"}, "8\n", 0},
        OptionCase{"QtOptionBeforeTheOption", {"-platform", "xcb", "-qt-version"}, "5.12.8\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

class SelfCompress : public ::testing::Test {
protected:
    // Copies the executable to <tmp>/<relativeDir>/pravello-chat and returns its path.
    QString placeExecutable(const QString& relativeDir)
    {
        const QString directory = root.filePath(relativeDir);
        EXPECT_TRUE(QDir().mkpath(directory));
        const QString copy = directory + "/pravello-chat";
        EXPECT_TRUE(QFile::copy(QString::fromStdString(kExecutable), copy));
        return copy;
    }

    static ProcessResult run(const QString& program, const QString& workingDirectory = {})
    {
        ProcessOptions options;
        options.workingDirectory = workingDirectory.toStdString();
        options.timeout = std::chrono::seconds(60);
        const ProcessResult result = runProcess({program.toStdString(), "-self-compress"}, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, "");
        return result;
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // What the system's gzip makes of a file.
    static QByteArray gunzipped(const QString& path)
    {
        const ProcessResult result = runProcess({"/bin/gzip", "-dc", path.toStdString()});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return QByteArray::fromStdString(result.standardOutput);
    }

    QTemporaryDir root;
};

TEST_F(SelfCompress, FromAReleaseDirectoryCopiesThreeLevelsUp)
{
    const QString program = placeExecutable("a/b/release");
    run(program);

    const QByteArray executable = contents(program);
    EXPECT_TRUE(gunzipped(program + ".gz") == executable);
    EXPECT_TRUE(contents(root.filePath("pravello-chat.gz")) == contents(program + ".gz"));
    EXPECT_TRUE(contents(root.filePath("pravello-chat.exe")) == executable);
}

TEST_F(SelfCompress, FromADebugDirectoryToo)
{
    const QString program = placeExecutable("a/b/debug");
    run(program);
    EXPECT_TRUE(QFile::exists(root.filePath("pravello-chat.gz")));
    EXPECT_TRUE(QFile::exists(root.filePath("pravello-chat.exe")));
}

TEST_F(SelfCompress, FromItsOwnDirectoryWritesOnlyTheGzip)
{
    const QString program = placeExecutable("a/b/release");
    run("./pravello-chat", root.filePath("a/b/release"));

    EXPECT_TRUE(gunzipped(program + ".gz") == contents(program));
    EXPECT_FALSE(QFile::exists(root.filePath("pravello-chat.gz")));
    EXPECT_FALSE(QFile::exists(root.filePath("pravello-chat.exe")));
}

TEST_F(SelfCompress, EveryGzInTheUpperPathBecomesExe)
{
    const QString program = placeExecutable("p.gz/a/b/release");
    ASSERT_TRUE(QDir().mkpath(root.filePath("p.exe/a/b/release")));
    run(program);

    EXPECT_TRUE(QFile::exists(root.filePath("p.gz/pravello-chat.gz")));
    EXPECT_TRUE(contents(root.filePath("p.exe/pravello-chat.exe")) == contents(program));
    EXPECT_FALSE(QFile::exists(root.filePath("p.gz/pravello-chat.exe")));
}

TEST_F(SelfCompress, ExistingCopiesAreNotOverwritten)
{
    const QString program = placeExecutable("a/b/release");
    QFile stale(root.filePath("pravello-chat.exe"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    run(program);
    EXPECT_EQ(contents(root.filePath("pravello-chat.exe")), QByteArray("stale"));
}

}  // namespace
