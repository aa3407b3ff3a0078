/*
 * A local WebSocket chat server driven by line commands, writing each event as one compact JSON
 * line on standard output. Connections live in a map keyed by an increasing id; every signal
 * handler looks the id up again, so one that fires after the entry is erased does nothing.
 * runCommand turns a command into broadcasts, closes, aborts or listening changes; onTextMessage
 * records what a client sends and answers with echo or demo replies; onDisconnected writes the
 * "closed" record and drops the entry.
 */
#include "ChatServer.h"

#include "ServerMessages.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdio>
#include <vector>

namespace chatserver {

// Owned by the connections map through a unique_ptr; the socket is freed separately, with
// deleteLater.
struct ChatServer::Connection
{
    int id = 0;
    QWebSocket* socket = nullptr;  // a child of the server until deleteLater
    bool closedByServer = false;   // the server sent the first close frame
    bool closedByClient = false;   // the client sent the first close frame
    int userMessages = 0;          // "sendMessage" actions answered by the demo
};

namespace {

QString text(int number)
{
    return QString::number(number);
}

// The first word of a command argument and the rest after one blank.
std::pair<QString, QString> splitFirstWord(const QString& argument)
{
    // Splits at the first blank only: "tech-sam Sam Rivera" gives "tech-sam" and "Sam Rivera".
    const int blank = argument.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {argument, {}};
    return {argument.left(blank), argument.mid(blank + 1)};
}

// The codes that the toolkit's close-code type can hold (1000 to 1015).
bool isCloseCode(int code)
{
    // For example 1008 passes, while 999 or 4000 are refused.
    return code >= QWebSocketProtocol::CloseCodeNormal && code <= QWebSocketProtocol::CloseCodeTlsHandshakeFailed;
}

bool parseCount(const QString& argument, int& value)
{
    bool ok = false;
    const int parsed = argument.toInt(&ok);
    // Leaves value untouched on failure; text such as "abc" or "-1" is refused.
    if (!ok || parsed < 0)
        return false;
    value = parsed;
    return true;
}

}  // namespace

// boundPort starts as the requested port, 0 meaning any free one.
ChatServer::ChatServer(const ServerOptions& options, QObject* parent)
    : QObject(parent),
      options(options),
      server(QStringLiteral("pravello-chat-server"), QWebSocketServer::NonSecureMode),
      boundPort(options.port)
{
    connect(&server, &QWebSocketServer::newConnection, this, &ChatServer::onNewConnection);
}

ChatServer::~ChatServer() = default;

bool ChatServer::listen()
{
    // Only the loopback address; a later listen asks again for boundPort.
    if (!server.listen(QHostAddress::LocalHost, boundPort))
        return false;
    // After a request for port 0 this is the port the system chose, kept so that "listen" after
    // "stop-listening" reuses it.
    boundPort = server.serverPort();
    return true;
}

quint16 ChatServer::port() const
{
    return boundPort;
}

QString ChatServer::errorString() const
{
    return server.errorString();
}

void ChatServer::onNewConnection()
{
    // Drains every pending connection, as one signal can stand for several.
    while (QWebSocket* socket = server.nextPendingConnection()) {
        // Ids start at 1 and are never reused, so a late signal cannot reach a newer connection.
        const int id = ++lastConnectionId;
        auto& connection = *connections.emplace(id, std::make_unique<Connection>()).first->second;
        connection.id = id;
        connection.socket = socket;

        // Captures the id, not the Connection, which would dangle once erased.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString& text) {
            if (auto it = connections.find(id); it != connections.end())
                onTextMessage(*it->second, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray& bytes) {
            // Binary frames are only recorded, as hex, never answered.
            record(QStringLiteral("binary"), {{QStringLiteral("connection"), text(id)},
                                               {QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}});
        });
        // Emitted when the first close frame goes out: ours, or our answer to the client's.
        connect(socket, &QWebSocket::aboutToClose, this, [this, id] {
            // The client is marked only if the server has not already marked itself, so a server
            // close is never reported as the client's.
            if (auto it = connections.find(id); it != connections.end() && !it->second->closedByServer)
                it->second->closedByClient = true;
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] { onDisconnected(id); });

        // Path and query only, still percent-encoded: "/chat/session-7?token=a%20b" stays as sent.
        const QString resource = socket->requestUrl().toString(
            QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
        record(QStringLiteral("connected"), {{QStringLiteral("connection"), text(id)},
                                             {QStringLiteral("resource"), resource},
                                             {QStringLiteral("origin"), socket->origin()}});
        if (options.joinOnConnect)
            send(connection, chatJoined(options.historyCount));
    }
}

void ChatServer::onTextMessage(Connection& connection, const QString& message)
{
    record(QStringLiteral("received"), {{QStringLiteral("connection"), text(connection.id)},
                                        {QStringLiteral("text"), message}});

    // Text that is not a JSON object yields an empty object, so it is recorded but not answered.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (object.value(QStringLiteral("action")).toString() != QLatin1String("sendMessage"))
        return;
    // Echo and demo can both apply; the echo is sent first.
    if (options.echo) {
        const QJsonObject data = object.value(QStringLiteral("data")).toObject();
        send(connection, messageSent(data.value(QStringLiteral("participantUid")).toString(),
                                     data.value(QStringLiteral("message")).toString()));
    }
    if (options.demo)
        answerDemoMessage(connection);
}

void ChatServer::answerDemoMessage(Connection& connection)
{
    send(connection, typing(kTechnicianUid));
    const int id = connection.id;
    // Post-increment: the first message gets demoReply(0), the next demoReply(1).
    const QString reply = demoReply(connection.userMessages++);
    // The socket as context drops the timer if the socket is destroyed; the lookup by id also
    // skips a connection already erased while its socket awaits deletion.
    QTimer::singleShot(options.replyDelayMs, connection.socket, [this, id, reply] {
        if (auto it = connections.find(id); it != connections.end())
            send(*it->second, messageSent(kTechnicianUid, reply));
    });
}

void ChatServer::onDisconnected(int id)
{
    const auto it = connections.find(id);
    if (it == connections.end())
        return;
    const Connection& connection = *it->second;
    // Without a close frame from either side (an abort or a dropped link), code and reason are
    // left empty rather than taken from the socket.
    const bool handshake = connection.closedByServer || connection.closedByClient;
    // The server takes precedence when both flags are set.
    const QString initiator = connection.closedByServer   ? QStringLiteral("server")
                              : connection.closedByClient ? QStringLiteral("client")
                                                          : QStringLiteral("none");
    record(QStringLiteral("closed"),
           {{QStringLiteral("connection"), text(id)},
            {QStringLiteral("initiator"), initiator},
            {QStringLiteral("code"), handshake ? text(connection.socket->closeCode()) : QString()},
            {QStringLiteral("reason"), handshake ? connection.socket->closeReason() : QString()}});
    // Deleted later, not here, because this runs inside the socket's own disconnected signal.
    connection.socket->deleteLater();
    // Destroys the Connection; any later signal for this id finds no entry.
    connections.erase(it);
}

void ChatServer::send(Connection& connection, const QString& message)
{
    connection.socket->sendTextMessage(message);
    // Recorded after sending, with the exact text, which tests compare against the client's copy.
    record(QStringLiteral("sent"), {{QStringLiteral("connection"), text(connection.id)},
                                    {QStringLiteral("text"), message}});
}

void ChatServer::broadcast(const QString& message)
{
    // With no connection, nothing is sent and an error record is written instead.
    if (connections.empty()) {
        recordError(QStringLiteral("no open connection"));
        return;
    }
    for (auto& [id, connection] : connections)
        send(*connection, message);
}

void ChatServer::closeAll(int code, const QString& reason)
{
    if (connections.empty())
        recordError(QStringLiteral("no open connection"));
    // Closing can report the disconnection at once, which erases the entry.
    std::vector<QWebSocket*> sockets;
    for (auto& [id, connection] : connections) {
        // Set before closing, since close() emits aboutToClose and its handler must already see
        // the server flag.
        connection->closedByServer = true;
        sockets.push_back(connection->socket);
    }
    for (QWebSocket* socket : sockets)
        socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
}

void ChatServer::abortAll()
{
    // Unlike closeAll, no flag is set and no close frame goes out, so the "closed" record shows
    // initiator "none".
    if (connections.empty())
        recordError(QStringLiteral("no open connection"));
    std::vector<QWebSocket*> sockets;
    for (auto& [id, connection] : connections)
        sockets.push_back(connection->socket);
    for (QWebSocket* socket : sockets)
        socket->abort();
}

void ChatServer::runCommand(const QString& line)
{
    const auto [command, argument] = splitFirstWord(line);
    // Commands without an argument name the technician, so "typing" sends "tech-alex".
    const QString& participant = argument.isEmpty() ? kTechnicianUid : argument;
    int number = 0;

    // A blank line is ignored without a record.
    if (command.isEmpty()) {
        return;
    } else if (command == QLatin1String("send")) {
        broadcast(argument);
    } else if (command == QLatin1String("chatJoined")) {
        broadcast(chatJoined(options.historyCount));
    } else if (command == QLatin1String("history") && parseCount(argument, number)) {
        options.historyCount = number;
    } else if (command == QLatin1String("message")) {
        broadcast(messageSent(kTechnicianUid, argument));
    } else if (command == QLatin1String("typing")) {
        broadcast(typing(participant));
    } else if (command == QLatin1String("participantJoined") && argument.contains(QLatin1Char(' '))) {
        const auto [uid, name] = splitFirstWord(argument);
        broadcast(participantJoined(uid, name));
    } else if (command == QLatin1String("participantLeft")) {
        broadcast(participantLeft(participant));
    } else if (command == QLatin1String("chatEnded")) {
        broadcast(chatEnded(participant));
    } else if (command == QLatin1String("close")) {
        const auto [code, reason] = splitFirstWord(argument);
        // "close" alone closes with 1000 and an empty reason.
        if (code.isEmpty())
            closeAll(QWebSocketProtocol::CloseCodeNormal, {});
        else if (parseCount(code, number) && isCloseCode(number))
            closeAll(number, reason);
        else
            recordError(QStringLiteral("bad close code: ") + code);
    } else if (command == QLatin1String("abort")) {
        abortAll();
    } else if (command == QLatin1String("stop-listening")) {
        // boundPort is kept, so "listen" can take the same port again.
        server.close();
        record(QStringLiteral("not-listening"));
    } else if (command == QLatin1String("listen")) {
        // Already listening only reports the port again.
        if (server.isListening() || listen())
            record(QStringLiteral("listening"), {{QStringLiteral("port"), text(boundPort)}});
        else
            recordError(QStringLiteral("cannot listen: ") + server.errorString());
    } else if (command == QLatin1String("quit")) {
        // What quitting means is left to whoever connects this signal.
        emit quitRequested();
    } else {
        recordError(QStringLiteral("bad command: ") + line);
    }
}

void ChatServer::record(const QString& event, QJsonObject fields)
{
    // Added last, so it replaces any field also named "event".
    fields.insert(QStringLiteral("event"), event);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed per line because standard output to a pipe is otherwise block-buffered, and the
    // reader waits for each record.
    std::fflush(stdout);
}

void ChatServer::recordError(const QString& message)
{
    record(QStringLiteral("error"), {{QStringLiteral("text"), message}});
}

}  // namespace chatserver
