// The real pravello-chat on a desktop without a system tray: the critical box, then exit 1.
#include "EndToEndSupport.h"
#include "QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace end_to_end;
using testing_support::runProcess;
using testing_support::waitUntil;

TEST(NoSystemTray, ShowsTheCriticalBoxBeforeAnyWindowAndExitsWithOne)
{
    // The lock file's directory has to exist for the chat to create its lock, which is checked
    // below while the error box is shown.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kLockFile).path()));
    QProcess chat;
    chat.start(QStringLiteral(PRAVELLO_CHAT_EXECUTABLE), {QStringLiteral("ws://127.0.0.1:1/chat")});
    ASSERT_TRUE(chat.waitForStarted());

    // A hard stop, since the steps after it focus and dismiss this box.
    ASSERT_EQ(runXWindow({"wait", "Error", "mapped", "15"}).exitCode, 0);
    // The main window must not be mapped while the error box is up.
    EXPECT_EQ(runXWindow({"wait", "  Pravello Chat", "none", "0"}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(kLockFile));

    EXPECT_EQ(runXWindow({"focus", "Error"}).exitCode, 0);
    // Escape dismisses the focused box, after which the process is expected to quit on its own.
    EXPECT_EQ(runProcess({"/usr/bin/xdotool", "key", "Escape"}).exitCode, 0);
    // Waits up to 10000 ms for the exit, so a hung process fails here instead of blocking the
    // test.
    ASSERT_TRUE(waitUntil([&] { return chat.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(chat.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chat.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(chat.readAllStandardOutput()), QStringLiteral("Created directory: ") + kLogDirectory);
    // The lock must be gone again after an exit with code 1.
    EXPECT_FALSE(QFile::exists(kLockFile));

    const QString log = logText();
    EXPECT_TRUE(hasLine(log, logLine("E", "main.cpp", "No system tray available"))) << log.toStdString();
}

}  // namespace
