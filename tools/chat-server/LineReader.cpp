/*
 * Splits descriptor input into lines. The notifier calls readAvailable, bytes gather in pending,
 * and each complete line is emitted. End of input or a read error flushes any unfinished tail and
 * emits finished.
 */
#include "LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace chatserver {

LineReader::LineReader(int fd, QObject* parent)
    : QObject(parent), fd(fd), notifier(fd, QSocketNotifier::Read)
{
    connect(&notifier, &QSocketNotifier::activated, this, &LineReader::readAvailable);
}

void LineReader::readAvailable()
{
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // An interrupted or not-yet-ready read is not end of input, so the next notification simply
    // tries again.
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        finish();
        return;
    }
    pending.append(buffer, static_cast<int>(count));
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        emitLine(line);
    }
}

void LineReader::finish()
{
    // Disabled first so that a closed descriptor, which stays readable, cannot trigger another
    // finish.
    notifier.setEnabled(false);
    // A last line without a line end still counts.
    if (!pending.isEmpty())
        emitLine(pending);
    pending.clear();
    emit finished();
}

void LineReader::emitLine(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    emit lineRead(QString::fromUtf8(line));
}

}  // namespace chatserver
