/*
 * Builds each server message as compact JSON. message() wraps an action name around a data object
 * and adds the user's userUid, and the public builders fill that data from the fixed participant
 * ids and canned texts. chatJoined stretches the short canned conversation to any length by
 * repeating it, with timestamps counted back from the current time.
 */
#include "ServerMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

namespace chatserver {

namespace {

struct HistoryEntry
{
    const char* origin;
    // Held by reference, so entries point at the shared uid strings; the system entry uses
    // kNoParticipant, since no participant sends it.
    const QString& participantUid;
    const char* message;
};

const QString kNoParticipant;

const HistoryEntry kHistory[] = {
    {"SYSTEM", kNoParticipant, "Chat session started."},
    {"TECHNICIAN", kTechnicianUid,
     "Hi Jordan, this is Alex from IT Support. I can see your ticket about the printer."},
    {"USER", kUserUid, "Hi Alex! It says it is offline since this morning."},
    {"TECHNICIAN", kTechnicianUid,
     "Thanks. I am looking at the print queue on your computer now, one moment please."},
};

const char* const kDemoReplies[] = {
    "Thanks for the details, let me check that for you.",
    "Got it. I am running a quick check on your computer now, this takes a minute.",
    "All done on my side. Could you try again and tell me what you see?",
    "Great, happy to help. Is there anything else I can do for you today?",
};

// Produces UTC text with milliseconds and a literal Z, so callers must convert times to UTC before
// formatting.
const QString kTimestampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'");

// The data object is taken by value, so userUid is added to a copy and the caller's object is left
// unchanged.
QString message(const QString& action, QJsonObject data)
{
    // Inserted last, so it replaces any userUid key the caller put in data.
    data.insert(QStringLiteral("userUid"), kUserUid);
    const QJsonObject object{{QStringLiteral("action"), action}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject participant(const QString& uid, const QString& name)
{
    return {{QStringLiteral("participantUid"), uid}, {QStringLiteral("name"), name}};
}

QJsonObject fromParticipant(const QString& uid)
{
    return {{QStringLiteral("participantUid"), uid}};
}

}  // namespace

int historyTemplateSize()
{
    return static_cast<int>(std::size(kHistory));
}

QString chatJoined(int historyCount, const QDateTime& now)
{
    QJsonArray history;
    for (int i = 0; i < historyCount; ++i) {
        // The modulo repeats the conversation; with four entries, historyCount 6 uses entries 0,
        // 1, 2, 3, 0, 1.
        const HistoryEntry& entry = kHistory[i % historyTemplateSize()];
        // Entry i is sent (historyCount - i) minutes before now; for 4 entries that is -4, -3, -2
        // and -1 minutes, so the newest is one minute old.
        const QDateTime sent = now.toUTC().addSecs(60 * (i - historyCount));
        history.append(QJsonObject{
            {QStringLiteral("origin"), QLatin1String(entry.origin)},
            {QStringLiteral("timestamp"), sent.toString(kTimestampFormat)},
            {QStringLiteral("participantUid"), entry.participantUid},
            {QStringLiteral("message"), QString::fromUtf8(entry.message)},
        });
    }
    const QJsonArray participants{participant(kTechnicianUid, kTechnicianName),
                                  participant(kUserUid, kUserName)};
    return message(QStringLiteral("chatJoined"), {{QStringLiteral("chatUid"), kChatUid},
                                                  {QStringLiteral("participants"), participants},
                                                  {QStringLiteral("messages"), history}});
}

QString messageSent(const QString& participantUid, const QString& text)
{
    QJsonObject data = fromParticipant(participantUid);
    data.insert(QStringLiteral("message"), text);
    return message(QStringLiteral("messageSent"), data);
}

QString typing(const QString& participantUid)
{
    return message(QStringLiteral("typing"), fromParticipant(participantUid));
}

QString participantJoined(const QString& participantUid, const QString& name)
{
    return message(QStringLiteral("participantJoined"), participant(participantUid, name));
}

QString participantLeft(const QString& participantUid)
{
    return message(QStringLiteral("participantLeft"), fromParticipant(participantUid));
}

QString chatEnded(const QString& participantUid)
{
    return message(QStringLiteral("chatEnded"), fromParticipant(participantUid));
}

QString demoReply(int n)
{
    // The modulo cycles through the replies; with four replies, n 5 picks the second one (index
    // 1).
    return QString::fromUtf8(kDemoReplies[n % std::size(kDemoReplies)]);
}

}  // namespace chatserver
