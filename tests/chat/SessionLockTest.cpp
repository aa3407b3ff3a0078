// The session lock across real processes, in a private /opt/TesmoraAgent.
#include "chat/SessionLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>

namespace {

// The tests read this path directly; the first test checks that it matches sessionLockPath(),
// since every other check looks at this file.
const QString kLockPath = QStringLiteral("/opt/TesmoraAgent/programfiles/chat_active_session.lock");

// A holder process (SessionLockHolder) driven through its stdin.
class Holder
{
public:
    Holder()
    {
        // The holder takes the lock before it prints anything, so once "acquired" arrives the
        // child has already called acquireSessionLock once.
        process.start(QStringLiteral(PRAVELLO_SESSION_LOCK_HOLDER), QStringList());
        expect("acquired");
    }

    // Only a child that is still running is killed; one ended by quit or killHard is left as it
    // is.
    ~Holder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void command(const QByteArray& word)
    {
        // The child echoes each word with "d" appended, e.g. "release" comes back as "released",
        // so waiting for that line proves the call has finished.
        process.write(word + "\n");
        expect(word + "d");
    }

    void quit()
    {
        process.write("quit\n");
        // Closing stdin also ends the child's getline loop, so the child exits even if the quit
        // line is never read.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 0);
    }

    // SIGKILL gives the child no chance to clean up, which is how a crashed client that leaves its
    // lock file behind is produced.
    void killHard()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(5000));
    }

    qint64 pid() const { return process.processId(); }

private:
    void expect(const QByteArray& answer)
    {
        // Waits in 5-second steps until a whole line is buffered; a timeout fails the test and
        // returns early.
        while (!process.canReadLine())
            ASSERT_TRUE(process.waitForReadyRead(5000)) << "no answer " << answer.toStdString();
        EXPECT_EQ(process.readLine().trimmed(), answer);
    }

    QProcess process;
};

// The owner's process id: the first line of the lock file, 0 when there is no file.
qint64 lockOwner()
{
    QFile file(kLockPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Contents that are not a number read as 0, the same as a missing file.
    return file.readLine().trimmed().toLongLong();
}

class SessionLock : public ::testing::Test {
protected:
    // The lock directory may not exist in a fresh sandbox, so each test creates it first.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath("/opt/TesmoraAgent/programfiles")); }
};

TEST_F(SessionLock, PathIsInTheProgramFilesDirectory)
{
    EXPECT_EQ(sessionLockPath(), kLockPath);
}

TEST_F(SessionLock, SecondClientRunsButNeverTakesTheLockOver)
{
    Holder first;
    ASSERT_EQ(lockOwner(), first.pid());

    // The second holder's constructor returns only after it prints "acquired", so it starts even
    // while the first holds the lock.
    Holder second;  // it starts although the lock is taken
    EXPECT_EQ(lockOwner(), first.pid());
    second.command("release");  // it does not hold the lock: nothing happens
    EXPECT_EQ(lockOwner(), first.pid());

    first.command("release");
    // Only the owner's release deletes the file, and the second client quitting afterwards must
    // not create it again.
    EXPECT_FALSE(QFile::exists(kLockPath));
    second.quit();
    EXPECT_FALSE(QFile::exists(kLockPath));
    first.quit();
}

TEST_F(SessionLock, LockOfAKilledClientIsTakenOverAndRemovedAtExit)
{
    Holder crashed;
    const qint64 crashedPid = crashed.pid();
    crashed.killHard();
    ASSERT_EQ(lockOwner(), crashedPid) << "a killed client leaves its lock file";

    Holder next;
    EXPECT_EQ(lockOwner(), next.pid());
    next.quit();
    EXPECT_FALSE(QFile::exists(kLockPath)) << "exit releases the lock";
}

TEST_F(SessionLock, ReleaseWithoutTheLockDoesNothing)
{
    releaseSessionLock();
    acquireSessionLock();
    EXPECT_TRUE(QFile::exists(kLockPath));
    releaseSessionLock();
    EXPECT_FALSE(QFile::exists(kLockPath));
    releaseSessionLock();

    acquireSessionLock();  // the same lock object takes the lock again
    EXPECT_TRUE(QFile::exists(kLockPath));
    releaseSessionLock();
}

}  // namespace
