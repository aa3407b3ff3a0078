#pragma once

// An in-process WebSocket server on 127.0.0.1 that records what clients do.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>

class QWebSocket;

class TestWebSocketServer : public QObject
{
    Q_OBJECT

public:
    // Listens on `port` (0: any free port); with `ssl` set, a wss:// server.
    explicit TestWebSocketServer(quint16 port = 0, const QSslConfiguration* ssl = nullptr);
    ~TestWebSocketServer() override;

    QUrl url() const;
    quint16 port() const { return server.serverPort(); }

    // To the newest client.
    void send(const QString& text);
    void closeNormally();
    void abortConnection();

    QStringList received;            // every text message, in order
    int connections = 0;             // clients accepted so far
    QList<int> closeCodes;           // close code of each client that went away
    QPointer<QWebSocket> current;    // the newest client

private:
    void onNewConnection();

    QWebSocketServer server;
};
