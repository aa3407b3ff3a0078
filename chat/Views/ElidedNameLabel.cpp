#include "chat/Views/ElidedNameLabel.h"

#include "chat/Utils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QStyle>

#include <cmath>
#include <utility>

namespace {

const QString kPlaceholder = QStringLiteral("%1");
const QChar kEllipsis(0x2026);
const QChar kFirstStrongIsolate(0x2068);
const QChar kPopDirectionalIsolate(0x2069);

// Units beyond what the narrowest glyph gives: marks and joiners take none.
constexpr int kShowableMargin = 16;

int widthOf(const QFontMetrics& metrics, const QString& text)
{
    return text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
}

// The width a label lays one line of text out in, overhang of slanted letters included.
int laidOutWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, text).width();
}

bool breaksTheLine(QChar unit)
{
    if (unit.unicode() >= 0x20 && unit.unicode() < 0x7f)
        return false;  // most of any name
    const QChar::Category category = unit.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

bool opensIsolate(QChar unit)
{
    return unit.unicode() >= 0x2066 && unit.unicode() <= 0x2068;
}

// `name` on one line: each run of line breaks and other control characters is one blank.
// A pop of an isolate that the name did not open is left out: it would end the isolate
// the name is set apart in.
QString preparedName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    int open = 0;
    bool inBreak = false;
    for (const QChar unit : name) {
        if (unit == kPopDirectionalIsolate && open == 0)
            continue;
        if (breaksTheLine(unit)) {
            if (!inBreak)
                result += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        if (opensIsolate(unit))
            ++open;
        else if (unit == kPopDirectionalIsolate)
            --open;
        result += unit;
    }
    return result;
}

// Pops for the isolates that `part` of a prepared name leaves open.
QString closingPops(const QString& part)
{
    int open = 0;
    for (const QChar unit : part) {
        if (opensIsolate(unit))
            ++open;
        else if (unit == kPopDirectionalIsolate)
            --open;
    }
    return QString(open, kPopDirectionalIsolate);
}

// Marks set on the character before and format characters such as joiners and direction
// marks take no width of their own.
bool takesWidth(uint code)
{
    if (code < 0x80)
        return true;
    const QChar::Category category = QChar::category(code);
    return category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing
           && category != QChar::Other_Format;
}

// Where the character of `text` that takes width after `count` others that do begins; the
// end of the text when there are not that many.
int positionAfterWidths(const QString& text, int count)
{
    int position = 0;
    while (position < text.size()) {
        const QChar unit = text.at(position);
        const bool pair = unit.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate();
        if (takesWidth(pair ? QChar::surrogateToUcs4(unit, text.at(position + 1)) : unit.unicode()) && count-- == 0)
            break;
        position += pair ? 2 : 1;
    }
    return position;
}

// `name`, or as much of it as holds its first `count` characters that take width, cut
// where a character ends, and "…".
QString cutShort(const QString& name, int count)
{
    const int at = positionAfterWidths(name, count);
    if (at == name.size())
        return name;
    return name.left(lastCharacterBoundary(name, at)) + kEllipsis;
}

// The advance of the narrowest printable character of the font.
qreal narrowestGlyph(const QFont& font)
{
    // Every label of a font would measure the same glyphs again.
    static QHash<QString, qreal> known;
    const QString key = font.key();
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return *found;
    const QFontMetricsF metrics(font);
    qreal narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
    for (char c = '!'; c <= '~'; ++c)
        narrowest = qMin(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
    return known[key] = qMax(narrowest, qreal(1));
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
    setParts(pattern.left(at), preparedName(newName), pattern.mid(at + kPlaceholder.size()));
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
    if (newBefore == before && newName == name && newAfter == after)
        return;
    before = newBefore;
    name = newName;
    after = newAfter;
    showAnew();
}

void ElidedNameLabel::showAnew()
{
    cutName();
    showCut();
    fitWhenShown();
}

void ElidedNameLabel::cutAnew()
{
    if (cutName())
        showCut();
}

bool ElidedNameLabel::cutName()
{
    const int widest = widestDrawnWidth();
    const QString cut = widest < QWIDGETSIZE_MAX ? cutShort(name, charactersShownIn(widest)) : name;
    if (cut == shownName)
        return false;
    shownName = cut;
    return true;
}

void ElidedNameLabel::showCut()
{
    wholeSize = QSize();
    fixedWords = -1;
    shortest = -1;
    fitted = Fit();
    earlier = Fit();
    setText(composed(shownName));
}

int ElidedNameLabel::widestDrawnWidth() const
{
    // A child is drawn no wider than any of its ancestors.
    int widest = QWIDGETSIZE_MAX;
    for (const QWidget* widget = this; widget; widget = widget->parentWidget())
        widest = qMin(widest, widget->maximumWidth());
    return widest;
}

int ElidedNameLabel::charactersShownIn(int pixels) const
{
    if (narrowest <= 0)
        narrowest = narrowestGlyph(font());
    return int(std::ceil(pixels / narrowest)) + kShowableMargin;
}

QString ElidedNameLabel::composed(const QString& shown) const
{
    if (name.isEmpty())
        return before + after;
    return before + kFirstStrongIsolate + shown + closingPops(shown) + kPopDirectionalIsolate + after;
}

QSize ElidedNameLabel::sizeHint() const
{
    if (name.isEmpty())
        return QLabel::sizeHint();
    ensurePolished();
    // No wider than the label can be drawn: a layout that takes the hint as it stands then
    // never tries a width the label cannot have.
    QSize hint = (wholeTextSize() + spaceAround()).expandedTo(minimumSize());
    hint.setWidth(qMin(hint.width(), widestDrawnWidth()));
    return hint;
}

QSize ElidedNameLabel::minimumSizeHint() const
{
    QSize hint = sizeHint();
    if (!name.isEmpty()) {
        if (shortest < 0)
            shortest = laidOutWidth(fontMetrics(), composed(kEllipsis));
        hint.setWidth(shortest + spaceAround().width());
    }
    return hint;
}

QSize ElidedNameLabel::wholeTextSize() const
{
    // The label itself lays its text out three times for its hint; for one line, one
    // layout gives the same.
    if (!wholeSize.isValid())
        wholeSize = fontMetrics()
                        .boundingRect(0, 0, 2000 - spaceAround().width(), 2000, textFlags(), composed(shownName))
                        .size();
    return wholeSize;
}

int ElidedNameLabel::textFlags() const
{
    return QStyle::visualAlignment(layoutDirection(), alignment()) & ~(Qt::AlignVCenter | Qt::AlignHCenter);
}

QSize ElidedNameLabel::spaceAround() const
{
    // The margin on each side, the indent on the side the text is aligned to (a framed
    // label without one is indented by an "x"), and the contents margins.
    QSize space(2 * margin(), 2 * margin());
    int indentation = indent();
    if (indentation < 0 && frameWidth())
        indentation = fontMetrics().horizontalAdvance(QLatin1Char('x')) - 2 * margin();
    if (indentation > 0) {
        const int flags = textFlags();
        if (flags & (Qt::AlignLeft | Qt::AlignRight))
            space.rwidth() += indentation;
        if (flags & (Qt::AlignTop | Qt::AlignBottom))
            space.rheight() += indentation;
    }
    const QMargins margins = contentsMargins();
    return space + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int ElidedNameLabel::fixedWidth() const
{
    if (fixedWords < 0) {
        const QFontMetrics metrics = fontMetrics();
        fixedWords = widthOf(metrics, before) + widthOf(metrics, after);
    }
    return fixedWords;
}

bool ElidedNameLabel::event(QEvent* event)
{
    // Polished in its window, the label is bounded there before its hint is asked for.
    if (event->type() == QEvent::Polish)
        cutAnew();
    return QLabel::event(event);
}

void ElidedNameLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // An ancestor may have been given a wider maximum since the name was cut.
    cutAnew();
    fitWhenShown();
}

void ElidedNameLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        narrowest = 0;
        showAnew();
    }
}

void ElidedNameLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    showFitting();
}

void ElidedNameLabel::fitWhenShown()
{
    // Until it is shown the label has neither its final font nor its width: showing it
    // fits the text then.
    if (isVisible())
        showFitting();
}

void ElidedNameLabel::showFitting()
{
    if (name.isEmpty())
        return;
    const int room = width() - spaceAround().width();
    // What was cut short for more room and fits this room is also the most that fits it.
    if (room == fitted.room || (fitted.cutShort && room < fitted.room && fitted.width <= room))
        return;
    if (wholeTextSize().width() <= room)
        showFit({room, shownName, wholeTextSize().width(), false});
    else if (room == earlier.room)
        showFit(earlier);  // a layout that tried another width has come back
    else
        showFit(cutToFit(room));
}

ElidedNameLabel::Fit ElidedNameLabel::cutToFit(int room) const
{
    const QFontMetrics metrics = fontMetrics();
    // What was cut short for more room is cut from what it shows.
    const bool shorter = fitted.cutShort && room < fitted.room;
    // Kerning across the joins may add a pixel: shorten again until the whole fits. Too
    // little room still shows "…".
    int nameRoom = room - fixedWidth();
    for (;;) {
        const int pixels = qMax(nameRoom, 0);
        const QString source = shorter ? fitted.part : cutShort(name, charactersShownIn(pixels));
        QString part = metrics.elidedText(source, Qt::ElideRight, pixels);
        if (part.isEmpty())
            part = kEllipsis;
        const int width = laidOutWidth(metrics, composed(part));
        if (width <= room || nameRoom <= 0)
            return {room, part, width, true};
        nameRoom -= width - room;
    }
}

void ElidedNameLabel::showFit(Fit fit)
{
    earlier = std::exchange(fitted, std::move(fit));
    setText(composed(fitted.part));
}
