#include "chat/Views/ElidedNameLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace {

const QString kPlaceholder = QStringLiteral("%1");
const QChar kEllipsis(0x2026);

int widthOf(const QFontMetrics& metrics, const QString& text)
{
    return text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
}

// The width a label lays one line of text out in, overhang of slanted letters included.
int laidOutWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, text).width();
}

}  // namespace

ElidedNameLabel::ElidedNameLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void ElidedNameLabel::setNameText(const QString& pattern, const QString& newName)
{
    // Split once, so that nothing in the name is ever taken for a placeholder.
    const int at = pattern.indexOf(kPlaceholder);
    Q_ASSERT(at >= 0);
    setParts(pattern.left(at), newName, pattern.mid(at + kPlaceholder.size()));
}

void ElidedNameLabel::setFixedText(const QString& text)
{
    setParts(text, QString(), QString());
}

void ElidedNameLabel::clearText()
{
    setFixedText(QString());
}

void ElidedNameLabel::setParts(const QString& newBefore, const QString& newName, const QString& newAfter)
{
    before = newBefore;
    name = newName;
    after = newAfter;
    shortestWidth = -1;
    showWhole();
    fitWhenPolished();
}

QSize ElidedNameLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (elided)
        hint.setWidth(wholeWidth + marginWidth());
    return hint;
}

QSize ElidedNameLabel::minimumSizeHint() const
{
    QSize hint = sizeHint();
    if (name.isEmpty())
        return hint;
    if (shortestWidth < 0) {
        const QFontMetrics metrics = fontMetrics();
        shortestWidth = widthOf(metrics, before) + metrics.horizontalAdvance(kEllipsis) + widthOf(metrics, after);
    }
    hint.setWidth(shortestWidth + marginWidth());
    return hint;
}

int ElidedNameLabel::marginWidth() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

void ElidedNameLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void ElidedNameLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        shortestWidth = -1;
        showWhole();
        fitWhenPolished();
    }
}

void ElidedNameLabel::fitWhenPolished()
{
    // Until it is polished the label has neither its font nor its width: the resize that
    // comes with its first layout fits the text then.
    if (testAttribute(Qt::WA_WState_Polished))
        showFitting();
}

void ElidedNameLabel::showWhole()
{
    setText(before + name + after);
    elided = false;
}

void ElidedNameLabel::showFitting()
{
    if (name.isEmpty())
        return;
    const int room = width() - marginWidth();
    if (elided && wholeWidth <= room) {
        showWhole();
        return;
    }
    // The whole text's own hint tells whether it fits, without measuring it again.
    if (!elided && QLabel::sizeHint().width() <= width())
        return;

    const QFontMetrics metrics = fontMetrics();
    if (!elided)
        wholeWidth = laidOutWidth(metrics, before + name + after);
    // Kerning across the joins may add a pixel: shorten again until the whole fits.
    int nameRoom = metrics.horizontalAdvance(name);
    int excess = wholeWidth - room;
    QString shown = before + after;
    while (excess > 0 && nameRoom > 0) {
        nameRoom -= excess;
        shown = before + metrics.elidedText(name, Qt::ElideRight, qMax(nameRoom, 0)) + after;
        excess = laidOutWidth(metrics, shown) - room;
    }
    setText(shown);
    elided = true;
}
