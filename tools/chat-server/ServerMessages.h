#pragma once

// The server's side of the JSON chat protocol: the messages a chat server sends,
// as compact JSON text. Every message is {"action": ..., "data": {...}}; the data
// always carries the user's "userUid", and every value in it is a string.

#include <QDateTime>
#include <QString>

namespace chatserver {

// The one chat session this server plays.
inline const QString kChatUid = QStringLiteral("chat-1001");
inline const QString kUserUid = QStringLiteral("user-jordan");
inline const QString kUserName = QStringLiteral("Jordan Lee");
inline const QString kTechnicianUid = QStringLiteral("tech-alex");
inline const QString kTechnicianName = QStringLiteral("Alex Morgan");

// Entries of the canned conversation; longer histories repeat it.
int historyTemplateSize();

// "chatJoined": the chat id, both participants and the first historyCount
// history messages, one minute apart and ending a minute before now.
QString chatJoined(int historyCount, const QDateTime& now = QDateTime::currentDateTimeUtc());

QString messageSent(const QString& participantUid, const QString& message);
QString typing(const QString& participantUid);
QString participantJoined(const QString& participantUid, const QString& name);
QString participantLeft(const QString& participantUid);
QString chatEnded(const QString& participantUid);

// The demo technician's answer to the user's n-th message (0-based); it cycles.
QString demoReply(int n);

}  // namespace chatserver
