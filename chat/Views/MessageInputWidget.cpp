/*
 * Makes a fixed-height text editor with a send button laid over its bottom-right corner. Both
 * Return without Shift and a click on the button emit sendMessageRequested. The length limit is
 * kept in two places: keyPressEvent blocks keys that insert text once the limit is reached, and
 * insertFromMimeData trims pastes to the room that is left.
 */
#include "chat/Views/MessageInputWidget.h"

#include "chat/Utils.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>

namespace {

// At the length limit: keys that insert nothing, or edit, move or use Ctrl.
bool allowedAtLimit(const QKeyEvent* event)
{
    // Keys with no text, such as bare modifiers, add nothing, and copy or cut can only keep or
    // shorten the text.
    if (event->text().isEmpty() || event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        // Any Ctrl combination passes, so a paste reaches insertFromMimeData, which applies the
        // limit itself.
        return event->modifiers().testFlag(Qt::ControlModifier);
    }
}

}  // namespace

MessageInput::MessageInput(const QFont& font, QWidget* parent)
    : QTextEdit(parent)
    , sendButton(new QToolButton(this))
{
    const double s = primaryScreenScale();
    KT_LOG_DEBUG("Checking scale");
    setFixedHeight(scaledPixels(kInputHeight, s));
    setFont(font);
    setStyleSheet(QStringLiteral("QTextEdit { color: #151617; font-size: %1px; background-color: #ffffff; "
                                 "padding-top: %2px; padding-left: %3px; padding-bottom: %2px; "
                                 "padding-right: %4px; }")
                      .arg(scaledPixels(14, s))
                      .arg(scaledPixels(6, s))
                      .arg(scaledPixels(12, s))
                      .arg(scaledPixels(24, s)));
    setPlaceholderText(QStringLiteral("Enter message"));

    sendButton->setIcon(QIcon(QStringLiteral(":/ChatResources/buttons/paper_plane.png")));
    sendButton->setCursor(Qt::PointingHandCursor);
    const int buttonSize = scaledPixels(kSendButtonSize, s);
    sendButton->setFixedSize(buttonSize, buttonSize);
    sendButton->setStyleSheet(QStringLiteral("border: none;"));
    connect(sendButton, &QToolButton::clicked, this, &MessageInput::onSendClicked);

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void MessageInput::onSendClicked()
{
    emit sendMessageRequested();
}

void MessageInput::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QRect area = rect();
    // The button sits 4 pixels plus the frame width in from the bottom-right corner. For example,
    // width 300, button 28 and frame 1 give x = 299 - 28 - 1 - 4 = 266. It is placed again on
    // every resize because no layout holds it.
    sendButton->move(area.right() - sendButton->width() - frame - 4,
                     area.bottom() - sendButton->height() - frame - 4);
}

void MessageInput::keyPressEvent(QKeyEvent* event)
{
    const QString current = toPlainText();
    // Keypad Enter is a different key, so it goes on to QTextEdit.
    if (event->key() == Qt::Key_Return && !event->modifiers().testFlag(Qt::ShiftModifier)) {
        emit sendMessageRequested();
        event->accept();
        return;
    }
    // The length is measured before the key takes effect. Below the limit any key goes through; at
    // or past it, only the keys allowedAtLimit accepts do.
    if (current.size() >= kMaxMessageLength && !allowedAtLimit(event)) {
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MessageInput::insertFromMimeData(const QMimeData* source)
{
    // For example, 480 units already typed leave room for 20, and a full editor drops the paste
    // entirely.
    const int room = kMaxMessageLength - toPlainText().size();
    if (room <= 0)
        return;
    const QString text = source->text();
    // Only the paste's plain text is inserted, so any formatting it carried is dropped.
    insertPlainText(text.left(lastCharacterBoundary(text, room)));
}
