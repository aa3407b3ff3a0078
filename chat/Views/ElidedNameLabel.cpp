#include "chat/Views/ElidedNameLabel.h"

#include "chat/Views/NameMeasures.h"
#include "chat/Views/NameText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace {

const QString kPlaceholder = QStringLiteral("%1");
const QChar kEllipsis(0x2026);

// Characters kept beyond what their advances give: kerning may show a few more.
constexpr int kShowableMargin = 16;
// Units kept per character that could be shown: room for surrogate pairs, marks and joiners.
constexpr int kUnitsPerShownCharacter = 2;

int widthOf(const QFontMetrics& metrics, const QString& text)
{
    return text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
}

// The width a label lays one line of text out in, overhang of slanted letters included.
int laidOutWidth(const QFontMetrics& metrics, const QString& text)
{
    return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, text).width();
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
    setParts(pattern.left(at), nameOnOneLine(newName), pattern.mid(at + kPlaceholder.size()));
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
    keptFor = {};
    keepName();
    showKept();
    fitWhenShown();
}

void ElidedNameLabel::keepAnew()
{
    if (keepName())
        showKept();
}

bool ElidedNameLabel::keepName()
{
    const int widest = widestShownWidth();
    const KeptFor now{widest - spaceAround().width(), testAttribute(Qt::WA_WState_Polished)};
    if (now == keptFor)
        return false;
    keptFor = now;
    const QString previous = keptText;
    // Joiners, marks and format characters take no width but cost as much to lay out: a name
    // keeps as many units as one of the font's narrowest letters would, or two for each of
    // its characters that could be shown where that is more. Nothing beyond those units is
    // kept, so nothing beyond them is measured either.
    const int ordinary = charactersOfTheNarrowestIn(widest);
    if (!now.polished) {
        // Without its final font yet, the label keeps the name as it would keep one of the
        // narrowest letters, unmeasured.
        keep(shownStart(name, ordinary, kUnitsPerShownCharacter * ordinary));
        return keptText != previous;
    }
    // No name keeps more characters than the label could be pixels wide, nor more units than
    // those characters earn, whatever its characters and the fonts measure: measures only
    // ever keep less.
    const int most = widest + kShowableMargin;
    int count = qMin(charactersWithin(name.left(kUnitsPerShownCharacter * ordinary), font(), widest) + kShowableMargin, most);
    int units = kUnitsPerShownCharacter * qMax(count, ordinary);
    keep(shownStart(name, count, units));
    // Laid out together, characters may take less room than alone (joined letters, ligatures,
    // sequences), and there may be more of the narrowest than its units hold: more is kept
    // while all that is kept would fit the label at its widest.
    while (count < most && kept.size() < name.size() && wholeTextSize().width() <= now.room) {
        // Where more units alone would keep more, they would go to joiners, marks or format
        // characters: more characters, not more of those, earn more units.
        if (shownStart(name, count, 2 * units) != kept)
            break;
        count = qMin(2 * count, most);
        units = kUnitsPerShownCharacter * qMax(count, ordinary);
        const QString more = shownStart(name, count, units);
        if (more == kept)
            break;  // cut for its marks
        keep(more);
    }
    return keptText != previous;
}

void ElidedNameLabel::keep(const QString& start)
{
    kept = start;
    keptText = kept.size() == name.size() ? kept : cutShortAt(name, kept.size());
}

void ElidedNameLabel::showKept()
{
    fixedWords = -1;
    shortest = -1;
    setText(composed(keptText));
}

int ElidedNameLabel::widestShownWidth() const
{
    int widest = QWIDGETSIZE_MAX;
    for (const QWidget* widget = this; widget; widget = widget->parentWidget())
        widest = qMin(widest, widget->maximumWidth());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        widest = qMin(widest, screen->virtualSize().width());
    return widest;
}

int ElidedNameLabel::charactersOfTheNarrowestIn(int pixels) const
{
    if (narrowest <= 0)
        narrowest = narrowestGlyph(font());
    return int(std::ceil(pixels / narrowest)) + kShowableMargin;
}

QString ElidedNameLabel::composed(const QString& shown) const
{
    if (name.isEmpty())
        return before + after;
    return before + setApart(shown) + after;
}

QSize ElidedNameLabel::sizeHint() const
{
    if (name.isEmpty())
        return QLabel::sizeHint();
    ensurePolished();
    // No wider than the label can be drawn: a layout that takes the hint as it stands then
    // never tries a width the label cannot have.
    QSize hint = (wholeTextSize() + spaceAround()).expandedTo(minimumSize());
    hint.setWidth(qMin(hint.width(), widestShownWidth()));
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
    const int flags = textFlags();
    return name_measures::wholeSize(measured(), flags, [&] {
        return fontMetrics().boundingRect(0, 0, 2000 - spaceAround().width(), 2000, flags, composed(keptText)).size();
    });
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
    const bool handled = QLabel::event(event);
    // Polished in its window, the label is bounded there before its hint is asked for.
    if (event->type() == QEvent::Polish)
        keepAnew();
    return handled;
}

void ElidedNameLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // An ancestor may have been given another maximum since the name was kept.
    keepAnew();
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
    fit();
}

void ElidedNameLabel::fitWhenShown()
{
    // Until it is shown the label has neither its final font nor its width: showing it
    // fits the text then.
    if (isVisible())
        fit();
}

void ElidedNameLabel::fit()
{
    if (!name.isEmpty())
        setText(composed(partFor(width() - spaceAround().width())));
}

QString ElidedNameLabel::partFor(int room) const
{
    return name_measures::part(measured(), room, [&] { return mostThatFits(room); });
}

NameLayoutKey ElidedNameLabel::measured() const
{
    return {font(), logicalDpiY(), before, keptText, kept.size() == name.size(), after};
}

QString ElidedNameLabel::mostThatFits(int room) const
{
    if (wholeTextSize().width() <= room)
        return keptText;
    const QFontMetrics metrics = fontMetrics();
    const auto fits = [&](int end) { return laidOutWidth(metrics, composed(cutShortAt(name, end))) <= room; };
    return cutShortAt(name, endThatFits(kept, font(), room - fixedWidth(), fits));
}
