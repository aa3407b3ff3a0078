#pragma once

// The state of one chat session and the JSON chat protocol spoken with the server.

#include "chat/Viewmodels/ChatEvent.h"
#include "chat/Viewmodels/ChatMessage.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

class ChatWebSocketClient;

class ChatViewModel : public QObject
{
    Q_OBJECT

public:
    explicit ChatViewModel(QObject* parent = nullptr);

    void connectToServer(const QUrl& url);
    // Sends the user's message; kept in messages() whether or not it could be sent.
    void sendChatMessage(const ChatMessage& message);
    const QList<ChatMessage>& messages() const { return messageList; }

    // The local user as a test window names it; sent in typing notices.
    QString localName;
    QString localUid;

signals:
    void messageAdded(const ChatMessage& message);
    void eventAdded(const ChatEvent& event);
    void errorOccurred(const QString& error);  // declared for listeners; not emitted

public slots:
    void onSendTypingEvent();
    void onQuitRequested();
    void onConnected();

private:
    void onMessageReceived(const QString& text);
    void onSocketError(const QString& error);

    void onChatJoined(const QJsonObject& data);
    void onParticipantJoined(const QJsonObject& data);
    void onMessageSent(const QJsonObject& data);
    void onParticipantLeft(const QJsonObject& data);
    void onTyping(const QJsonObject& data);
    void onChatEnded(const QJsonObject& data);

    // The participant's display name, or `fallback` when the id is unknown.
    QString nameOf(const QString& uid, const QString& fallback) const;
    void emitEvent(const QString& name, const QString& type);
    void send(const QJsonObject& message);

    QString chatUid;
    QString userUid;
    QList<ChatMessage> messageList;
    ChatWebSocketClient* client = nullptr;
    QMap<QString, QString> participants;
    bool historyLoaded = false;
};
