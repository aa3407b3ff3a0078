// The real pravello-chat against the local chat server, watched and driven from outside
// through the X server: in a private mount namespace (a tmpfs over /opt/TesmoraAgent),
// under Xvfb with a system tray owner.
#include "ChatServerProcess.h"
#include "EndToEndSupport.h"
#include "QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace end_to_end;
using testing_support::ChatServerProcess;
using testing_support::spinFor;
using testing_support::waitUntil;

const QString kMainTitle = QStringLiteral("  Pravello Chat");
const QString kDialogTitle = QStringLiteral("Pravello Chat");
const QString kHighDpiWarning =
    QStringLiteral("Attribute Qt::AA_EnableHighDpiScaling must be set before QCoreApplication is created.");
// How long the chat pauses after "endChat" before it quits.
constexpr int kQuitPauseMs = 1000;
// The longest the exit may take after the pause: far above what a sanitizer build on a
// busy machine needs (a few seconds), far below what a pause of 30 s gives. The pause's
// exact length is checked where it is asked for, in the view model's tests.
constexpr int kQuitAfterPauseMs = 15000;

// Milliseconds from one time of day to a later one, across midnight too.
int msecsFromTo(const QTime& from, const QTime& to)
{
    constexpr int kDayMs = 24 * 60 * 60 * 1000;
    const int ms = from.msecsTo(to);
    return ms < -kDayMs / 2 ? ms + kDayMs : ms;
}

std::string stateOf(const QString& title)
{
    return xWindow({"state", title.toStdString()});
}

bool waitForState(const QString& title, const char* state)
{
    return runXWindow({"wait", title.toStdString(), state, "15"}).exitCode == 0;
}

void xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const testing_support::ProcessResult result = testing_support::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
}

// The chat client, started with these arguments.
class ChatProcess
{
public:
    explicit ChatProcess(const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProgram(QStringLiteral(PRAVELLO_CHAT_EXECUTABLE));
        process.setArguments(arguments);
        process.setProcessEnvironment(environment);
        QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [this] { exitTime = QTime::currentTime(); });
        process.start();
        EXPECT_TRUE(process.waitForStarted());
    }

    ~ChatProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool running() const { return process.state() != QProcess::NotRunning; }

    // The exit code, or -1 when it has not exited within `ms`: long enough for a busy
    // machine and for a sanitizer build, which takes seconds to exit.
    int waitForExit(int ms = 6 * testing_support::kDefaultWaitMs)
    {
        if (!waitUntil([this] { return !running(); }, ms) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // The time of day at which the process was seen to have exited: at or after the exit.
    QTime exitedAt() const { return exitTime; }

    QString standardOutput() { return output += QString::fromUtf8(process.readAllStandardOutput()); }
    QString standardError() { return errors += QString::fromUtf8(process.readAllStandardError()); }

private:
    QProcess process;
    QTime exitTime;
    QString output;
    QString errors;
};

class EndToEnd : public ::testing::Test {
protected:
    // The agent's program-files directory, which holds the session lock.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(QFileInfo(kLockFile).path())); }

    // Gives the window the keyboard, as a window manager does with a window that appears.
    void focusWindow() { xWindow({"focus", kMainTitle.toStdString()}); }

    // The next text the server received, past the heartbeats that the client sends every
    // 30 s and past the actions in `passed`.
    QString nextReceived(ChatServerProcess& server, const QStringList& passed = {})
    {
        for (;;) {
            const QString text = server.take(QStringLiteral("received")).value(QStringLiteral("text")).toString();
            const QString action =
                QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("action")).toString();
            if (text.isEmpty() || (action != QLatin1String("heartbeat") && !passed.contains(action)))
                return text;
        }
    }

    // Closes the window and answers "End Session" in the dialog that opens.
    void endSessionThroughTheDialog()
    {
        xWindow({"close", kMainTitle.toStdString()});
        ASSERT_TRUE(waitForState(kDialogTitle, "mapped"));
        EXPECT_EQ(stateOf(kMainTitle), "mapped");
        xWindow({"click-colour", kDialogTitle.toStdString(), "C6313A"});
    }
};

