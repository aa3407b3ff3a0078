/*
 * Builds and runs the fixed-size chat window. It lays out the header, the scrolling list of rows,
 * the typing line and the input, and turns the view model's events and messages into rows. New
 * rows are appended hidden, then shown together by one deferred scroll to the bottom per
 * event-loop pass. Typing in the input sends a throttled typing notice, and sending a message
 * swallows the next one. Closing the window is refused outside session management; instead a popup
 * asks whether to end the session, which quits through the view model.
 */
#include "chat/Views/ChatWindow.h"

#include "chat/Utils.h"
#include "chat/Viewmodels/ChatViewModel.h"
#include "chat/Views/ElidedNameLabel.h"
#include "chat/Views/EventWidget.h"
#include "chat/Views/HeaderWidget.h"
#include "chat/Views/MessageBubbleWidget.h"
#include "chat/Views/MessageInputWidget.h"
#include "chat/Views/NameLabelStyle.h"
#include "chat/Views/PopupWidget.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A 4-pixel transparent vertical bar with a grey rounded handle; the arrow buttons are collapsed
// to zero height.
const QString kScrollBarStyleSheet = QStringLiteral(
    "QScrollBar:vertical { background: transparent; width: 4px; margin: 0px; } "
    "QScrollBar::handle:vertical { background: #888; min-height: 20px; border-radius: 2px; } "
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; } "
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");

// A flat horizontal line, one scaled pixel high, used above and below the header row.
QFrame* newRule(QWidget* parent, double s)
{
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(scaledPixels(1, s));
    rule->setStyleSheet(QStringLiteral("background-color: #dde2e7; border: none;"));
    return rule;
}

}  // namespace

ChatWindow::ChatWindow(const ChatStartParams& params)
    : QWidget(nullptr)
    , viewModel(new ChatViewModel(this))
{
    LogMessage(2, __FILE__, __LINE__, "Starting chat window.");
    buildChatUi();
    connectToChat(params.webSocketUrl);
}

ChatWindow::ChatWindow(const QString& url, const QString& name, const QString& uid)
    : QWidget(nullptr)
    , viewModel(new ChatViewModel(this))
{
    KT_LOG_DEBUG("Starting Local Testing chat.");
    // Set before the connection is opened, so typing notices carry the name from the start.
    setLocalUser(name, uid);
    buildChatUi();
    connectToChat(url);
}

ChatWindow::~ChatWindow() = default;

void ChatWindow::connectToChat(const QString& url)
{
    KT_LOG_DEBUG("Request connection to web socket.");
    // TolerantMode accepts common mistakes in the URL string instead of rejecting it.
    viewModel->connectToServer(QUrl(url, QUrl::TolerantMode));
}

void ChatWindow::buildChatUi()
{
    setWindowTitle(QStringLiteral("  Pravello Chat"));
    // Design sizes below are in 96-DPI pixels. At 144 DPI, s is 1.5 and the window becomes
    // 600×900.
    const double s = primaryScreenScale();

    QPalette background = palette();
    background.setBrush(QPalette::Window, Qt::white);
    setAutoFillBackground(true);
    setPalette(background);

    appFont = loadApplicationFont(QStringLiteral(":/ChatResources/fonts/Inter_18pt-Regular.ttf"));
    // Created early because setInputEnabled further down uses it.
    input = new MessageInput(appFont, this);

    typingLabel = new ElidedNameLabel(this);
    typingLineStyle(s).applyTo(*typingLabel);
    typingLabel->setFont(appFont);
    typingLabel->clearText();

    // Created without a parent; headerLayout reparents it into the header row.
    header = new Header(QStringLiteral("IT Support"), QStringLiteral("IT Support"), appFont, nullptr);

    auto* messagesWidget = new QWidget;
    // The layout's first item is the stretch added below; showNewRows relies on that.
    messagesLayout = new QVBoxLayout(messagesWidget);
    // Rows gather at the bottom while they do not fill the view. A stretch above them does
    // it, not the layout's own alignment: an aligned box layout is only as tall as its
    // size hint, and past 128 rows, whose maximum heights it adds up in an int, that hint
    // overflows to the rows' minimum heights and squeezes every row.
    messagesLayout->addStretch(1);
    messagesLayout->setContentsMargins(0, 0, 0, 0);
    messagesLayout->setSpacing(0);

    scrollArea = new QScrollArea(this);
    // The list widget follows the view's width, so rows wrap to it instead of scrolling sideways.
    scrollArea->setWidgetResizable(true);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidget(messagesWidget);
    scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scrollArea->verticalScrollBar()->setStyleSheet(kScrollBarStyleSheet);

    typingTimer = new QTimer(this);
    // Single shot: onUserTyping starts it only when it is idle, so at most one typing notice goes
    // out per 400 ms interval.
    typingTimer->setInterval(kTypingDebounceMs);
    typingTimer->setSingleShot(true);

    // The input stays disabled until the server's chatJoined event arrives.
    setInputEnabled(false);

    KT_LOG_DEBUG("Checking scale");
    setFixedSize(scaledPixels(400, s), scaledPixels(600, s));

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    auto* headerRow = new QWidget;
    auto* headerLayout = new QHBoxLayout(headerRow);
    headerLayout->setContentsMargins(scaledPixels(16, s), scaledPixels(10, s), scaledPixels(16, s),
                                     scaledPixels(12, s));
    headerLayout->setSpacing(0);
    headerLayout->addWidget(header);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(scaledPixels(16, s), 0, scaledPixels(16, s), scaledPixels(16, s));
    // This spacing is not scaled, unlike the margins around it.
    contentLayout->setSpacing(8);
    contentLayout->addWidget(scrollArea);
    contentLayout->addWidget(typingLabel);
    contentLayout->addWidget(input);

    mainLayout->addWidget(newRule(this, s));
    mainLayout->addWidget(headerRow);
    mainLayout->addWidget(newRule(this, s));
    mainLayout->addWidget(content);

    KT_LOG_DEBUG("Creating UI..");

    // clear() in SendMessage also fires textChanged and can start the timer; shouldSendTyping then
    // makes that expiry send nothing.
    connect(input, &QTextEdit::textChanged, this, &ChatWindow::onUserTyping);
    connect(input, &MessageInput::sendMessageRequested, this, &ChatWindow::SendMessage);
    connect(typingTimer, &QTimer::timeout, this, &ChatWindow::sendTypingEvent);
    connect(viewModel, &ChatViewModel::eventAdded, this, &ChatWindow::UIResponseToServerEvent);
    connect(viewModel, &ChatViewModel::messageAdded, this, &ChatWindow::UIResponseToServerMessage);
}

