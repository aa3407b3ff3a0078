#include "WindowTestSupport.h"

#include "chat/Views/ChatWindow.h"
#include "chat/Views/EventWidget.h"
#include "chat/Views/MessageBubbleWidget.h"
#include "chat/Views/MessageInputWidget.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>

namespace window_test {

namespace {

ChatWebSocketClient* clientOf(ChatWindow& window)
{
    return window.findChild<ChatWebSocketClient*>();
}

QString describeBubble(const MessageBubble& bubble)
{
    QString name;
    QString text;
    for (const QLabel* label : bubble.findChildren<QLabel*>()) {
        if (label->styleSheet().contains(QLatin1String("background-color")))
            text = label->text();
        else if (label->styleSheet().contains(QLatin1String("color: #000000")))
            name = label->text();
    }
    if (bubble.isMine())
        return text + QStringLiteral(" <");
    return name.isEmpty() ? text : name + QStringLiteral(": ") + text;
}

}  // namespace

void deliver(ChatWindow& window, const QString& text)
{
    emit clientOf(window)->messageReceivedSignal(text);
}

void failSocket(ChatWindow& window)
{
    emit clientOf(window)->errorOccurredSignal(QStringLiteral("Connection refused"));
}

void showEvent(ChatWindow& window, const QString& type, const QString& name)
{
    QMetaObject::invokeMethod(&window, "UIResponseToServerEvent", Qt::DirectConnection,
                              Q_ARG(ChatEvent, (ChatEvent{name, type, QStringLiteral("01:00 PM")})));
}

void showMessage(ChatWindow& window, const QString& sender, const QString& text)
{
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

QStringList rowsOf(ChatWindow& window)
{
    QStringList rows;
    const QLayout* list = window.findChild<QScrollArea*>()->widget()->layout();
    for (int i = 0; i < list->count(); ++i) {
        QWidget* row = list->itemAt(i)->widget();
        if (auto* line = qobject_cast<EventWidget*>(row))
            rows << QStringLiteral("-- %1 --").arg(line->findChild<QLabel*>()->text());
        else if (auto* bubble = row->findChild<MessageBubble*>())
            rows << describeBubble(*bubble);
    }
    return rows;
}

}  // namespace window_test
