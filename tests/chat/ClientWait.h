#pragma once

// Waits for the chat WebSocket client that a view model or a window owns.

#include "QtWait.h"

#include <QObject>

// Runs the event loop until the client under `owner`, which has just begun to connect,
// reports that it is connected; false after `timeoutMs`.
bool waitForClientConnected(QObject& owner, int timeoutMs = testing_support::kDefaultWaitMs);
