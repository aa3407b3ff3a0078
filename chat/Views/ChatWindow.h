#pragma once

// The chat client's main window: the heading, the scrolling list of message bubbles and
// event lines, the typing line and the message input. It owns the view model, turns its
// signals into rows, and stays hidden until the first chat message arrives.

#include "chat/ChatStartParams.h"
#include "chat/Viewmodels/ChatEvent.h"
#include "chat/Viewmodels/ChatMessage.h"

#include <QFont>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

class ChatViewModel;
class ElidedNameLabel;
class Header;
class MessageBubble;
class MessageInput;
class PopupWidget;
class QScrollArea;
class QTimer;
class QVBoxLayout;

class ChatWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTypingDebounceMs = 400;
    static constexpr int kTypingIndicatorMs = 4000;

    explicit ChatWindow(const ChatStartParams& params);
    // For local testing: names the local user before connecting.
    ChatWindow(const QString& url, const QString& name, const QString& uid);
    ~ChatWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void SendMessage();
    void onUserTyping();
    void sendTypingEvent();
    void onRestoreRequested();
    void requestQuit();
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void UIResponseToServerEvent(const ChatEvent& incomingEvent);
    void UIResponseToServerMessage(const ChatMessage& incomingMessage);

private:
    void buildChatUi();
    void connectToChat(const QString& url);
    void addMessageBubble(const ChatMessage& message);
    void addEventLine(const QString& text);
    void addEventLine(const QString& pattern, const QString& name);
    void appendRow(QWidget* row);
    void showNewRows();
    void setInputEnabled(bool enabled);
    void setLocalUser(const QString& name, const QString& uid);
    void onWindowShown();
    void scrollToBottom();
    void clearTypingIndicator();
    void queueScrollToBottom();
    void onPopupFinished(int result);

    QTimer* typingTimer = nullptr;
    Header* header = nullptr;
    MessageInput* input = nullptr;
    QScrollArea* scrollArea = nullptr;
    QVBoxLayout* messagesLayout = nullptr;
    ElidedNameLabel* typingLabel = nullptr;
    QString lastSender;
    QFont appFont;
    ChatViewModel* viewModel = nullptr;
    PopupWidget* popup = nullptr;        // the newest end-session dialog; it deletes itself
    MessageBubble* lastBubble = nullptr;
    bool shouldSendTyping = true;        // false: the next typing-timer expiry sends nothing
    bool isConnected = true;             // the connection-error line may be shown
    bool lastItemWasEvent = false;       // the last row that counts for the name rule was an event
    bool scrollQueued = false;           // a deferred scrollToBottom is pending
};
