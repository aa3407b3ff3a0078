#include "chat/WebSocket/ChatWebSocketClient.h"

#include "logging/kt_logger.h"

#include <QJsonObject>
#include <QTimer>

namespace {

const QString kNotConnectedText = QStringLiteral("You are not connected.");

QString compactText(const QJsonDocument& document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

}  // namespace

ChatWebSocketClient::ChatWebSocketClient(QObject* parent)
    : QObject(parent)
    , socket(QString(), QWebSocketProtocol::Version13, nullptr)
{
    qRegisterMetaType<QAbstractSocket::SocketError>();
    connect(&socket, &QWebSocket::connected, this, &ChatWebSocketClient::onConnected);
    connect(&socket, &QWebSocket::textMessageReceived, this, &ChatWebSocketClient::onEventReceived);
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &ChatWebSocketClient::onError);
}

void ChatWebSocketClient::connectToServer(const QUrl& url)
{
    const QAbstractSocket::SocketState state = socket.state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ConnectingState) {
        LogMessage(2, __FILE__, __LINE__, "WebSocket is already open or connecting. Current state: {}",
                   static_cast<unsigned>(state));
        return;
    }
    this->url = QUrl(url.toString(), QUrl::TolerantMode);
    socket.open(url);
}

void ChatWebSocketClient::disconnectFromServer()
{
    KT_LOG_DEBUG("Disconnected from web socket...");
    if (heartbeatTimer && heartbeatTimer->isActive())
        heartbeatTimer->stop();
    socket.close(kNormalCloseCode, QString());
}

void ChatWebSocketClient::sendJson(const QJsonDocument& document)
{
    if (socket.state() != QAbstractSocket::ConnectedState) {
        emit errorOccurredSignal(kNotConnectedText);
        return;
    }
    socket.sendTextMessage(compactText(document));
}

void ChatWebSocketClient::onConnected()
{
    KT_LOG_DEBUG("Connected to Web Socket!");
    if (reconnectTimer && reconnectTimer->isActive()) {
        KT_LOG_DEBUG("Stopping reconnect timer.");
        reconnectTimer->stop();
        reconnectTimer->deleteLater();
        reconnectTimer = nullptr;
    }
    startHeartbeat();
    emit connectedSignal();
}

void ChatWebSocketClient::onEventReceived(const QString& message)
{
    emit messageReceivedSignal(message);
}

void ChatWebSocketClient::onError(QAbstractSocket::SocketError error)
{
    const QString text = socket.errorString();
    LogMessage(4, __FILE__, __LINE__, "Error connecting to websocket [Error Code {}: {}]",
               static_cast<int>(error), text.toStdString());
    emit errorOccurredSignal(text);
    startReconnectTimer();
}

void ChatWebSocketClient::startHeartbeat()
{
    if (heartbeatTimer)
        return;
    heartbeatTimer = new QTimer(this);
    connect(heartbeatTimer, &QTimer::timeout, this, &ChatWebSocketClient::sendHeartbeat);
    heartbeatTimer->start(kHeartbeatIntervalMs);
}

void ChatWebSocketClient::sendHeartbeat()
{
    if (socket.state() != QAbstractSocket::ConnectedState)
        return;
    const QString heartbeat = compactText(QJsonDocument(QJsonObject{{"action", "heartbeat"}}));
    socket.sendTextMessage(heartbeat);
    KT_LOG_DEBUG("Heartbeat sent: {}", heartbeat.toStdString());
}

void ChatWebSocketClient::startReconnectTimer()
{
    if (reconnectTimer)
        return;
    KT_LOG_DEBUG("Starting reconnect timer.");
    reconnectTimer = new QTimer(this);
    connect(reconnectTimer, &QTimer::timeout, this, &ChatWebSocketClient::reconnect);
    reconnectTimer->start(kReconnectIntervalMs);
}

void ChatWebSocketClient::reconnect()
{
    KT_LOG_DEBUG("Trying to reconnect to Web Socket!");
    socket.open(url);
}
