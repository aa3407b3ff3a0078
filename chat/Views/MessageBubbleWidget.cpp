#include "chat/Views/MessageBubbleWidget.h"

#include "chat/Utils.h"
#include "chat/Views/ElidedNameLabel.h"
#include "chat/Views/NameLabelStyle.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kAvatarPath = QStringLiteral(":/ChatResources/icons/technician.png");

// What the bubble puts where it lets a line break: a zero-width space draws nothing and takes
// no width, and the label may end a line after it. The message reads as it was sent.
const QChar kBreak(0x200B);

QString bubbleStyleSheet(bool isMine, int padding, int fontSize)
{
    const QString style = isMine ? QStringLiteral("font-size: %2px; background-color: #053856; color: #FFFFFF; "
                                                  "padding: %1px; border-top-left-radius: %1px; "
                                                  "border-top-right-radius: 0px; border-bottom-left-radius: %1px; "
                                                  "border-bottom-right-radius: %1px; word-break: break-all;")
                                 : QStringLiteral("font-size: %2px; background-color: #DDE2E7; color: #151617; "
                                                  "padding: %1px; border-top-left-radius: 0px; "
                                                  "border-top-right-radius: %1px; border-bottom-left-radius: %1px; "
                                                  "border-bottom-right-radius: %1px; word-break: break-all;");
    return style.arg(padding).arg(fontSize);
}

void applyFont(QLabel* label, const QFont* font)
{
    if (font)
        label->setFont(*font);
}

// Where the break goes in a run that has reached `reach` units at `at`: there when a
// character ends there, else at the end of that character when it comes within `reach`
// more units, else at `at` itself, moved past the second half of a surrogate pair.
int breakPosition(QTextBoundaryFinder& graphemes, const QString& text, int at, int reach)
{
    graphemes.setPosition(at);
    if (graphemes.isAtBoundary())
        return at;
    const int next = graphemes.toNextBoundary();
    if (next != -1 && next - at <= reach)
        return next;
    return text.at(at).isLowSurrogate() ? at + 1 : at;
}

// No-break spaces count for the width of the line they end; other white space there hangs
// past the label's edge.
bool isNoBreakSpace(QChar unit)
{
    return unit == QChar(0x00A0) || unit == QChar(0x2007) || unit == QChar(0x202F);
}

bool hangs(QChar unit)
{
    return unit.isSpace() && !isNoBreakSpace(unit);
}

// Where the white space that hangs at the end of text[start, end) begins.
int shownEnd(const QString& text, int start, int end)
{
    while (end > start && hangs(text.at(end - 1)))
        --end;
    return end;
}

// Ends `line` with a break, onto the lines ended so far, when `piece` would make it wider
// than `width`.
void breakBefore(const QString& piece, QString& ended, QString& line, const QFontMetricsF& metrics, qreal width)
{
    if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
        ended += line + kBreak;
        line.clear();
    }
}

// `word`, wider than a line, put on lines of its own with breaks between its characters;
// its last line is left open in `line`, which is empty at first.
void breakBetweenCharacters(const QString& word, QString& ended, QString& line, const QFontMetricsF& metrics,
                            qreal width)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    int start = 0;
    for (int end = graphemes.toNextBoundary(); end != -1; start = end, end = graphemes.toNextBoundary()) {
        const QString grapheme = word.mid(start, end - start);
        breakBefore(grapheme, ended, line, metrics, width);
        line += grapheme;
    }
}

// `stretch`, which the label cannot wrap, with breaks put in where it would be wider than
// `width`: after its no-break spaces (and the marks set on them) where that keeps its words
// whole, else between the characters of a word wider than a line.
QString fitStretch(const QString& stretch, const QFontMetricsF& metrics, qreal width)
{
    QString ended;  // the lines ended so far, each with its break
    QString line;
    int start = 0;
    while (start < stretch.size()) {
        int end = start;
        while (end < stretch.size() && !stretch.at(end).isSpace())
            ++end;
        while (end < stretch.size() && (stretch.at(end).isSpace() || stretch.at(end).isMark()))
            ++end;
        const QString word = stretch.mid(start, end - start);
        breakBefore(word, ended, line, metrics, width);
        if (line.isEmpty() && metrics.horizontalAdvance(word) > width)
            breakBetweenCharacters(word, ended, line, metrics, width);
        else
            line += word;
        start = end;
    }
    return ended + line;
}

// The label wraps only where a line may break, and cuts off a stretch between two such
// places that is wider than itself at its edge: such stretches get breaks of their own.
// Measured in fractions of a pixel, as the label lays its lines out.
QString breakToWidth(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    // A stretch of no more units than this fits whatever its letters.
    const int alwaysFits = int(width / qMax(metrics.maxWidth(), qreal(1)));
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QString result;
    result.reserve(text.size());
    int start = 0;
    for (int end = lines.toNextBoundary(); end != -1; start = end, end = lines.toNextBoundary()) {
        const int shown = shownEnd(text, start, end);
        const QString stretch = text.mid(start, shown - start);
        result += stretch.size() > alwaysFits && metrics.horizontalAdvance(stretch) > width
                      ? fitStretch(stretch, metrics, width)
                      : stretch;
        result += text.midRef(shown, end - shown);
    }
    return result;
}

}  // namespace

