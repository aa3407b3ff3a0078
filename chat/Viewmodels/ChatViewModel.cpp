/*
 * Turns the chat server's JSON text frames into ChatMessage and ChatEvent signals for the window,
 * and turns the user's actions into JSON requests. The WebSocket client, a child of the view
 * model, hands each frame to onMessageReceived, which parses it and calls one handler per
 * "action". The handlers keep the participants map of uid to display name current and emit
 * messageAdded or eventAdded. Outgoing sendMessage, typing and endChat objects all go out through
 * send. historyLoaded is set by the first chatJoined and cleared on a socket error, so the message
 * history is replayed only on the first join after start or after a failure.
 */
#include "chat/Viewmodels/ChatViewModel.h"

#include "chat/SessionLock.h"
#include "chat/Utils.h"
#include "chat/WebSocket/ChatWebSocketClient.h"
#include "logging/kt_logger.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

// How long onQuitRequested blocks the thread after disconnecting and before quitting the
// application.
constexpr unsigned long kQuitPauseMs = 1000;

const QString kAction = QStringLiteral("action");
const QString kData = QStringLiteral("data");

// Every value is read as a string: a missing key or another type reads as "".
QString stringOf(const QJsonObject& object, const QString& key)
{
    return object.value(key).toString();
}

}  // namespace

ChatViewModel::ChatViewModel(QObject* parent)
    : QObject(parent)
    , client(new ChatWebSocketClient(this))
{
    // connectedSignal reaches onConnected, which does nothing; the chat only counts as joined once
    // the server sends chatJoined.
    connect(client, &ChatWebSocketClient::messageReceivedSignal, this, &ChatViewModel::onMessageReceived);
    connect(client, &ChatWebSocketClient::connectedSignal, this, &ChatViewModel::onConnected);
    connect(client, &ChatWebSocketClient::errorOccurredSignal, this, &ChatViewModel::onSocketError);
}

void ChatViewModel::connectToServer(const QUrl& url)
{
    KT_LOG_DEBUG("Connecting to {}.", url.toString().toStdString());
    client->connectToServer(url);
}

void ChatViewModel::sendChatMessage(const ChatMessage& message)
{
    if (message.text.isEmpty())
        return;
    // The timestamp goes out exactly as the caller set it; the window sets it to the UTC wire form
    // from currentIsoTimestamp.
    send({{kAction, "sendMessage"},
          {kData, QJsonObject{{"message", message.text},
                              {"participantUid", userUid},
                              {"timestamp", message.timestamp}}}});
    messageList.append(message);
}

void ChatViewModel::onSendTypingEvent()
{
    send({{kAction, "typing"}, {kData, QJsonObject{{"participant", userUid}, {"name", localName}}}});
}

void ChatViewModel::onQuitRequested()
{
    // The endChat frame is handed to the client before the disconnect. The msleep then blocks the
    // calling thread, its event loop included, for a second before quit.
    const QJsonObject endChat{{kAction, "endChat"}};
    send(endChat);
    KT_LOG_DEBUG("==> Sending endChat to server: {}",
              QJsonDocument(endChat).toJson(QJsonDocument::Compact).toStdString());
    LogMessage(2, __FILE__, __LINE__, "[You] ended the chat.");
    client->disconnectFromServer();
    releaseSessionLock();
    QThread::msleep(kQuitPauseMs);
    QCoreApplication::quit();
}

void ChatViewModel::onConnected() {}

void ChatViewModel::onSocketError(const QString&)
{
    // Clearing the flag makes the next chatJoined, after a reconnect, emit the server's message
    // history again.
    historyLoaded = false;
    emitEvent(QString(), QStringLiteral("ERROR"));
}

void ChatViewModel::onMessageReceived(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Unparsable text and JSON that is not an object are dropped without an event.
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString action = stringOf(message, kAction);
    const QJsonObject data = message.value(kData).toObject();
    // Every frame, whatever its action, sets userUid from its data, so the handlers below compare
    // uids against the id carried by this same frame.
    userUid = stringOf(data, QStringLiteral("userUid"));

    using Handler = void (ChatViewModel::*)(const QJsonObject&);
    // Built once, on the first frame. An action not in the list is ignored. For example
    // {"action":"typing","data":{"participantUid":"p1"}} calls onTyping with the data object.
    static const QList<QPair<QString, Handler>> handlers{
        {QStringLiteral("chatJoined"), &ChatViewModel::onChatJoined},
        {QStringLiteral("participantJoined"), &ChatViewModel::onParticipantJoined},
        {QStringLiteral("messageSent"), &ChatViewModel::onMessageSent},
        {QStringLiteral("participantLeft"), &ChatViewModel::onParticipantLeft},
        {QStringLiteral("typing"), &ChatViewModel::onTyping},
        {QStringLiteral("chatEnded"), &ChatViewModel::onChatEnded},
    };
    for (const auto& [name, handler] : handlers) {
        if (action == name) {
            (this->*handler)(data);
            return;
        }
    }
}

