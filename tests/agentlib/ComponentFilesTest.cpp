// Component files: whole-file reads, descriptors, refreshing components from the
// test's resources (":/test_component.txt", ":/empty_component") and the event-log
// query against a stand-in "powershell.exe".
#include "agentlib/agentutils.h"

#include "tests/logging/LogTestSupport.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// Failures show folder listings as text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace Tesmora::AgentLib;
using logging_test::LoggerTest;

// Name shared by the resource ":/test_component.txt" and the target file that each test creates or
// expects in its temporary folder. The resource's bytes are the reference for what an up-to-date
// target holds.
const QString kComponent = QStringLiteral("test_component.txt");

// Substring search over the captured log lines, so a check can match a message without knowing its
// prefix. It returns false for an empty vector.
bool Logged(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// Reads a file or a Qt resource whole. A failed open is only a non-fatal expectation: readAll then
// yields an empty array, so the caller's comparison still runs and fails visibly.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Creates or truncates the file and requires every byte to be written. ASSERT in a void helper
// returns only from the helper, so the calling test keeps running after a failure here.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a read-only regular file gives 0444.
unsigned ModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Hidden and system entries are included, so a leftover dot-file or temporary copy changes the
// listing.
QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Hex SHA-256 of a file, in the form the update code writes into its checksum log lines. An
// unreadable path gives an empty string.
std::string Hex(const QString& path)
{
    return ComputeFileHash(path, QCryptographicHash::Sha256).toHex().toStdString();
}

// Each test gets its own temporary folder, which is deleted with the fixture. init() runs only
// after the folder has been found valid.
class ComponentFiles : public LoggerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        init();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const { return EntriesOf(dir.path()); }

    QTemporaryDir dir;
};

TEST_F(ComponentFiles, ReadFileToStringKeepsEveryByte)
{
    // The explicit length 7 is needed because the literal holds NUL bytes, and a plain
    // char-pointer constructor would stop at the first one.
    const QByteArray bytes("a\0b\r\n\0\xff", 7);
    WriteFile(path("bytes"), bytes);
    const std::string content = ReadFileToString(path("bytes").toStdString());
    // Embedded NULs, CR LF and 0xff must all survive. A read that stops at NUL, translates line
    // ends or decodes text would change the size from 7.
    EXPECT_EQ(content, bytes.toStdString());
    EXPECT_EQ(content.size(), 7u);
    // A missing file and a folder both give an empty string, not an exception.
    EXPECT_EQ(ReadFileToString(path("missing").toStdString()), "");
    EXPECT_EQ(ReadFileToString(dir.path().toStdString()), "");
}

// One row of the descriptor test: the file content to write, and the values the three
// out-parameters must hold afterwards.
struct DescriptorCase
{
    const char* name;
    const char* content;
    const char* url;  // expected values; the out-parameters start as "old"
    const char* fileName;
    const char* sha256;
    const char* errorLine;  // a part of the expected error line; null: nothing logged
};

void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fragment of the message logged for a missing file or content that does not parse. It is matched
// verbatim, so it must follow the logged text exactly.
const char* const kJsonError = "is empty or or has an incorrect JSON format";

class ComponentDescriptor : public ComponentFiles, public ::testing::WithParamInterface<DescriptorCase> {};

// Each out-parameter starts as "old", so a member that was never assigned is visible. A JSON
// object assigns only the keys it has. An array or a number parses, but it assigns nothing and
// logs nothing.
TEST_P(ComponentDescriptor, AssignsThePresentMembers)
{
    const DescriptorCase& c = GetParam();
    WriteFile(path("descriptor.json"), c.content);
    std::string url = "old";
    std::string fileName = "old";
    std::string sha256 = "old";
    ReadComponentDescriptor(path("descriptor.json").toStdString(), url, fileName, sha256);
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_EQ(sha256, c.sha256);

    const std::vector<std::string> lines = loggedLines();
    if (c.errorLine) {
        EXPECT_TRUE(Logged(lines, c.errorLine));
    } else {
        EXPECT_TRUE(lines.empty());
    }
}

