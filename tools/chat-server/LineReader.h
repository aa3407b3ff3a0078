#pragma once

// Reads lines from a file descriptor (standard input) inside the Qt event loop.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

namespace chatserver {

class LineReader : public QObject
{
    Q_OBJECT

public:
    explicit LineReader(int fd, QObject* parent = nullptr);

signals:
    // One line, without its line end ("\n" or "\r\n"), decoded as UTF-8.
    void lineRead(const QString& line);
    // The input ended or failed; no line follows.
    void finished();

private:
    void readAvailable();
    void finish();
    void emitLine(QByteArray line);

    int fd;
    QSocketNotifier notifier;
    QByteArray pending;
};

}  // namespace chatserver
