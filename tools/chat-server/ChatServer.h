#pragma once

// A WebSocket chat server on 127.0.0.1 that plays the server's side of the chat
// protocol, runs the line commands of main.cpp and records every event as one
// JSON line on standard output.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QWebSocketServer>

#include <map>
#include <memory>

class QWebSocket;

namespace chatserver {

struct ServerOptions
{
    quint16 port = 0;
    int historyCount = 0;
    bool joinOnConnect = true;
    bool echo = false;
    bool demo = false;
    int replyDelayMs = 0;
};

class ChatServer : public QObject
{
    Q_OBJECT

public:
    explicit ChatServer(const ServerOptions& options, QObject* parent = nullptr);
    ~ChatServer() override;

    // Listens on 127.0.0.1 at the options' port (or, after stop-listening, the
    // port it had). False when the port cannot be bound.
    bool listen();
    quint16 port() const;
    QString errorString() const;

    // Runs one line command (main.cpp lists them).
    void runCommand(const QString& line);

signals:
    void quitRequested();

private:
    struct Connection;

    void onNewConnection();
    void onTextMessage(Connection& connection, const QString& text);
    void onDisconnected(int id);
    void answerDemoMessage(Connection& connection);

    void broadcast(const QString& text);
    void send(Connection& connection, const QString& text);
    void closeAll(int code, const QString& reason);
    void abortAll();

    void record(const QString& event, QJsonObject fields = {});
    void recordError(const QString& text);

    ServerOptions options;
    QWebSocketServer server;
    quint16 boundPort = 0;
    int lastConnectionId = 0;
    std::map<int, std::unique_ptr<Connection>> connections;
};

}  // namespace chatserver
