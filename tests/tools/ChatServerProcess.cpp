/*
 * Runs the chat server as a child process and turns its standard output into a queue of lines. A
 * readyRead handler appends each complete line to `lines`, the constructor consumes the first one
 * as the port announcement, and take() later removes matching JSON records from that queue.
 * Commands go to standard input one line at a time, finishInput ends that input and waits for the
 * exit, and the destructor kills a server still running.
 */
#include "ChatServerProcess.h"

#include "QtWait.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

const QString kListening = QStringLiteral("listening 127.0.0.1:");

}  // namespace

ChatServerProcess::ChatServerProcess(const QStringList& arguments)
{
    process.setProgram(QStringLiteral(PRAVELLO_CHAT_SERVER));
    // Port 0 asks the server for any free port, which its listening line then reports.
    process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // canReadLine ensures a whole line, so chopped(1) removes just its newline; a partial line
    // waits for the next signal.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).chopped(1);
    });
    process.start();
    if (waitUntil([this] { return !lines.isEmpty(); }, kWaitMs) && lines.first().startsWith(kListening))
        serverPort = lines.takeFirst().mid(kListening.size()).toUShort();
}

ChatServerProcess::~ChatServerProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits so the killed child is reaped before the QProcess goes away.
        process.waitForFinished(kWaitMs);
    }
}

QString ChatServerProcess::url(const QString& resource) const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(serverPort) + resource;
}

void ChatServerProcess::command(const QString& line)
{
    process.write(line.toUtf8() + '\n');
    // Callers may block next without running the event loop.
    process.waitForBytesWritten(kWaitMs);
}

QJsonObject ChatServerProcess::take(const QString& event, int timeoutMs)
{
    QJsonObject found;
    waitUntil(
        [&] {
            // Scans oldest first, so the earliest match is taken; lines that are not JSON give an
            // empty object and are passed over.
            for (int i = 0; i < lines.size(); ++i) {
                const QJsonObject record = QJsonDocument::fromJson(lines[i].toUtf8()).object();
                if (record.value(QStringLiteral("event")).toString() == event) {
                    lines.removeAt(i);
                    found = record;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    EXPECT_FALSE(found.isEmpty()) << "no \"" << event.toStdString() << "\" record";
    return found;
}

void ChatServerProcess::closeInput()
{
    process.closeWriteChannel();
}

int ChatServerProcess::finishInput()
{
    closeInput();
    // A timeout or a crash gives -1, so a crash cannot pass as exit code 0.
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

}  // namespace testing_support
