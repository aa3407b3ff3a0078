#pragma once

// The local chat server (pravello-chat-server) as a child process: its line commands on
// standard input and its JSON records from standard output.

#include "QtWait.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

class ChatServerProcess
{
public:
    static constexpr int kWaitMs = kDefaultWaitMs;

    // Starts the server on a free port ("--port 0") with the given further options and
    // waits for its "listening" line; port() is 0 when that did not come.
    explicit ChatServerProcess(const QStringList& arguments);
    ~ChatServerProcess();

    quint16 port() const { return serverPort; }
    // "ws://127.0.0.1:<port>" followed by `resource`.
    QString url(const QString& resource = QStringLiteral("/")) const;

    void command(const QString& line);

    // Takes the first record not yet taken whose "event" is `event`; empty (and a test
    // failure) after `timeoutMs`.
    QJsonObject take(const QString& event, int timeoutMs = kWaitMs);

    void closeInput();
    // Ends standard input and returns the exit code; -1 when it does not exit.
    int finishInput();

    // Records not yet taken, one compact JSON object each.
    QStringList lines;

private:
    QProcess process;
    quint16 serverPort = 0;
};

}  // namespace testing_support
