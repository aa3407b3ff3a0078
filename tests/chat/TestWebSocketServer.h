#pragma once

// An in-process WebSocket server on 127.0.0.1 that records what clients do.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

// Frames that a sound server never sends, for sendRaw; a client closes on each with its own code.
inline const QByteArray kInvalidUtf8TextFrame = QByteArray::fromHex("8102c328");             // 1007
inline const QByteArray kReservedBitsFrame = QByteArray::fromHex("c10161");                  // 1002
inline const QByteArray kTooBigFrameHeader = QByteArray::fromHex("827f0000010000000000");    // 1009: 2^40 bytes

class TestWebSocketServer : public QObject
{
    Q_OBJECT

public:
    // Listens on `port` (0: any free port); with `ssl` set, a wss:// server.
    explicit TestWebSocketServer(quint16 port = 0, const QSslConfiguration* ssl = nullptr);
    ~TestWebSocketServer() override;

    QUrl url() const;
    quint16 port() const;

    // To the newest client.
    void send(const QString& text);
    void close(int code, const QString& reason = QString());
    void abortConnection();
    // Bytes written as they are to the connection under the WebSocket framing, for frames
    // that a sound server never sends (ws:// only).
    void sendRaw(const QByteArray& bytes);
    // Ends the connection with a TCP reset (ws:// only).
    void resetConnection();

    QString greeting;                // when set, sent to every client as it connects
    QStringList received;            // every text message, in order
    int connections = 0;             // clients accepted so far
    QList<int> closeCodes;           // close code of each client that went away
    QPointer<QWebSocket> current;    // the newest client

private:
    void onNewConnection();
    void onNewStream();

    QWebSocketServer server;
    // ws:// connections arrive here first, so that their streams stay reachable.
    QTcpServer streamServer;
    QList<QPointer<QTcpSocket>> streams;
    QPointer<QTcpSocket> currentStream;
};
