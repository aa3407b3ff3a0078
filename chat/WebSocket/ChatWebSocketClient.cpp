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

// Closes that end the connection as a lost one: the codes that ask the client to come
// back later, and the ones the socket closes with itself on bad data from the server
// (which is how this toolkit answers a 1012 or 1013 it does not know: with 1002).
bool isLostConnection(QWebSocketProtocol::CloseCode code)
{
    constexpr int kServiceRestart = 1012;
    constexpr int kTryAgainLater = 1013;
    switch (static_cast<int>(code)) {
    case QWebSocketProtocol::CloseCodeGoingAway:
    case QWebSocketProtocol::CloseCodeBadOperation:
    case kServiceRestart:
    case kTryAgainLater:
    case QWebSocketProtocol::CloseCodeProtocolError:
    case QWebSocketProtocol::CloseCodeWrongDatatype:
    case QWebSocketProtocol::CloseCodeTooMuchData:
        return true;
    default:
        return false;
    }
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
    connect(&socket, &QWebSocket::aboutToClose, this, &ChatWebSocketClient::onAboutToClose);
    connect(&socket, &QWebSocket::disconnected, this, &ChatWebSocketClient::onDisconnected);
}

// The socket closes itself with 1001 as it is destroyed: that is no lost connection.
ChatWebSocketClient::~ChatWebSocketClient()
{
    socket.disconnect(this);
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
    openSocket(url);
}

void ChatWebSocketClient::openSocket(const QUrl& target)
{
    closeHandshake = false;
    errorReported = false;
    socket.open(target);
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
    errorReported = true;
    reportConnectionError(static_cast<int>(error), socket.errorString());
}

void ChatWebSocketClient::onAboutToClose()
{
    closeHandshake = true;
}

// The socket reports a refused attempt and a dropped connection as a disconnection too,
// with the close code of an earlier connection: only a close handshake counts here. A
// server that closes and drops the connection at once raises an error first.
void ChatWebSocketClient::onDisconnected()
{
    if (!closeHandshake || errorReported || !isLostConnection(socket.closeCode()))
        return;
    reportConnectionError(static_cast<int>(socket.closeCode()), socket.closeReason());
}

void ChatWebSocketClient::reportConnectionError(int code, const QString& text)
{
    LogMessage(4, __FILE__, __LINE__, "Error connecting to websocket [Error Code {}: {}]", code,
               text.toStdString());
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
    openSocket(url);
}
