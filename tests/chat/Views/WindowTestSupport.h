#pragma once

// Drives a ChatWindow in-process: incoming text through its WebSocket client, events and
// messages through the slots the view model calls, and reads back the rows of its list.

#include "chat/Viewmodels/ChatEvent.h"
#include "chat/Viewmodels/ChatMessage.h"

#include <QString>
#include <QStringList>

class ChatWindow;
class MessageInput;
class QLabel;

namespace window_test {

// Feeds one incoming text message as if the server had sent it.
void deliver(ChatWindow& window, const QString& text);
// Makes the WebSocket client report a socket error.
void failSocket(ChatWindow& window);

void showEvent(ChatWindow& window, const QString& type, const QString& name);
void showMessage(ChatWindow& window, const QString& sender, const QString& text);

MessageInput* inputOf(ChatWindow& window);
QLabel* typingLabelOf(ChatWindow& window);

// One line per row: "-- text --" for an event line, "Name: text" for a bubble with its
// name shown, "text" without it, and "text <" for an own bubble.
QStringList rowsOf(ChatWindow& window);

}  // namespace window_test