void ChatWindow::onUserTyping()
{
    // The timer is not restarted by later keystrokes, so this throttles rather than debounces.
    // Typing steadily for one second sends notices at about 400 and 800 ms.
    if (!typingTimer->isActive())
        typingTimer->start();
}

void ChatWindow::sendTypingEvent()
{
    KT_LOG_DEBUG("ShouldSendTyping : {}", shouldSendTyping);
    // An expiry after a send only re-arms the flag; the expiry after that sends again.
    if (shouldSendTyping)
        viewModel->onSendTypingEvent();
    else
        shouldSendTyping = true;
}

void ChatWindow::SendMessage()
{
    // Surrounding whitespace is removed, and a message of only whitespace is not sent.
    const QString text = input->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    ChatMessage message{QStringLiteral("You"), text, currentIsoTimestamp(), true};
    shouldSendTyping = false;
    // The view model keeps the UTC wire timestamp; only the bubble's copy is converted to local
    // display time.
    viewModel->sendChatMessage(message);
    message.timestamp = isoToDisplayTime(message.timestamp);
    addMessageBubble(message);
    lastItemWasEvent = false;
    input->clear();
}

void ChatWindow::UIResponseToServerMessage(const ChatMessage& incomingMessage)
{
    // The window first appears with the first message, replayed history included.
    if (!isVisible())
        show();
    // A message from the typer makes their typing notice stale.
    typingLabel->clearText();
    addMessageBubble(incomingMessage);
    lastItemWasEvent = false;
}

void ChatWindow::UIResponseToServerEvent(const ChatEvent& incomingEvent)
{
    const QString& type = incomingEvent.type;
    if (type == QLatin1String("chatJoined")) {
        setInputEnabled(true);
        addEventLine(QStringLiteral("Chat Joined"));
        // Re-arms the one-time connection-error line for the next failure.
        isConnected = true;
    } else if (type == QLatin1String("participantJoined")) {
        addEventLine(QStringLiteral("%1 joined the chat"), incomingEvent.name);
        lastItemWasEvent = true;
    } else if (type == QLatin1String("participantLeft")) {
        addEventLine(QStringLiteral("%1 left the chat"), incomingEvent.name);
        lastItemWasEvent = true;
    } else if (type == QLatin1String("typing")) {
        typingLabel->setNameText(QStringLiteral("%1 is typing..."), incomingEvent.name);
        // Never cancelled: an earlier notice's clear also removes a newer text.
        QTimer::singleShot(kTypingIndicatorMs, typingLabel, [this] { clearTypingIndicator(); });
    } else if (type == QLatin1String("chatEnded")) {
        addEventLine(QStringLiteral("Technician '%1' has ended the chat"), incomingEvent.name);
        lastItemWasEvent = true;
        setInputEnabled(false);
        // Ended while the window was never shown: nothing is left for the user to see, so the
        // application quits at once.
        if (!isVisible())
            requestQuit();
    } else if (type == QLatin1String("ERROR")) {
        // Only the first error after a join adds a line; later retries add nothing until
        // chatJoined sets the flag again.
        if (isConnected) {
            isConnected = false;
            addEventLine(QStringLiteral("Connection error, retrying each 30 secs."));
        }
        setInputEnabled(false);
    }
}