// Four kinds of content fail to parse: empty, two top-level values, a trailing comment and a
// truncated object. Each logs the JSON error and leaves all three outputs "old". A fileName of
// ".." or one with a path is refused by itself: URL and sha256 are still assigned, fileName stays
// "old", and a refusal is logged. An extra key such as size is ignored.
INSTANTIATE_TEST_SUITE_P(
    Contents, ComponentDescriptor,
    ::testing::Values(
        DescriptorCase{"AllMembers", R"({"URL": "https://x.example.com/c.bin", "fileName": "c.bin", "sha256": "ab12", "size": 3})",
                       "https://x.example.com/c.bin", "c.bin", "ab12", nullptr},
        DescriptorCase{"OneMember", R"({"sha256": ""})", "old", "old", "", nullptr},
        DescriptorCase{"Array", R"([{"URL": "u"}])", "old", "old", "old", nullptr},
        DescriptorCase{"Number", "42", "old", "old", "old", nullptr},
        DescriptorCase{"Empty", "", "old", "old", "old", kJsonError},
        DescriptorCase{"TwoValues", R"({"URL": "u"} {"URL": "v"})", "old", "old", "old", kJsonError},
        DescriptorCase{"Comment", "{\"URL\": \"u\"} // note", "old", "old", "old", kJsonError},
        DescriptorCase{"Truncated", R"({"URL": "u")", "old", "old", "old", kJsonError},
        DescriptorCase{"ParentName", R"({"URL": "u", "fileName": "..", "sha256": "s"})", "u", "old", "s", "names a component file outside its folder"},
        DescriptorCase{"NameWithPath", R"({"URL": "u", "fileName": "../../etc/cron.d/x", "sha256": "s"})", "u", "old", "s", "names a component file outside its folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fileName of the wrong JSON type makes type_error leave ReadComponentDescriptor. URL has
// already been assigned and the later members have not, which shows the members are read in the
// order URL, fileName, sha256.
TEST_F(ComponentFiles, DescriptorMemberOfAnotherTypeThrowsAfterTheEarlierMembers)
{
    WriteFile(path("descriptor.json"), R"({"URL": "u", "fileName": 7, "sha256": "s"})");
    std::string url, fileName = "old", sha256 = "old";
    EXPECT_THROW(ReadComponentDescriptor(path("descriptor.json").toStdString(), url, fileName, sha256),
                 nlohmann::json::type_error);
    EXPECT_EQ(url, "u");
    EXPECT_EQ(fileName, "old");
    EXPECT_EQ(sha256, "old");
}

// A missing file gets the same message as bad JSON, with the full path after "The ", and all three
// outputs stay unchanged.
TEST_F(ComponentFiles, MissingDescriptorIsLogged)
{
    std::string url = "old", fileName = "old", sha256 = "old";
    ReadComponentDescriptor(path("missing.json").toStdString(), url, fileName, sha256);
    EXPECT_EQ(url + fileName + sha256, "oldoldold");
    EXPECT_TRUE(Logged(loggedLines(), "The " + path("missing.json").toStdString() +
                                          " is empty or or has an incorrect JSON format"));
}

// The two digests are the standard SHA-256 results for "abc" and for empty input. A missing file
// and a folder give an empty array instead, so "unreadable" can be told apart from "empty".
TEST_F(ComponentFiles, ComputeFileHashOfContentAndOfUnreadableFiles)
{
    WriteFile(path("abc"), "abc");
    EXPECT_EQ(Hex(path("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hex(path("empty")), "");  // missing
    WriteFile(path("empty"), "");
    EXPECT_EQ(Hex(path("empty")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(ComputeFileHash(dir.path(), QCryptographicHash::Sha256).isEmpty());
}

// With no target present, the resource is copied in and made read-only, and nothing else is left
// in the folder.
TEST_F(ComponentFiles, MissingTargetIsCopiedReadOnly)
{
    EXPECT_TRUE(UpdateComponent(dir.path(), kComponent));
    const QString target = path(kComponent);
    EXPECT_EQ(ReadAll(target), ReadAll(":/" + kComponent));
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(entries(), QStringList{kComponent});

    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(Logged(lines, "Component test_component.txt' copied from :/test_component.txt to " +
                                  target.toStdString()));
    EXPECT_TRUE(Logged(lines, "Update component result: true"));
}

// The target's hash equals the resource's, so nothing is written. Mode 0640 and the modification
// time stay as they were, which shows that no copy or chmod took place.
TEST_F(ComponentFiles, EqualTargetIsLeftAlone)
{
    const QString target = path(kComponent);
    WriteFile(target, ReadAll(":/" + kComponent));
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QDateTime modified = QFileInfo(target).lastModified();

    EXPECT_TRUE(UpdateComponent(dir.path(), kComponent));
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(QFileInfo(target).lastModified(), modified);
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(Logged(lines, "The checksums are not empty and they are the same. No update needed"));
    EXPECT_TRUE(Logged(lines, "Update component result: true"));
}

// An empty target counts as current only because ":/empty_component" is empty too; this relies on
// that resource being empty.
TEST_F(ComponentFiles, EmptyTargetOfEmptyResourceIsUpToDate)
{
    WriteFile(path("empty_component"), "");
    EXPECT_TRUE(UpdateComponent(dir.path(), QStringLiteral("empty_component")));
    EXPECT_TRUE(Logged(loggedLines(), "No update needed"));
}

// This uses the std::string overload. The logged line names the resource and its hash first, then
// the target and the stale hash. The folder must hold only the component afterwards, so any
// temporary copy must have been renamed or removed.
TEST_F(ComponentFiles, DifferingTargetIsReplaced)
{
    const QString target = path(kComponent);
    WriteFile(target, "an older component");
    const std::string staleHash = Hex(target);

    EXPECT_TRUE(UpdateComponent(dir.path().toStdString(), kComponent.toStdString()));
    EXPECT_EQ(ReadAll(target), ReadAll(":/" + kComponent));
    EXPECT_EQ(entries(), QStringList{kComponent}) << "no temporary copy is left behind";

    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(Logged(lines, "CLI Error: Wrong checksum, remove and re-extract. Files: :/test_component.txt (" +
                                  Hex(":/" + kComponent) + ") != " + target.toStdString() + " (" + staleHash + ")"));
    EXPECT_TRUE(Logged(lines, "Update component result: true"));
}

// The first update leaves a 0444 target. The test makes it writable only long enough to alter it,
// then makes it read-only again. The second update, through the wide-string overload, must still
// replace it.
TEST_F(ComponentFiles, ReadOnlyStaleCopyIsReplacedToo)
{
    ASSERT_TRUE(UpdateComponent(dir.path(), kComponent));
    const QString target = path(kComponent);
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    WriteFile(target, "tampered");
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    EXPECT_TRUE(UpdateComponent(std::wstring(dir.path().toStdWString()), kComponent.toStdWString()));
    EXPECT_EQ(ReadAll(target), ReadAll(":/" + kComponent));
}

// With neither a target nor a resource, the call fails, logs both the target path and the resource
// path it tried, and creates nothing.
TEST_F(ComponentFiles, NeitherTargetNorResource)
{
    EXPECT_FALSE(UpdateComponent(dir.path(), QStringLiteral("no_such_component")));
    EXPECT_TRUE(entries().isEmpty());
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(Logged(lines, "Error: " + path("no_such_component").toStdString() +
                                  " not found. Possible path: :/no_such_component."));
    EXPECT_TRUE(Logged(lines, "Update component result: false"));
}

// A target without a matching resource is neither changed nor removed. The result is false, and no
// line containing "Error" is logged.
TEST_F(ComponentFiles, TargetWithoutResourceIsKept)
{
    WriteFile(path("no_such_component"), "installed by someone else");
    EXPECT_FALSE(UpdateComponent(dir.path(), QStringLiteral("no_such_component")));
    EXPECT_EQ(ReadAll(path("no_such_component")), QByteArray("installed by someone else"));
    const std::vector<std::string> lines = loggedLines();
    EXPECT_FALSE(Logged(lines, "Error"));
    EXPECT_TRUE(Logged(lines, "Update component result: false"));
}

// "link/../test_component.txt" names an existing resource, since resource paths are
// cleaned, while in the target folder "link" leads to another folder: its ".." is that
// folder's parent, outside the target folder.
TEST_F(ComponentFiles, NamesOutsideTheTargetFolderAreRefused)
{
    // Layout: "outside/inner" and "target" side by side in the scratch folder, with "target/link"
    // a symbolic link to "outside/inner".
    ASSERT_TRUE(QDir(dir.path()).mkpath("outside/inner"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("target"));
    const QString targetDir = path("target");
    ASSERT_TRUE(QFile::link(path("outside/inner"), targetDir + "/link"));
    ASSERT_TRUE(QFile::exists(":/link/../" + kComponent));

    // Every name is refused, including "." and an empty name. Each refusal is logged with the name
    // exactly as given.
    const QStringList names{"link/../" + kComponent, "../" + kComponent, "sub/" + kComponent,
                            QStringLiteral(".."), QStringLiteral("."), QString()};
    for (const QString& name : names)
        EXPECT_FALSE(UpdateComponent(targetDir, name)) << name.toStdString();
    const std::vector<std::string> lines = loggedLines();
    for (const QString& name : names) {
        const std::string refusal = "Error: " + name.toStdString() + " is not a component file name";
        EXPECT_TRUE(Logged(lines, refusal + ", component not updated")) << name.toStdString();
    }
    // Nothing was created or removed anywhere: each folder holds just what the setup made.
    EXPECT_EQ(entries(), (QStringList{"outside", "target"}));
    EXPECT_EQ(EntriesOf(path("outside")), QStringList{"inner"});
    EXPECT_EQ(EntriesOf(path("outside/inner")), QStringList());
    EXPECT_EQ(EntriesOf(targetDir), QStringList{"link"});
}

// A target folder that does not exist is logged as an access error that names the component.
TEST_F(ComponentFiles, TargetInMissingFolderFails)
{
    EXPECT_FALSE(UpdateComponent(path("missing-folder"), kComponent));
    const std::vector<std::string> lines = loggedLines();
    EXPECT_TRUE(Logged(lines, "Error: Error on access to test_component.txt component"));
    EXPECT_TRUE(Logged(lines, "Update component result: false"));
}

// A copy that runs out of room: the file size limit stops it after 1,000 bytes, also
// for root, and the stale component must survive whole.
TEST(ComponentCopyFailure, StaleTargetSurvivesAFailedCopy)
{
    // Uses its own temporary folder and no log capture; only the result and the files are checked.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(kComponent);
    WriteFile(target, "the stale component");

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of terminating the
    // test process.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so the call needs no privilege and the saved limit can be
    // restored. The copy fails only if the resource is larger than 1000 bytes.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool updated = UpdateComponent(dir.path(), kComponent);
    // Limit and handler are restored before any check, so a failing EXPECT cannot leave the
    // process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(updated);
    EXPECT_EQ(ReadAll(target), QByteArray("the stale component"));
    // Hidden entries are listed too, so a partial copy left next to the target would fail this
    // check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{kComponent});
}

// A stand-in "powershell.exe" first on PATH: it records its arguments and prints the
// prepared answer.
class EventLog : public LoggerTest
{
protected:
    // The scratch folder goes in front of PATH, so this script is found before any other program
    // of that name. The script writes one argument per line to "arguments" and prints "answer",
    // both files sitting next to itself.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.path()) + ":" + savedPath);
        WriteFile(dir.filePath("powershell.exe"),
                  "#!/bin/sh\n"
                  "here=$(dirname \"$0\")\n"
                  "printf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                  "cat \"$here/answer\"\n");
        // Read and execute for the owner only; the shell has to read the script in order to run
        // it.
        ASSERT_TRUE(QFile::setPermissions(dir.filePath("powershell.exe"), QFile::ReadOwner | QFile::ExeOwner));
        init();
    }

    // PATH is put back before LoggerTest's own teardown runs.
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        LoggerTest::TearDown();
    }

    void answer(const QByteArray& text) { WriteFile(dir.filePath("answer"), text); }
    // Empty when the script never ran, which is how a test shows that no process was started.
    QByteArray arguments() const { return QFile::exists(dir.filePath("arguments")) ? ReadAll(dir.filePath("arguments")) : QByteArray(); }

    QTemporaryDir dir;
    QByteArray savedPath;
};

// Local-time reference instant; the answers put entries before it, in the same second and after
// it.
const QDateTime kSince(QDate(2026, 3, 6), QTime(16, 5, 32), Qt::LocalTime);

struct AnswerCase
{
    const char* name;
    const char* answer;
    bool expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventLogAnswer : public EventLog, public ::testing::WithParamInterface<AnswerCase> {};

// A line counts only when it starts with a time stamp that is strictly later than kSince and
// contains one of the patterns. In every case the script receives exactly two arguments: "-C" and
// a Get-WinEvent query for three events of the named log.
TEST_P(EventLogAnswer, FindsALaterMatchingEntry)
{
    answer(GetParam().answer);
    EXPECT_EQ(HasEventLogEntriesSince(kSince, QStringLiteral("Application"),
                                      {QStringLiteral("Service stopped"), QStringLiteral("crashed")}),
              GetParam().expected);
    EXPECT_EQ(arguments(), QByteArray("-C\nGet-WinEvent -LogName 'Application' -MaxEvents 3\n"));
}

// 16:05:33 is one second after kSince and matches "crashed". 16:05:32 falls in the same second and
// does not count. An earlier match does not stop the search for a later one. Patterns match
// case-sensitively, and a single blank after the time stamp is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Answers, EventLogAnswer,
    ::testing::Values(
        AnswerCase{"LaterMatch", "2026-03-06 16:05:33     7036 Information  The agent crashed\r\n", true},
        AnswerCase{"SameSecond", "2026-03-06 16:05:32     7036 Information  The agent crashed\r\n", false},
        AnswerCase{"EarlierMatchThenLaterMatch",
                   "2026-03-06 16:00:00     7036 Information  Service stopped\n"
                   "2026-03-06 17:00:00     7036 Information  The agent crashed\n", true},
        AnswerCase{"LaterWithoutPattern", "2026-03-07 09:00:00     7036 Information  Service started\n", false},
        AnswerCase{"PatternIsCaseSensitive", "2026-03-07 09:00:00     7036 Information  SERVICE STOPPED\n", false},
        AnswerCase{"NoTimeInFront", "TimeCreated  Id  Message: Service stopped\n", false},
        AnswerCase{"NoDoubleBlank", "2026-03-07 09:00:00 Service stopped\n", false},
        AnswerCase{"NoAnswer", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Names holding a quote, the character U+2019 or "$(" are refused before any process starts, so
// "arguments" stays empty even though the answer would match. A name with a hyphen and a slash is
// still queried.
TEST_F(EventLog, LogNamesWithQuotesAreNotQueried)
{
    answer("2026-03-07 09:00:00     7036 Information  The agent crashed\n");
    for (const QString& name : {QStringLiteral("App'; Remove-Item C:\\x; '"), QStringLiteral("App\u2019x"),
                                QStringLiteral("App$(whoami)")}) {
        EXPECT_FALSE(HasEventLogEntriesSince(kSince, name, {QStringLiteral("crashed")})) << name.toStdString();
    }
    EXPECT_TRUE(arguments().isEmpty());
    EXPECT_TRUE(HasEventLogEntriesSince(kSince, QStringLiteral("Microsoft-Windows-Agent/Operational"),
                                        {QStringLiteral("crashed")}));
}

// With no powershell.exe on PATH, the result is false. TearDown puts the saved PATH back.
TEST_F(EventLog, NoPowerShellGivesFalse)
{
    qputenv("PATH", "/nonexistent");
    EXPECT_FALSE(HasEventLogEntriesSince(kSince, QStringLiteral("Application"), {QStringLiteral("crashed")}));
}

}  // namespace
