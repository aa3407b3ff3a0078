// The real pravello-chat on a desktop without a system tray: the critical box, then exit 1.
#include "ProcessRunner.h"
#include "QtWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::runProcess;
using testing_support::waitUntil;

const QString kLockFile = QStringLiteral("/opt/TesmoraAgent/programfiles/chat_active_session.lock");
const QString kLogDirectory = QStringLiteral("/opt/TesmoraAgent/programdata/logs/ktchat");

int xWindow(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/python3", PRAVELLO_X_WINDOW};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv).exitCode;
}

TEST(NoSystemTray, ShowsTheCriticalBoxBeforeAnyWindowAndExitsWithOne)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kLockFile).path()));
    QProcess chat;
    chat.start(QStringLiteral(PRAVELLO_CHAT_EXECUTABLE), {QStringLiteral("ws://127.0.0.1:1/chat")});
    ASSERT_TRUE(chat.waitForStarted());

    ASSERT_EQ(xWindow({"wait", "Error", "mapped", "15"}), 0);
    EXPECT_EQ(xWindow({"wait", "  Pravello Chat", "none", "0"}), 0);
    EXPECT_TRUE(QFile::exists(kLockFile));

    EXPECT_EQ(xWindow({"focus", "Error"}), 0);
    EXPECT_EQ(runProcess({"/usr/bin/xdotool", "key", "Escape"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return chat.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(chat.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(chat.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(chat.readAllStandardOutput()), QStringLiteral("Created directory: ") + kLogDirectory);
    EXPECT_FALSE(QFile::exists(kLockFile));

    QString log;
    for (const QString& name : QDir(kLogDirectory).entryList(QDir::Files)) {
        QFile file(kLogDirectory + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        log += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(log.contains(QRegularExpression(R"(\n\d\d:\d\d:\d\d\.\d{3} E .*\[ *main\.cpp:\d+\] No system tray available\n)")))
        << log.toStdString();
}

}  // namespace
