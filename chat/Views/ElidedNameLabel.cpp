#include "chat/Views/ElidedNameLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>

#include <cmath>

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
        if (breaksTheLine(unit)) {
            if (!inBreak)
                result += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        if (opensIsolate(unit)) {
            ++open;
        } else if (unit == kPopDirectionalIsolate) {
            if (open == 0)
                continue;
            --open;
        }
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

// The last place at or before `at` where `text` may be cut without cutting a character in
// two; within one character longer than that, at least never inside a surrogate pair.
int cutPosition(const QString& text, int at)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), at + 1);
    graphemes.setPosition(at);
    if (graphemes.isAtBoundary())
        return at;
    const int previous = graphemes.toPreviousBoundary();
    if (previous > 0)
        return previous;
    return text.at(at).isLowSurrogate() ? at - 1 : at;
}

// `name`, or its first `units` or a little fewer, cut where a character ends, and "…".
QString cutShort(const QString& name, int units)
{
    if (name.size() <= units)
        return name;
    return name.left(cutPosition(name, units)) + kEllipsis;
}

// The advance of the narrowest printable character of the font.
qreal narrowestGlyph(const QFont& font)
{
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
    before = newBefore;
    name = newName;
    after = newAfter;
    showAnew();
}

void ElidedNameLabel::showAnew()
{
    wholeHint = QSize();
    fixedWords = -1;
    cutName();
    showWhole();
    fitWhenShown();
}

bool ElidedNameLabel::cutName()
{
    const int widest = widestWidth();
    const QString cut = widest < QWIDGETSIZE_MAX ? cutShort(name, unitsShownIn(widest)) : name;
    if (cut == shownName)
        return false;
    shownName = cut;
    return true;
}

int ElidedNameLabel::widestWidth() const
{
    // A child is drawn no wider than any of its ancestors.
    int widest = QWIDGETSIZE_MAX;
    for (const QWidget* widget = this; widget; widget = widget->parentWidget())
        widest = qMin(widest, widget->maximumWidth());
    return widest;
}

int ElidedNameLabel::unitsShownIn(int pixels) const
{
    return int(std::ceil(pixels / narrowestGlyph(font()))) + kShowableMargin;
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
    if (!wholeHint.isValid())
        wholeHint = lineHint(composed(shownName));
    return wholeHint;
}

QSize ElidedNameLabel::lineHint(const QString& text) const
{
    // What the label itself would give, which lays the text out three times for it: for
    // one line one layout gives the same.
    int horizontal = 2 * margin();
    int vertical = horizontal;
    const QFontMetrics metrics = fontMetrics();
    int indentation = indent();
    if (indentation < 0 && frameWidth())
        indentation = metrics.horizontalAdvance(QLatin1Char('x')) - 2 * margin();
    if (indentation > 0) {
        if (alignment() & (Qt::AlignLeft | Qt::AlignRight))
            horizontal += indentation;
        if (alignment() & (Qt::AlignTop | Qt::AlignBottom))
            vertical += indentation;
    }
    const QMargins margins = contentsMargins();
    horizontal += margins.left() + margins.right();
    vertical += margins.top() + margins.bottom();
    const int flags = alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QRect box = metrics.boundingRect(0, 0, 2000 - horizontal, 2000, flags, text);
    return QSize(box.width() + horizontal, box.height() + vertical).expandedTo(minimumSize());
}

QSize ElidedNameLabel::minimumSizeHint() const
{
    QSize hint = sizeHint();
    if (!name.isEmpty())
        hint.setWidth(fixedWidth() + fontMetrics().horizontalAdvance(kEllipsis) + marginWidth());
    return hint;
}

int ElidedNameLabel::fixedWidth() const
{
    if (fixedWords < 0) {
        const QFontMetrics metrics = fontMetrics();
        fixedWords = widthOf(metrics, before) + widthOf(metrics, after);
    }
    return fixedWords;
}

int ElidedNameLabel::marginWidth() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

bool ElidedNameLabel::event(QEvent* event)
{
    // Polished in its window, the label may be bounded more narrowly than before.
    if (event->type() == QEvent::Polish && cutName()) {
        wholeHint = QSize();
        showWhole();
    }
    return QLabel::event(event);
}

void ElidedNameLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void ElidedNameLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        showAnew();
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

void ElidedNameLabel::showWhole()
{
    setText(composed(shownName));
    elided = false;
    fittedRoom = -1;
}

void ElidedNameLabel::showFitting()
{
    if (name.isEmpty())
        return;
    const int room = width() - marginWidth();
    if (room == fittedRoom)
        return;
    if (sizeHint().width() <= width()) {
        if (elided)
            showWhole();
        fittedRoom = room;
        return;
    }

    const QFontMetrics metrics = fontMetrics();
    // Kerning across the joins may add a pixel: shorten again until the whole fits.
    int nameRoom = room - fixedWidth();
    QString shown;
    for (;;) {
        const int pixels = qMax(nameRoom, 0);
        shown = composed(metrics.elidedText(cutShort(name, unitsShownIn(pixels)), Qt::ElideRight, pixels));
        const int excess = laidOutWidth(metrics, shown) - room;
        if (excess <= 0 || nameRoom <= 0)
            break;
        nameRoom -= excess;
    }
    setText(shown);
    elided = true;
    fittedRoom = room;
}
