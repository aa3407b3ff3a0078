#include "chat/SessionLock.h"

#include "agentlib/agentutils.h"

#include <QLockFile>

#include <memory>

namespace {

// Deleted at exit, which releases a lock still held.
std::unique_ptr<QLockFile> sessionLock;

}  // namespace

QString sessionLockPath()
{
    return QString::fromStdString(Tesmora::AgentLib::GetProgramFilesPath()) + kSessionLockFileName;
}

void acquireSessionLock()
{
    if (!sessionLock) {
        sessionLock = std::make_unique<QLockFile>(sessionLockPath());
        // Age never makes a lock stale; one whose owner process is gone is still taken over.
        sessionLock->setStaleLockTime(0);
    }
    sessionLock->tryLock(0);
}

void releaseSessionLock()
{
    if (sessionLock && sessionLock->isLocked())
        sessionLock->unlock();
}