TEST_F(EndToEnd, ShownByTheFirstMessageChatsAndEndsThroughTheDialog)
{
    ChatServerProcess server({QStringLiteral("--no-join")});
    ASSERT_NE(server.port(), 0);
    ChatProcess chat({server.url(QStringLiteral("/chat/session-7?token=a%20b"))});

    // Connected with the URL unchanged, holding the lock, and not mapped.
    EXPECT_EQ(server.take(QStringLiteral("connected")).value(QStringLiteral("resource")).toString(),
              QStringLiteral("/chat/session-7?token=a%20b"));
    spinFor(300);
    EXPECT_NE(stateOf(kMainTitle), "mapped");
    EXPECT_TRUE(QFile::exists(kLockFile));

    server.command(QStringLiteral("chatJoined"));
    ASSERT_TRUE(waitForState(kMainTitle, "mapped"));

    // Typed into the window as it appears, without a click into the input first.
    focusWindow();
    xdotool({"type", "--delay", "15", "Hello from the desk"});
    EXPECT_EQ(nextReceived(server), QStringLiteral(R"({"action":"typing","data":{"name":"","participant":"user-jordan"}})"));
    xdotool({"key", "Return"});
    const QString sent = nextReceived(server, {QStringLiteral("typing")});
    EXPECT_TRUE(hasLine(sent, QRegularExpression::escape(QStringLiteral(
                                  R"({"action":"sendMessage","data":{"message":"Hello from the desk",)"
                                  R"("participantUid":"user-jordan","timestamp":")"))
                                  + R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z"}}$)"))
        << sent.toStdString();

    endSessionThroughTheDialog();
    EXPECT_EQ(nextReceived(server), QStringLiteral(R"({"action":"endChat"})"));
    const QJsonObject closed = server.take(QStringLiteral("closed"));
    EXPECT_EQ(closed.value(QStringLiteral("code")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(closed.value(QStringLiteral("initiator")).toString(), QStringLiteral("client"));
    EXPECT_EQ(chat.waitForExit(kQuitPauseMs + kQuitAfterPauseMs), 0);

    // Timed by the chat's log and the file system, not by when this test gets to look:
    // from the line logged as "endChat" goes out, the lock goes at once, the process
    // after the pause.
    const QTime ended = timeOfLine(logText(), logLine("I", "ChatViewModel.cpp", "[You] ended the chat."));
    ASSERT_TRUE(ended.isValid()) << logText().toStdString();
    EXPECT_FALSE(QFile::exists(kLockFile));
    // Its removal is the last change in its directory.
    const QTime lockRemoved = QFileInfo(QFileInfo(kLockFile).path()).lastModified().time();
    EXPECT_LT(msecsFromTo(ended, lockRemoved), kQuitPauseMs / 2);
    const int untilExit = msecsFromTo(ended, chat.exitedAt());
    EXPECT_GE(untilExit, kQuitPauseMs);
    EXPECT_LT(untilExit, kQuitPauseMs + kQuitAfterPauseMs);

    EXPECT_EQ(chat.standardOutput(), QStringLiteral("Created directory: ") + kLogDirectory);
    EXPECT_TRUE(chat.standardError().contains(kHighDpiWarning)) << chat.standardError().toStdString();
    ASSERT_EQ(logFiles().size(), 1);
    EXPECT_TRUE(hasLine(logFiles().first(), R"(^PravelloChat_\d{8}T\d\d\.\d\d\.\d\d\.\d+\.log$)"))
        << logFiles().first().toStdString();
    const QString log = logText();
    EXPECT_TRUE(hasLine(log, logLine("I", "main.cpp", "Going to initialize chat."))) << log.toStdString();
    EXPECT_TRUE(hasLine(log, logLine("I", "PopupWidget.cpp", "Alert Dialog User Clicked EndSession")));
    EXPECT_TRUE(hasLine(log, logLine("I", "ChatViewModel.cpp", "[You] ended the chat.")));
}

TEST_F(EndToEnd, TheFirstArgumentIsTheSessionUrlReadAsUtf8)
{
    ChatServerProcess server({QStringLiteral("--no-join")});
    ChatProcess chat({server.url(QStringLiteral("/sessi\u00f3n")), server.url(QStringLiteral("/second"))});
    EXPECT_EQ(server.take(QStringLiteral("connected")).value(QStringLiteral("resource")).toString().toStdString(),
              "/sessi%C3%B3n");
    server.command(QStringLiteral("chatEnded"));
    EXPECT_EQ(chat.waitForExit(), 0);
}

TEST_F(EndToEnd, ADisplayNamedOnTheCommandLineServesWhereDisplayNamesNone)
{
    ChatServerProcess server({QStringLiteral("--no-join")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    ASSERT_FALSE(display.isEmpty());
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    ChatProcess chat({QStringLiteral("-display"), display, server.url(QStringLiteral("/named"))}, environment);
    EXPECT_EQ(server.take(QStringLiteral("connected")).value(QStringLiteral("resource")).toString().toStdString(),
              "/named");
    server.command(QStringLiteral("chatEnded"));
    EXPECT_EQ(chat.waitForExit(), 0) << chat.standardError().toStdString();
}

TEST_F(EndToEnd, ChatEndedWhileShownKeepsTheWindowUntilTheUserEndsIt)
{
    ChatServerProcess server({});
    ChatProcess chat({server.url()});
    ASSERT_TRUE(waitForState(kMainTitle, "mapped"));
    EXPECT_TRUE(QFile::exists(kLockFile));

    server.command(QStringLiteral("chatEnded"));
    const QJsonObject closed = server.take(QStringLiteral("closed"));
    EXPECT_EQ(closed.value(QStringLiteral("code")).toString(), QStringLiteral("1000"));
    EXPECT_EQ(closed.value(QStringLiteral("initiator")).toString(), QStringLiteral("client"));
    EXPECT_TRUE(waitUntil([] { return !QFile::exists(kLockFile); }));

    spinFor(1500);
    EXPECT_TRUE(chat.running());
    EXPECT_EQ(stateOf(kMainTitle), "mapped");

    endSessionThroughTheDialog();
    EXPECT_EQ(chat.waitForExit(), 0);
    EXPECT_TRUE(hasLine(logText(), logLine("I", "ChatViewModel.cpp", "Chat ended. Disabling UI...")));
}

TEST_F(EndToEnd, WithoutALogDirectoryTheChatRunsAndLogsToStandardError)
{
    // A file where the program-data directory should be: the log directory cannot be made.
    QFile blocker(QStringLiteral("/opt/TesmoraAgent/programdata"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ChatServerProcess server({QStringLiteral("--no-join")});
    ChatProcess chat({server.url()});
    server.take(QStringLiteral("connected"));

    // Ended by the server while still hidden: the chat ends at once, without a window.
    server.command(QStringLiteral("chatEnded"));
    EXPECT_EQ(chat.waitForExit(), 0);
    EXPECT_EQ(chat.standardOutput(), QString());
    const QString errors = chat.standardError();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Failed to create directory: ") + kLogDirectory
                                  + QStringLiteral("Agent logger not initialized! Console only: Going to initialize chat.\n")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("Console only: Chat ended. Disabling UI...")));
    EXPECT_TRUE(errors.contains(QLatin1String("Console only: [You] ended the chat.")));
}

TEST_F(EndToEnd, AnyOtherWordIsASessionUrlAndAnExistingLogDirectoryIsKept)
{
    ASSERT_TRUE(QDir().mkpath(kLogDirectory));
    ChatProcess chat({QStringLiteral("-APP-VERSION")});
    ASSERT_TRUE(waitUntil([&] { return !chat.standardOutput().isEmpty(); }));
    EXPECT_EQ(chat.standardOutput(), QStringLiteral("Directory already exists: ") + kLogDirectory);

    // It cannot connect to that URL, keeps retrying, and stays hidden.
    EXPECT_TRUE(waitUntil([] { return logText().contains(QLatin1String("Error connecting to websocket")); }));
    EXPECT_TRUE(chat.running());
    EXPECT_NE(stateOf(kMainTitle), "mapped");
}

}  // namespace
