#pragma once

// Runs the Qt event loop until a condition holds or a time-out passes.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testing_support {

// Long enough for what a test waits for on a busy machine.
constexpr int kDefaultWaitMs = 10000;

// The loop runs once more at the deadline: a process that a busy machine kept waiting for
// the whole time still handles what came meanwhile.
template <typename Condition>
bool waitUntil(Condition&& condition, int timeoutMs = kDefaultWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        const bool last = deadline.hasExpired();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (last)
            return condition();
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
