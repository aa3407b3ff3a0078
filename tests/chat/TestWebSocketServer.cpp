#include "TestWebSocketServer.h"

#include <QHostAddress>
#include <QWebSocket>

TestWebSocketServer::TestWebSocketServer(quint16 port, const QSslConfiguration* ssl)
    : server(QStringLiteral("test"), ssl ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode)
{
    if (ssl)
        server.setSslConfiguration(*ssl);
    connect(&server, &QWebSocketServer::newConnection, this, &TestWebSocketServer::onNewConnection);
    server.listen(QHostAddress::LocalHost, port);
}

TestWebSocketServer::~TestWebSocketServer()
{
    server.close();
}

QUrl TestWebSocketServer::url() const
{
    const QString scheme = server.secureMode() == QWebSocketServer::SecureMode ? "wss" : "ws";
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/chat").arg(scheme).arg(server.serverPort()));
}

void TestWebSocketServer::send(const QString& text)
{
    if (current)
        current->sendTextMessage(text);
}

void TestWebSocketServer::closeNormally()
{
    if (current)
        current->close(QWebSocketProtocol::CloseCodeNormal);
}

void TestWebSocketServer::abortConnection()
{
    if (current)
        current->abort();
}

void TestWebSocketServer::onNewConnection()
{
    while (QWebSocket* client = server.nextPendingConnection()) {
        client->setParent(this);
        ++connections;
        current = client;
        connect(client, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { received.append(text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            closeCodes.append(client->closeCode());
            client->deleteLater();
        });
    }
}