void ChatWindow::addMessageBubble(const ChatMessage& message)
{
    bool showName = true;
    // The name is shown when the sender changes, or when an event row came between. For example,
    // You, You hides the second name, while You, "Alice joined", You shows it.
    if (message.sender == lastSender)
        showName = lastItemWasEvent;
    else
        lastSender = message.sender;

    // Made inside its row: made as the window's child, moving it into the row would walk
    // the focus chain of every bubble so far.
    auto* rowWidget = new QWidget;
    // appFont is passed by address, so the member must outlive the bubbles.
    auto* bubble = new MessageBubble(message, &appFont, showName, rowWidget);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Own messages sit at the right, behind a stretch; others sit at the left, before one.
    if (message.isMine) {
        row->addStretch(0);
        row->addWidget(bubble);
    } else {
        row->addWidget(bubble);
        row->addStretch(0);
    }
    rowWidget->setLayout(row);
    appendRow(rowWidget);
    lastBubble = bubble;
}

void ChatWindow::addEventLine(const QString& text)
{
    // Created without a parent; the messages layout reparents it.
    appendRow(new EventWidget(text, appFont, nullptr));
}

void ChatWindow::addEventLine(const QString& pattern, const QString& name)
{
    appendRow(new EventWidget(pattern, name, appFont, nullptr));
}

void ChatWindow::appendRow(QWidget* row)
{
    // Rows added to a shown list would each be shown on their own, and each showing
    // would lay out the whole list again: the deferred scroll shows them together.
    row->hide();
    messagesLayout->addWidget(row);
    queueScrollToBottom();
}

void ChatWindow::showNewRows()
{
    // Item 0 is the stretch above the rows.
    int first = messagesLayout->count();
    // Walks back over the run of hidden rows at the end, all of them added since the last scroll.
    // Index 0, the stretch, has no widget and is never reached. For example, with a count of 5 and
    // the last two rows hidden, first becomes 3.
    while (first > 1 && messagesLayout->itemAt(first - 1)->widget()->isHidden())
        --first;
    // With the layout disabled, showing each row does not relayout the list; enabling it again
    // lays the list out once.
    messagesLayout->setEnabled(false);
    for (int i = first; i < messagesLayout->count(); ++i)
        messagesLayout->itemAt(i)->widget()->show();
    messagesLayout->setEnabled(true);
}

void ChatWindow::queueScrollToBottom()
{
    // Scrolls queued in one pass of the event loop would each lay out the whole list
    // again to reach the same place: one that is still pending serves them all.
    if (scrollQueued)
        return;
    scrollQueued = true;
    QTimer::singleShot(0, this, [this] {
        scrollQueued = false;
        scrollToBottom();
    });
}

void ChatWindow::scrollToBottom()
{
    // The new rows must be shown before the resize, or their height would not count toward the
    // scroll range.
    showNewRows();
    scrollArea->setContentsMargins(0, 0, 0, 0);
    // adjustSize gives the list its new height now, so the maximum read below already includes the
    // new rows.
    scrollArea->widget()->adjustSize();
    QScrollBar* bar = scrollArea->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatWindow::clearTypingIndicator()
{
    typingLabel->clearText();
}

void ChatWindow::setInputEnabled(bool enabled)
{
    input->setEnabled(enabled);
    // Enabled, the input has the window's keys: an answer typed into the window as it
    // appears, or once it is active again, goes into it without a click.
    if (enabled)
        input->setFocus();
}

void ChatWindow::setLocalUser(const QString& name, const QString& uid)
{
    viewModel->localName = name;
    viewModel->localUid = uid;
}

void ChatWindow::onWindowShown() {}

void ChatWindow::closeEvent(QCloseEvent* event)
{
    // During OS session management, the close goes through without asking.
    if (qGuiApp->isSessionRestored() || qGuiApp->isSavingSession()) {
        KT_LOG_DEBUG("Closing due to OS shutdown");
        event->accept();
        return;
    }
    // Every other close is refused and answered with a new popup; only the popup's end-session
    // result quits.
    event->ignore();
    popup = new PopupWidget;
    connect(popup, &PopupWidget::onFinished, this, &ChatWindow::onPopupFinished);
    popup->show();
}

void ChatWindow::onPopupFinished(int result)
{
    KT_LOG_DEBUG("Finished Dialog");
    if (result == PopupWidget::kEndSession)
        requestQuit();
}

void ChatWindow::requestQuit()
{
    viewModel->onQuitRequested();
}

void ChatWindow::showEvent(QShowEvent* event)
{
    KT_LOG_DEBUG("Chat Window showing up.");
    onWindowShown();
    QWidget::showEvent(event);
}

void ChatWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Reacts only to leaving the minimized state, not to other state changes.
        if (change->oldState().testFlag(Qt::WindowMinimized) && !isMinimized()) {
            LogMessage(2, __FILE__, __LINE__, "Main Window restored");
            onWindowShown();
        }
    }
    QWidget::changeEvent(event);
}

void ChatWindow::onRestoreRequested()
{
    showNormal();
    raise();
    activateWindow();
}

void ChatWindow::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Only a single click on the tray icon restores the window; other activations are ignored.
    if (reason == QSystemTrayIcon::Trigger)
        onRestoreRequested();
}
