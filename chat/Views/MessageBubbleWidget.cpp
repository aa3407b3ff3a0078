#include "chat/Views/MessageBubbleWidget.h"

#include "chat/Utils.h"
#include "chat/Views/Scaling.h"
#include "logging/kt_logger.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

const QString kAvatarPath = QStringLiteral(":/ChatResources/icons/technician.png");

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

}  // namespace

QString breakLongWords(const QString& text, int maxRun)
{
    QString result;
    result.reserve(text.size() + text.size() / qMax(maxRun, 1));
    int run = 0;
    for (const QChar unit : text) {
        if (unit.isSpace()) {
            result += unit;
            run = 0;
            continue;
        }
        if (run >= maxRun) {
            result += QLatin1Char(' ');
            run = 0;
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

    // The header row exists only when it is shown: a row left out of the layout would
    // belong to nobody.
    const bool showHeader = !isMine && showName;
    if (showHeader) {
        auto* headerRow = new QWidget(this);
        auto* headerLayout = new QHBoxLayout(headerRow);
        headerLayout->setContentsMargins(0, 0, 0, scaledPixels(5, s));

        auto* avatar = new QLabel(headerRow);
        const int avatarSize = scaledPixels(15, s);
        avatar->setPixmap(QPixmap(kAvatarPath).scaled(avatarSize, avatarSize, Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation));
        avatar->setStyleSheet(QStringLiteral("padding-bottom: %1px;").arg(scaledPixels(2, s)));

        auto* name = new QLabel(sender, headerRow);
        applyFont(name, font);
        name->setStyleSheet(
            QStringLiteral("padding-bottom: 0px;color: #000000;font-size: %2px;").arg(scaledPixels(14, s)));
        name->setAlignment(Qt::AlignLeft);

        headerLayout->addWidget(avatar, 0, Qt::AlignVCenter);
        headerLayout->addWidget(name, 0, Qt::AlignVCenter);
        headerLayout->addStretch();
        layout->addWidget(headerRow);
    }

    auto* bubble = new QLabel(this);
    bubble->setText(breakLongWords(text, kWordBreakRun));
    bubble->setTextFormat(Qt::PlainText);
    applyFont(bubble, font);
    bubble->setMaximumWidth(scaledPixels(kBubbleLabelMaxWidth, s));
    bubble->setStyleSheet(bubbleStyleSheet(isMine, scaledPixels(kBubblePadding, s), scaledPixels(14, s)));
    bubbleSize = computeBubbleSize(bubble, s);

    timeLabel = new QLabel(time, this);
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
    return bubbleSize;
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
