#pragma once

// One chat message in the window's list: an optional avatar and name, the text in a
// rounded bubble and the time under it.

#include "chat/Viewmodels/ChatMessage.h"

#include <QSize>
#include <QString>
#include <QWidget>

class QFont;
class QLabel;

constexpr int kWordBreakRun = 30;

// The text with a zero-width space put into every run of more than `maxRun` UTF-16 units
// without white space, so that the label can wrap words longer than that without showing
// anything the text does not hold. The break goes after `maxRun` units, or at the end of
// the character that they split; a character that does not end within another `maxRun`
// units is broken where the count says, though never inside a surrogate pair.
QString breakLongWords(const QString& text, int maxRun);

class MessageBubble : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBubbleLabelMaxWidth = 340;
    static constexpr int kBubblePadding = 12;
    static constexpr int kBubbleTextPadding = 14;
    static constexpr int kBubbleWrapWidth = 270;

    // `message.timestamp` holds the display time. `font` may be null: the labels then
    // keep the font they inherit. Own messages never show the avatar and name.
    MessageBubble(const ChatMessage& message, const QFont* font, bool showName, QWidget* parent = nullptr);

    // The size worked out from the text, widened to the whole name when it is shown; the
    // bubble is never wider than its text may be, and a name wider than that is cut short.
    QSize sizeHint() const override;
    void hideTime();
    bool isMine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildUi(const QString& sender, const QString& text, const QString& time, bool isMine, const QFont* font,
                 bool showName);
    // One line at its natural width when it is narrower than the wrap width, else
    // wrapped at the wrap width.
    QSize computeBubbleSize(QLabel* label, double scale);

    QSize bubbleSize{-1, -1};
    QWidget* headerRow = nullptr;  // the avatar and the name; null when not shown
    QLabel* timeLabel = nullptr;
    bool ownMessage = false;
};