void ChatViewModel::onChatJoined(const QJsonObject& data)
{
    chatUid = stringOf(data, QStringLiteral("chatUid"));
    LogMessage(2, __FILE__, __LINE__, "[You] joined the chat.");

    for (const QJsonValue& element : data.value(QStringLiteral("participants")).toArray()) {
        const QJsonObject participant = element.toObject();
        const QString uid = stringOf(participant, QStringLiteral("participantUid"));
        // A participant already in the map raises no second join event; this covers a chatJoined
        // repeated after a reconnect.
        if (participants.contains(uid))
            continue;
        const QString name = stringOf(participant, QStringLiteral("name"));
        participants.insert(uid, name);
        // The user's own entry is stored so that nameOf can find it, but it raises no join line.
        if (uid != userUid)
            emitEvent(name, QStringLiteral("participantJoined"));
    }

    if (!historyLoaded) {
        for (const QJsonValue& element : data.value(QStringLiteral("messages")).toArray()) {
            const QJsonObject entry = element.toObject();
            // Messages marked with the SYSTEM origin are left out of the replayed history.
            if (stringOf(entry, QStringLiteral("origin")) == QLatin1String("SYSTEM"))
                continue;
            const QString uid = stringOf(entry, QStringLiteral("participantUid"));
            // A history sender whose uid is not in the map is named "Unknown User". isMine is
            // decided by uid, so the user's own past messages are drawn as theirs.
            emit messageAdded({nameOf(uid, QStringLiteral("Unknown User")),
                               stringOf(entry, QStringLiteral("message")),
                               isoToDisplayTime(stringOf(entry, QStringLiteral("timestamp"))),
                               uid == userUid});
        }
    }

    // Emitted after the join lines and the history, so the window enables input only once the list
    // is filled.
    emitEvent(QStringLiteral("You"), QStringLiteral("chatJoined"));
    historyLoaded = true;
}

void ChatViewModel::onParticipantJoined(const QJsonObject& data)
{
    const QString uid = stringOf(data, QStringLiteral("participantUid"));
    if (participants.contains(uid))
        return;
    const QString name = stringOf(data, QStringLiteral("name"));
    participants.insert(uid, name);
    emitEvent(name, QStringLiteral("participantJoined"));
}

void ChatViewModel::onMessageSent(const QJsonObject& data)
{
    const QString uid = stringOf(data, QStringLiteral("participantUid"));
    // Incoming messages are never marked as the user's own. They take the local time of arrival,
    // not a server timestamp, and fall back to the raw uid as the name.
    const ChatMessage message{nameOf(uid, uid), stringOf(data, QStringLiteral("message")),
                              currentDisplayTime(), false};
    messageList.append(message);
    emit messageAdded(message);
}

void ChatViewModel::onParticipantLeft(const QJsonObject& data)
{
    const QString uid = stringOf(data, QStringLiteral("participantUid"));
    // The name is looked up before the entry is removed, so the leave event can still show it.
    const QString name = nameOf(uid, uid);
    participants.remove(uid);
    emitEvent(name, QStringLiteral("participantLeft"));
}

void ChatViewModel::onTyping(const QJsonObject& data)
{
    const QString uid = stringOf(data, QStringLiteral("participantUid"));
    emitEvent(nameOf(uid, uid), QStringLiteral("typing"));
}

void ChatViewModel::onChatEnded(const QJsonObject& data)
{
    const QString uid = stringOf(data, QStringLiteral("participantUid"));
    const QString name = nameOf(uid, uid);
    LogMessage(2, __FILE__, __LINE__, "Chat ended. Disabling UI...");
    // Unlike onQuitRequested, this does not quit; the window decides whether to quit.
    client->disconnectFromServer();
    releaseSessionLock();
    emitEvent(name, QStringLiteral("chatEnded"));
}

QString ChatViewModel::nameOf(const QString& uid, const QString& fallback) const
{
    // QMap::value returns `fallback` when the uid is absent.
    return participants.value(uid, fallback);
}

void ChatViewModel::emitEvent(const QString& name, const QString& type)
{
    emit eventAdded({name, type, currentDisplayTime()});
}

void ChatViewModel::send(const QJsonObject& message)
{
    client->sendJson(QJsonDocument(message));
}
