/*
 * Drives a ChatWindow from inside and reads its widgets back as plain values. deliver and
 * failSocket emit the window's own WebSocket client signals, so frames and errors arrive with no
 * socket traffic, while showEvent and showMessage call the window's slots by name, synchronously.
 * The other helpers find widgets by type, by tree position or by a fragment of their style sheet,
 * and rowsOf turns the message list into strings such as "Tom: Hi" or "-- Chat Joined --".
 * runningTimers, startedBetween and remainingMs snapshot the event dispatcher's registered timers
 * to tell which timers an action started and how long each still has.
 */
#include "WindowTestSupport.h"

#include "chat/Views/ChatWindow.h"
#include "chat/Views/EventWidget.h"
#include "chat/Views/MessageBubbleWidget.h"
#include "chat/Views/MessageInputWidget.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include <QAbstractEventDispatcher>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace window_test {

namespace {

// The window's first ChatWebSocketClient descendant.
ChatWebSocketClient* clientOf(ChatWindow& window)
{
    return window.findChild<ChatWebSocketClient*>();
}

// The first label whose style sheet contains the fragment, or null when none does.
QLabel* labelStyled(const MessageBubble& bubble, const QString& style)
{
    for (QLabel* label : bubble.findChildren<QLabel*>())
        if (label->styleSheet().contains(style))
            return label;
    return nullptr;
}

// Own bubbles read "text <"; others read "Name: text" when they show a name label, else the text
// alone.
QString describeBubble(const MessageBubble& bubble)
{
    const QString text = textLabelOf(bubble)->text();
    const QLabel* name = nameLabelOf(bubble);
    if (bubble.isMine())
        return text + QStringLiteral(" <");
    return name ? readText(*name) + QStringLiteral(": ") + text : text;
}

}  // namespace

void deliver(ChatWindow& window, const QString& text)
{
    // Emitted directly, so the window handles the frame as if it came from the server, with no
    // socket traffic.
    emit clientOf(window)->messageReceivedSignal(text);
}

void failSocket(ChatWindow& window)
{
    emit clientOf(window)->errorOccurredSignal(QStringLiteral("Connection refused"));
}

void showEvent(ChatWindow& window, const QString& type, const QString& name)
{
    // Calls the slot by name with a direct connection, so the row exists when this returns; the
    // time is fixed at "01:00 PM".
    QMetaObject::invokeMethod(&window, "UIResponseToServerEvent", Qt::DirectConnection,
                              Q_ARG(ChatEvent, (ChatEvent{name, type, QStringLiteral("01:00 PM")})));
}

void showMessage(ChatWindow& window, const QString& sender, const QString& text)
{
    // Same as showEvent for a message, with a fixed time and the last field false.
    QMetaObject::invokeMethod(&window, "UIResponseToServerMessage", Qt::DirectConnection,
                              Q_ARG(ChatMessage, (ChatMessage{sender, text, QStringLiteral("01:00 PM"), false})));
}

MessageInput* inputOf(ChatWindow& window)
{
    return window.findChild<MessageInput*>();
}

QLabel* typingLabelOf(ChatWindow& window)
{
    // The one label beside the list and the input.
    return inputOf(window)->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

QTimer* typingTimerOf(ChatWindow& window)
{
    // The only timer the window owns itself; the others belong to its children.
    return window.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<RunningTimer> runningTimers(ChatWindow& window)
{
    // The timers are read from the dispatcher's registrations, not from QTimer objects, so they
    // can be compared by owner and id.
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    QList<QObject*> owners = loop->children();
    // The dispatcher's own children are included along with the window and every descendant.
    owners << &window << window.findChildren<QObject*>();
    QList<RunningTimer> timers;
    for (QObject* owner : owners)
        for (const QAbstractEventDispatcher::TimerInfo& timer : loop->registeredTimers(owner))
            timers << RunningTimer{owner, timer.timerId, timer.interval};
    return timers;
}

// Timers in `after` whose owner and id pair is not in `before`.
QList<RunningTimer> startedBetween(const QList<RunningTimer>& before, const QList<RunningTimer>& after)
{
    QList<RunningTimer> started;
    for (const RunningTimer& timer : after) {
        const bool ran = std::any_of(before.begin(), before.end(), [&](const RunningTimer& earlier) {
            return earlier.owner == timer.owner && earlier.id == timer.id;
        });
        if (!ran)
            started << timer;
    }
    return started;
}

int remainingMs(const RunningTimer& timer)
{
    // -1 when the owner is gone.
    if (!timer.owner)
        return -1;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    for (const QAbstractEventDispatcher::TimerInfo& running : loop->registeredTimers(timer.owner))
        if (running.timerId == timer.id)
            return loop->remainingTime(timer.id);
    // -1 when the owner no longer has that timer registered, e.g. a single-shot timer that has
    // fired.
    return -1;
}

QWidget* listViewportOf(ChatWindow& window)
{
    return window.findChild<QScrollArea*>()->viewport();
}

QLabel* textLabelOf(const MessageBubble& bubble)
{
    return labelStyled(bubble, QStringLiteral("background-color"));
}

QLabel* nameLabelOf(const MessageBubble& bubble)
{
    return labelStyled(bubble, QStringLiteral("color: #000000"));
}

QString readText(const QLabel& label)
{
    QString text = label.text();
    // Drops the bidi isolate marks so names compare as plain text.
    return text.remove(QChar(kIsolateStart)).remove(QChar(kIsolateEnd));
}

// The text between `before` plus an isolate start and an isolate end plus `after`, or empty when
// the text is not framed that way.
QString isolatedName(const QString& text, const QString& before, const QString& after)
{
    const QString start = before + QChar(kIsolateStart);
    const QString end = QChar(kIsolateEnd) + after;
    // The length check keeps the start and end frames from overlapping in a text too short to hold
    // both.
    if (text.size() < start.size() + end.size() || !text.startsWith(start) || !text.endsWith(end))
        return {};
    return text.mid(start.size(), text.size() - start.size() - end.size());
}

QSize textNeeds(const QLabel& label)
{
    // Wraps only when the label does, at its current content width, so the height is what the text
    // needs there.
    const int flags = label.wordWrap() ? Qt::TextWordWrap : 0;
    return QFontMetrics(label.font())
        .boundingRect(QRect(0, 0, label.contentsRect().width(), 0), flags, label.text())
        .size();
}

QStringList rowsOf(ChatWindow& window)
{
    QStringList rows;
    // The rows are the layout items of the scroll area's inner widget.
    const QLayout* list = window.findChild<QScrollArea*>()->widget()->layout();
    for (int i = 0; i < list->count(); ++i) {
        QWidget* row = list->itemAt(i)->widget();
        if (!row)
            continue;  // the stretch above the rows
        if (auto* line = qobject_cast<EventWidget*>(row))
            rows << QStringLiteral("-- %1 --").arg(readText(*line->findChild<QLabel*>()));
        else if (auto* bubble = row->findChild<MessageBubble*>())
            rows << describeBubble(*bubble);
    }
    return rows;
}

}  // namespace window_test
