#pragma once

#include <QMetaType>
#include <QString>

// One session event: a participant joined or left, typed, the chat was joined or
// ended, or the connection failed ("ERROR").
struct ChatEvent
{
    QString name;  // participant display name, "You" or empty
    QString type;  // the event's action name, or "ERROR"
    QString time;  // local "hh:mm AP" of when the event was made
};

Q_DECLARE_METATYPE(ChatEvent)
