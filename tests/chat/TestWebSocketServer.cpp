#include "TestWebSocketServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>

#include <sys/socket.h>

TestWebSocketServer::TestWebSocketServer(quint16 port, const QSslConfiguration* ssl)
    : server(QStringLiteral("test"), ssl ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode)
{
    connect(&server, &QWebSocketServer::newConnection, this, &TestWebSocketServer::onNewConnection);
    if (ssl) {
        server.setSslConfiguration(*ssl);
        server.listen(QHostAddress::LocalHost, port);
    } else {
        connect(&streamServer, &QTcpServer::newConnection, this, &TestWebSocketServer::onNewStream);
        streamServer.listen(QHostAddress::LocalHost, port);
    }
}

TestWebSocketServer::~TestWebSocketServer()
{
    streamServer.close();
    server.close();
}

QUrl TestWebSocketServer::url() const
{
    const QString scheme = server.secureMode() == QWebSocketServer::SecureMode ? "wss" : "ws";
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/chat").arg(scheme).arg(port()));
}

quint16 TestWebSocketServer::port() const
{
    // In secure mode only the WebSocket server listens; otherwise only streamServer holds a port.
    return server.isListening() ? server.serverPort() : streamServer.serverPort();
}

void TestWebSocketServer::send(const QString& text)
{
    if (current)
        current->sendTextMessage(text);
}

void TestWebSocketServer::close(int code, const QString& reason)
{
    if (current)
        current->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void TestWebSocketServer::abortConnection()
{
    if (current)
        current->abort();
}

void TestWebSocketServer::sendRaw(const QByteArray& bytes)
{
    if (!currentStream)
        return;
    currentStream->write(bytes);
    currentStream->flush();
}

void TestWebSocketServer::resetConnection()
{
    if (!currentStream)
        return;
    // SO_LINGER switched on with a zero timeout makes the close that abort performs send a TCP
    // reset instead of the normal FIN exchange.
    const linger reset{1, 0};
    setsockopt(static_cast<int>(currentStream->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    currentStream->abort();
}

void TestWebSocketServer::onNewStream()
{
    while (QTcpSocket* stream = streamServer.nextPendingConnection()) {
        streams.append(stream);
        server.handleConnection(stream);
    }
}

void TestWebSocketServer::onNewConnection()
{
    while (QWebSocket* client = server.nextPendingConnection()) {
        client->setParent(this);
        ++connections;
        current = client;
        currentStream = nullptr;
        // handleConnection wraps the same TCP connection, so the client and its stream share a
        // peer port; a stream already destroyed reads as null and is skipped.
        for (const QPointer<QTcpSocket>& stream : streams)
            if (stream && stream->peerPort() == client->peerPort())
                currentStream = stream;
        connect(client, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { received.append(text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            closeCodes.append(client->closeCode());
            // deleteLater rather than delete, because this client is the one emitting the signal.
            client->deleteLater();
        });
        if (!greeting.isEmpty())
            client->sendTextMessage(greeting);
    }
}
