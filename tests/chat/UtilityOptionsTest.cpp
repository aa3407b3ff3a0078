// The utility options, run as the real executable: with the harness's display, with no
// display at all and with a display that no server answers.
#include "ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::runProcess;

// Path of the chat executable under test, fixed at build time by a macro.
const std::string kExecutable = PRAVELLO_CHAT_EXECUTABLE;

// What the child is started under: the command put before the program.
struct Display
{
    const char* name;
    std::vector<std::string> launcher;
};

// An empty launcher runs the program directly, so it inherits the harness's environment and its
// display.
const Display kHarnessDisplay{"HarnessDisplay", {}};
// As a service or a shell over SSH starts it.
const Display kNoDisplay{"NoDisplay", {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"}};
// A display number that no server on the test machine uses.
const Display kDeadDisplay{"DeadDisplay", {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:97", "QT_QPA_PLATFORM=xcb"}};

// Makes gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Display& display, std::ostream* os)
{
    *os << display.name;
}

ProcessResult runUnder(const Display& display, const std::string& program, const std::vector<std::string>& arguments,
                       const ProcessOptions& options = {})
{
    // The launcher words come first, so under kNoDisplay the argv is e.g. {"/usr/bin/env", "-u",
    // "DISPLAY", ..., program, "-bits"}, and env runs the program in the changed environment.
    std::vector<std::string> argv = display.launcher;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, options);
}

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

// The test's name: the case's, under the instantiation named for the display.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<Display, Case>>& info)
{
    // Only the case's part of the tuple is used; each instantiation's prefix already names the
    // display, giving names like "NoDisplay/UtilityOption.PrintsExactlyAndExits/Bits".
    return std::get<Case>(info.param).name;
}

// Answered the same wherever the program runs.
const std::vector<OptionCase> kAnswers{
    {"AppVersion", {"-app-version"}, "12.0.6844.0\n", 0},
    {"Bits", {"-bits"}, "8\n", 0},
    {"QtVersion", {"-qt-version"}, "5.12.8\n", 0},
    {"ExtraArgumentsIgnored", {"-bits", "-qt-version", "more"}, "8\n", 0},
    {"QtOptionBeforeTheOption", {"-platform", "xcb", "-qt-version"}, "5.12.8\n", 0},
    {"WidgetOptionBeforeTheOption", {"-style", "Fusion", "-app-version"}, "12.0.6844.0\n", 0},
    {"XOptionBeforeTheOption", {"-name", "pravello", "-bits"}, "8\n", 0},
    {"NoArgument", {}, "Params not provided!", 255},
    {"QtOptionsOnly", {"-platform", "xcb", "-style", "Fusion"}, "Params not provided!", 255}};

// Each option case runs once under each of the three displays, with one instantiation per display.
class UtilityOption : public ::testing::TestWithParam<std::tuple<Display, OptionCase>> {};

TEST_P(UtilityOption, PrintsExactlyAndExits)
{
    const auto& [display, option] = GetParam();
    const ProcessResult result = runUnder(display, kExecutable, option.arguments);
    // A timed-out run means the option did not end the program, and nothing else can then be
    // judged.
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, option.expectedOutput);
    // Standard error must stay empty even under the missing and the dead display, so these options
    // are answered without the display message that the session URL tests below expect.
    EXPECT_EQ(result.standardError, "");
    // Standard error is attached to the failure, to show why the exit code differs.
    EXPECT_EQ(result.exitCode, option.expectedExitCode) << result.standardError;
}

// Combine yields the cross product, here one display with each of the nine cases.
INSTANTIATE_TEST_SUITE_P(WithDisplay, UtilityOption,
                         ::testing::Combine(::testing::Values(kHarnessDisplay), ::testing::ValuesIn(kAnswers)),
                         caseName<OptionCase>);
INSTANTIATE_TEST_SUITE_P(NoDisplay, UtilityOption,
                         ::testing::Combine(::testing::Values(kNoDisplay), ::testing::ValuesIn(kAnswers)), caseName<OptionCase>);
INSTANTIATE_TEST_SUITE_P(DeadDisplay, UtilityOption,
                         ::testing::Combine(::testing::Values(kDeadDisplay), ::testing::ValuesIn(kAnswers)), caseName<OptionCase>);

// Any other word is a session URL, and a chat needs the display: without one the program
// says why and ends, instead of running a chat nobody can see, or aborting.
struct UrlCase
{
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

// Instantiated only for the two displays that no server answers.
class SessionUrlWithoutDisplay : public ::testing::TestWithParam<std::tuple<Display, UrlCase>> {};

TEST_P(SessionUrlWithoutDisplay, SaysWhyAndEndsWithoutStartingAChat)
{
    const auto& [display, url] = GetParam();
    const ProcessResult result = runUnder(display, kExecutable, url.arguments);
    // A chat that has started does not end on its own, so a timeout is reported as a chat start.
    ASSERT_FALSE(result.timedOut) << "a chat started";
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    // A chat start would report here that it made the log directory (the sandbox has none).
    EXPECT_EQ(result.standardOutput, "");
    // The toolkit's reason first, then the program's own line, last.
    const std::string& errors = result.standardError;
    // The program's own line, which must be the last thing on standard error.
    const std::string ownLine = "No X display could be reached: the chat cannot start.\n";
    const auto reason = errors.find("qt.qpa.xcb: could not connect to display");
    EXPECT_NE(reason, std::string::npos) << errors;
    // Guards the substr below, where errors.size() - ownLine.size() would wrap around for a
    // shorter string.
    ASSERT_GE(errors.size(), ownLine.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - ownLine.size()), ownLine) << errors;
    // The toolkit's message must start before the program's line, which fixes their order.
    EXPECT_LT(reason, errors.size() - ownLine.size()) << errors;
}

// "-APP-VERSION" differs in case from -app-version and so is taken as a URL; a Qt option before
// the URL must not change the outcome.
const std::vector<UrlCase> kSessionUrls{{"WebSocketUrl", {"ws://127.0.0.1:9/session"}},
                                        {"OptionWordInOtherCase", {"-APP-VERSION"}},
                                        {"QtOptionBeforeTheUrl", {"-style", "Fusion", "ws://127.0.0.1:9/session"}}};

INSTANTIATE_TEST_SUITE_P(NoDisplay, SessionUrlWithoutDisplay,
                         ::testing::Combine(::testing::Values(kNoDisplay), ::testing::ValuesIn(kSessionUrls)),
                         caseName<UrlCase>);
INSTANTIATE_TEST_SUITE_P(DeadDisplay, SessionUrlWithoutDisplay,
                         ::testing::Combine(::testing::Values(kDeadDisplay), ::testing::ValuesIn(kSessionUrls)),
                         caseName<UrlCase>);

// Its files are the same wherever it runs.
class SelfCompress : public ::testing::TestWithParam<Display> {
protected:
    // Copies the executable to <tmp>/<relativeDir>/pravello-chat and returns its path.
    QString placeExecutable(const QString& relativeDir)
    {
        // root is a new QTemporaryDir for each test, so the copies and outputs of one test never
        // meet those of another.
        const QString directory = root.filePath(relativeDir);
        EXPECT_TRUE(QDir().mkpath(directory));
        const QString copy = directory + "/pravello-chat";
        // QFile::copy fails if the target exists; EXPECT is used because a helper that returns a
        // value cannot use ASSERT.
        EXPECT_TRUE(QFile::copy(QString::fromStdString(kExecutable), copy));
        return copy;
    }

    // Static, yet it can call GetParam, which gtest also declares static.
    static ProcessResult run(const QString& program, const QString& workingDirectory = {})
    {
        ProcessOptions options;
        options.workingDirectory = workingDirectory.toStdString();
        // A minute is allowed for compressing the whole executable.
        options.timeout = std::chrono::seconds(60);
        // Every run passes only -self-compress, under the display that the test is instantiated
        // with.
        const ProcessResult result = runUnder(GetParam(), program.toStdString(), {"-self-compress"}, options);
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
        // Decompresses to standard output with the system's gzip, so the check does not rely on
        // the program's own code to read what it wrote.
        const ProcessResult result = runProcess({"/bin/gzip", "-dc", path.toStdString()});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return QByteArray::fromStdString(result.standardOutput);
    }

    QTemporaryDir root;
};

TEST_P(SelfCompress, FromAReleaseDirectoryCopiesThreeLevelsUp)
{
    // With the program in root/a/b/release, three levels up is root itself, where pravello-chat.gz
    // and pravello-chat.exe are expected.
    const QString program = placeExecutable("a/b/release");
    run(program);

    const QByteArray executable = contents(program);
    // The .gz beside the program must unpack to the exact executable bytes, and the .exe copy
    // above it is the uncompressed program.
    EXPECT_TRUE(gunzipped(program + ".gz") == executable);
    EXPECT_TRUE(contents(root.filePath("pravello-chat.gz")) == contents(program + ".gz"));
    EXPECT_TRUE(contents(root.filePath("pravello-chat.exe")) == executable);
}

TEST_P(SelfCompress, FromADebugDirectoryToo)
{
    const QString program = placeExecutable("a/b/debug");
    run(program);
    EXPECT_TRUE(QFile::exists(root.filePath("pravello-chat.gz")));
    EXPECT_TRUE(QFile::exists(root.filePath("pravello-chat.exe")));
}

TEST_P(SelfCompress, FromItsOwnDirectoryWritesOnlyTheGzip)
{
    const QString program = placeExecutable("a/b/release");
    // Run by a relative path from its own directory: the .gz appears beside it, but nothing is
    // written three levels up.
    run("./pravello-chat", root.filePath("a/b/release"));

    EXPECT_TRUE(gunzipped(program + ".gz") == contents(program));
    EXPECT_FALSE(QFile::exists(root.filePath("pravello-chat.gz")));
    EXPECT_FALSE(QFile::exists(root.filePath("pravello-chat.exe")));
}

TEST_P(SelfCompress, EveryGzInTheUpperPathBecomesExe)
{
    // Three levels up from root/p.gz/a/b/release is root/p.gz, which gets the .gz; the .exe goes
    // to the same place with "p.gz" turned into "p.exe".
    const QString program = placeExecutable("p.gz/a/b/release");
    // The p.exe tree is made beforehand, so the place for the .exe already exists.
    ASSERT_TRUE(QDir().mkpath(root.filePath("p.exe/a/b/release")));
    run(program);

    EXPECT_TRUE(QFile::exists(root.filePath("p.gz/pravello-chat.gz")));
    EXPECT_TRUE(contents(root.filePath("p.exe/pravello-chat.exe")) == contents(program));
    EXPECT_FALSE(QFile::exists(root.filePath("p.gz/pravello-chat.exe")));
}

TEST_P(SelfCompress, ExistingCopiesAreNotOverwritten)
{
    const QString program = placeExecutable("a/b/release");
    QFile stale(root.filePath("pravello-chat.exe"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    run(program);
    // The file that was there before keeps its contents.
    EXPECT_EQ(contents(root.filePath("pravello-chat.exe")), QByteArray("stale"));
}

// Self-compress must work with the harness display, with none and with a display that no server
// answers.
INSTANTIATE_TEST_SUITE_P(WithDisplay, SelfCompress, ::testing::Values(kHarnessDisplay));
INSTANTIATE_TEST_SUITE_P(NoDisplay, SelfCompress, ::testing::Values(kNoDisplay));
INSTANTIATE_TEST_SUITE_P(DeadDisplay, SelfCompress, ::testing::Values(kDeadDisplay));

}  // namespace