QString breakLongWords(const QString& text, int maxRun)
{
    QString result;
    result.reserve(text.size() + text.size() / qMax(maxRun, 1));
    std::optional<QTextBoundaryFinder> graphemes;  // made only for text with a long run
    int run = 0;
    int breakAt = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isSpace()) {
            result += unit;
            run = 0;
            breakAt = -1;
            continue;
        }
        if (run == maxRun && breakAt < 0) {
            if (!graphemes)
                graphemes.emplace(QTextBoundaryFinder::Grapheme, text);
            breakAt = breakPosition(*graphemes, text, i, maxRun);
        }
        if (i == breakAt) {
            result += kBreak;
            run = 0;
            breakAt = -1;
        }
        result += unit;
        ++run;
    }
    return result;
}

MessageBubble::MessageBubble(const ChatMessage& message, const QFont* font, bool showName, QWidget* parent)
    : QWidget(parent)
{
    buildUi(message.sender, message.text, message.timestamp, message.isMine, font, showName);
    ownMessage = message.isMine;
}

void MessageBubble::buildUi(const QString& sender, const QString& text, const QString& time, bool isMine,
                            const QFont* font, bool showName)
{
    auto* layout = new QVBoxLayout(this);
    const double s = primaryScreenScale();
    KT_LOG_DEBUG("Checking scale");
    layout->setContentsMargins(0, 5, 0, 5);
    layout->setSpacing(2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // No wider than the text may be: a longer name is cut short. The layouts work out
    // the text's height for the width they offer the bubble, not for the narrower label.
    const int maxWidth = scaledPixels(kBubbleLabelMaxWidth, s);
    setMaximumWidth(maxWidth);

    // The header row exists only when it is shown: a row left out of the layout would
    // belong to nobody.
    const bool showHeader = !isMine && showName;
    if (showHeader) {
        headerRow = new QWidget(this);
        auto* headerLayout = new QHBoxLayout(headerRow);
        headerLayout->setContentsMargins(0, 0, 0, scaledPixels(5, s));

        auto* avatar = new QLabel(headerRow);
        const int avatarSize = scaledPixels(15, s);
        avatar->setPixmap(QPixmap(kAvatarPath).scaled(avatarSize, avatarSize, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
        avatar->setStyleSheet(QStringLiteral("padding-bottom: %1px;").arg(scaledPixels(2, s)));

        auto* name = new ElidedNameLabel(headerRow);
        name->setNameText(QStringLiteral("%1"), sender);
        applyFont(name, font);
        bubbleNameStyle(s).applyTo(*name);

        headerLayout->addWidget(avatar, 0, Qt::AlignVCenter);
        headerLayout->addWidget(name, 0, Qt::AlignVCenter);
        headerLayout->addStretch();
        layout->addWidget(headerRow);
    }

    auto* bubble = new QLabel(this);
    bubble->setTextFormat(Qt::PlainText);
    applyFont(bubble, font);
    const int padding = scaledPixels(kBubblePadding, s);
    const int fontSize = scaledPixels(14, s);
    bubble->setMaximumWidth(maxWidth);
    // The size below comes from the label's font; the style sheet's font is the one shown.
    QFont shownFont = bubble->font();
    shownFont.setPixelSize(fontSize);
    bubble->setText(breakToWidth(breakLongWords(text, kWordBreakRun), QFontMetricsF(shownFont), maxWidth - 2 * padding));
    bubble->setStyleSheet(bubbleStyleSheet(isMine, padding, fontSize));
    bubbleSize = computeBubbleSize(bubble, s);

    timeLabel = new QLabel(this);
    timeLabel->setTextFormat(Qt::PlainText);
    timeLabel->setText(time);
    applyFont(timeLabel, font);
    timeLabel->setStyleSheet(QStringLiteral("font-size: %1px; color: #5B666C;").arg(scaledPixels(12, s)));
    timeLabel->setAlignment(isMine ? Qt::AlignRight : Qt::AlignLeft);

    layout->addWidget(bubble);
    layout->addWidget(timeLabel);
    updateGeometry();
}

QSize MessageBubble::computeBubbleSize(QLabel* label, double scale)
{
    const int hpad = scaledPixels(kBubbleTextPadding, scale);
    const int vpad = scaledPixels(12, scale);
    const int wrapWidth = scaledPixels(kBubbleWrapWidth, scale);

    // The label's own font: the style sheet's size applies only once it is polished.
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    const int natural = metrics.horizontalAdvance(text) + 2 * hpad;
    KT_LOG_DEBUG("Calculated bubble width: {}px vs Max bubble width: {}px", natural, wrapWidth);

    if (natural < wrapWidth) {
        label->setWordWrap(false);
        return {natural, metrics.boundingRect(QRect(), Qt::TextDontClip, text).height() + 2 * vpad};
    }
    label->setWordWrap(true);
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, wrapWidth - 2 * hpad, 0), Qt::TextWordWrap, text);
    return {wrapWidth, wrapped.height() + 2 * vpad};
}

QSize MessageBubble::sizeHint() const
{
    if (!headerRow)
        return bubbleSize;
    return {qMax(bubbleSize.width(), headerRow->sizeHint().width()), bubbleSize.height()};
}

void MessageBubble::hideTime()
{
    timeLabel->hide();
}

bool MessageBubble::isMine() const
{
    return ownMessage;
}

void MessageBubble::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
