#pragma once

// Runs the Qt event loop until a condition holds or a time-out passes.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testing_support {

template <typename Condition>
bool waitUntil(Condition&& condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Keeps the event loop running for `ms` milliseconds.
inline void spinFor(int ms)
{
    waitUntil([] { return false; }, ms);
}

}  // namespace testing_support
