#pragma once

// Drives a ChatWindow in-process: incoming text through its WebSocket client, events and
// messages through the slots the view model calls, and reads back the rows of its list.

#include "chat/Viewmodels/ChatEvent.h"
#include "chat/Viewmodels/ChatMessage.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ChatWindow;
class MessageBubble;
class MessageInput;
class QLabel;
class QSize;
class QTimer;
class QWidget;

namespace window_test {

// Feeds one incoming text message as if the server had sent it.
void deliver(ChatWindow& window, const QString& text);
// Makes the WebSocket client report a socket error.
void failSocket(ChatWindow& window);

void showEvent(ChatWindow& window, const QString& type, const QString& name);
void showMessage(ChatWindow& window, const QString& sender, const QString& text);

MessageInput* inputOf(ChatWindow& window);
QLabel* typingLabelOf(ChatWindow& window);
// The timer that holds back the user's typing notices.
QTimer* typingTimerOf(ChatWindow& window);

// A timer of the event loop: the object it runs for, its id and its interval.
struct RunningTimer
{
    QPointer<QObject> owner;
    int id;
    int intervalMs;
};
// The timers that run for the window and its children, and the event loop's own single
// shots (those of QTimer::singleShot with a function).
QList<RunningTimer> runningTimers(ChatWindow& window);
// The timers of `after` that `before` does not hold: those that a step started.
QList<RunningTimer> startedBetween(const QList<RunningTimer>& before, const QList<RunningTimer>& after);
// The time left until a timer fires, or -1 once it no longer runs.
int remainingMs(const RunningTimer& timer);

// The message list's viewport.
QWidget* listViewportOf(ChatWindow& window);

// A bubble's message text, and its name (null when the name is not shown).
QLabel* textLabelOf(const MessageBubble& bubble);
QLabel* nameLabelOf(const MessageBubble& bubble);

// The marks that set a name apart from the words around it, in its own direction.
constexpr char16_t kIsolateStart = 0x2068;
constexpr char16_t kIsolateEnd = 0x2069;

// A label's text as it reads, without the marks that set names apart.
QString readText(const QLabel& label);

// The name part of `text`, made of `before`, the name set apart and `after`; a null string
// when the text is not made that way.
QString isolatedName(const QString& text, const QString& before, const QString& after);

// The size that a label's text takes when laid out in the label's font within the width
// of its contents (wrapped when the label wraps).
QSize textNeeds(const QLabel& label);

// One line per row: "-- text --" for an event line, "Name: text" for a bubble with its
// name shown, "text" without it, and "text <" for an own bubble.
QStringList rowsOf(ChatWindow& window);

}  // namespace window_test
