#pragma once

#include <QMetaType>
#include <QString>

// One chat message, passed from the view model to the window.
struct ChatMessage
{
    QString sender;     // display name; "You" for the user's own messages
    QString text;
    QString timestamp;  // outgoing: the UTC wire time until shown; incoming: "hh:mm AP"
    bool isMine = false;
};

Q_DECLARE_METATYPE(ChatMessage)
