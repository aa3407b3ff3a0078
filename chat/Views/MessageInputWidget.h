#pragma once

// The editor under the message list: Return sends, Shift+Return breaks the line, and
// typing and pasting stop at 500 UTF-16 code units (a paste ends before a character
// that does not fit whole).

#include <QFont>
#include <QTextEdit>

class QToolButton;

class MessageInput : public QTextEdit
{
    Q_OBJECT

public:
    static constexpr int kMaxMessageLength = 500;
    static constexpr int kInputHeight = 118;
    static constexpr int kSendButtonSize = 28;

    explicit MessageInput(const QFont& font, QWidget* parent = nullptr);

signals:
    // Return without Shift, or the send button; the window reads and clears the text.
    void sendMessageRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private slots:
    void onSendClicked();

private:
    QToolButton* sendButton;
};
