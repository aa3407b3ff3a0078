/*
 * Finds the ChatWebSocketClient anywhere under `owner` and waits on a signal spy for its connected
 * signal; false without a client.
 */
#include "ClientWait.h"

#include "chat/WebSocket/ChatWebSocketClient.h"

#include <QSignalSpy>

bool waitForClientConnected(QObject& owner, int timeoutMs)
{
    auto* client = owner.findChild<ChatWebSocketClient*>();
    if (client == nullptr)
        return false;
    QSignalSpy connected(client, &ChatWebSocketClient::connectedSignal);
    return connected.wait(timeoutMs);
}
