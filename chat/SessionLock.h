#pragma once

// The session lock: a lock file in the agent's program-files directory that tells the
// monitoring agent a chat is running. Advisory: the chat runs whether or not it gets it.

#include <QString>

inline const QString kSessionLockFileName = QStringLiteral("/chat_active_session.lock");

QString sessionLockPath();

// Tries once, without waiting, to take the lock; a lock held elsewhere is ignored.
void acquireSessionLock();

// Releases the lock when this process holds it (the file is removed).
void releaseSessionLock();
