#pragma once

// The chat client's transport: one WebSocket connection to the session URL, with a
// heartbeat while connected and a reconnect loop after every socket error and after a
// server close that asks the client to come back.

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

class QTimer;

class ChatWebSocketClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatIntervalMs = 30000;
    static constexpr int kReconnectIntervalMs = 30000;
    static constexpr QWebSocketProtocol::CloseCode kNormalCloseCode = QWebSocketProtocol::CloseCodeNormal;

    explicit ChatWebSocketClient(QObject* parent = nullptr);
    ~ChatWebSocketClient() override;

    void connectToServer(const QUrl& url);
    void disconnectFromServer();
    // Sends the document as compact JSON text, or reports "You are not connected.".
    void sendJson(const QJsonDocument& document);

signals:
    void messageReceivedSignal(const QString& content);
    void connectedSignal();
    void disconnectedSignal();   // declared for listeners; not emitted
    void reconnectingSignal();   // declared for listeners; not emitted
    void errorOccurredSignal(const QString& error);

private slots:
    void onConnected();
    void onEventReceived(const QString& message);
    void onError(QAbstractSocket::SocketError error);
    void onAboutToClose();
    void onDisconnected();

private:
    void openSocket(const QUrl& target);
    void reportConnectionError(int code, const QString& text);
    void startHeartbeat();
    void sendHeartbeat();
    void startReconnectTimer();
    void reconnect();

    QWebSocket socket;
    QUrl url;
    QTimer* heartbeatTimer = nullptr;  // created at the first connection, kept for good
    QTimer* reconnectTimer = nullptr;  // exists while a reconnection is pending
    // Since the last open: the socket sent a close frame (first, or in answer to the
    // server's), and an error was reported.
    bool closeHandshake = false;
    bool errorReported = false;
};
