#include "chat/Views/NameText.h"

#include "chat/Utils.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QVector>

#include <algorithm>

namespace {

const QChar kFirstStrongIsolate(0x2068);
const QChar kPopDirectionalIsolate(0x2069);
const QChar kEllipsis(0x2026);
const QChar kZeroWidthJoiner(0x200D);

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

// Pops for the isolates that `part` of a name on one line leaves open.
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

uint codePointAt(const QString& text, int position)
{
    const QChar unit = text.at(position);
    if (unit.isHighSurrogate() && position + 1 < text.size() && text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(position + 1));
    return unit.unicode();
}

// Format characters that are drawn: they stand for a sign over the digits after them.
bool isPrependedConcatenationMark(uint code)
{
    return (code >= 0x0600 && code <= 0x0605) || code == 0x06DD || code == 0x070F || code == 0x08E2
           || code == 0x110BD || code == 0x110CD;
}

bool isMark(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// Code points that Unicode keeps for characters of no width, not yet assigned: the toolkit
// lays them out as nothing, though alone each is measured as the missing glyph.
bool isReservedIgnorable(uint code)
{
    return code == 0x2065 || (code >= 0xFFF0 && code <= 0xFFF8) || (code >= 0xE0000 && code <= 0xE0FFF);
}

// Marks set on the character before, format characters such as joiners and direction marks,
// and the code points reserved for more of them take no width of their own.
bool takesWidth(uint code)
{
    if (code < 0x80)
        return true;
    if (isReservedIgnorable(code))
        return false;
    const QChar::Category category = QChar::category(code);
    return !isMark(category) && (category != QChar::Other_Format || isPrependedConcatenationMark(code));
}

// Marks kept on one character: laying out a stack of marks costs as much as the square of
// its height.
constexpr int kMarksPerCharacter = 32;

// Where the part of `text` ends that holds no more than `count` characters that take width,
// no more than kMarksPerCharacter marks on one of them and no more than `units` code units;
// the end of the text when it all does.
int keptEnd(const QString& text, int count, int units)
{
    const int end = qMin(text.size(), units);
    int position = 0;
    int widths = 0;
    int marks = 0;
    while (position < end) {
        const uint code = codePointAt(text, position);
        if (takesWidth(code)) {
            if (widths++ == count)
                break;
            marks = 0;
        } else if (isMark(QChar::category(code)) && marks++ == kMarksPerCharacter) {
            break;
        }
        position += QChar::requiresSurrogates(code) ? 2 : 1;
    }
    return qMin(position, end);
}

// The advance of each character, measured alone in one font. The toolkit measures a
// character of more than one code unit (a surrogate pair, a letter with its marks, a keycap
// or an emoji sequence) only by laying it out, which costs as much as a line of letters, and
// far more in a font of bitmap glyphs: each is measured once for a font, as many as a few
// names hold, and no further than its first few units, which a stack of marks does not widen.
class Advances
{
public:
    explicit Advances(const QFont& font) : font(font), metrics(font) {}

    qreal of(const QString& text, int position, int end)
    {
        if (end - position == 1)
            return metrics.horizontalAdvance(text.at(position));
        if (!characters)
            characters = &charactersOf(font);
        const QString character = text.mid(position, qMin(end - position, kUnitsMeasured));
        const auto known = characters->constFind(character);
        if (known != characters->constEnd())
            return *known;
        if (characters->size() >= kCharactersKept)
            characters->clear();
        return (*characters)[character] = metrics.horizontalAdvance(character);
    }

private:
    static constexpr int kUnitsMeasured = 16;
    static constexpr int kCharactersKept = 4096;

    static QHash<QString, qreal>& charactersOf(const QFont& font)
    {
        static QHash<QString, QHash<QString, qreal>> fonts;
        return fonts[font.key()];
    }

    const QFont& font;
    QFontMetricsF metrics;
    QHash<QString, qreal>* characters = nullptr;  // of `font`, once one is met
};

// The start of `text` whose characters, each measured alone, take no more than `room`.
struct MeasuredStart
{
    int end;         // where it ends
    int characters;  // how many of its code points take width
};

MeasuredStart startMeasuredWithin(const QString& text, const QFont& font, qreal room)
{
    Advances advances(font);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qreal width = 0;
    MeasuredStart start{0, 0};
    for (int end = boundaries.toNextBoundary(); end > 0; end = boundaries.toNextBoundary()) {
        int widths = 0;
        for (int at = start.end; at < end;) {
            const uint code = codePointAt(text, at);
            widths += takesWidth(code) ? 1 : 0;
            at += QChar::requiresSurrogates(code) ? 2 : 1;
        }
        if (widths > 0) {
            width += advances.of(text, start.end, end);
            if (width > room)
                break;
            start.characters += widths;
        }
        start.end = end;
    }
    return start;
}

// Whether the character at `position`, past the marks there, joins the one before it.
bool joinsTheOneBefore(const QString& text, int position)
{
    while (position < text.size() && text.at(position).category() == QChar::Mark_NonSpacing)
        ++position;
    if (position == text.size())
        return false;
    const QChar::JoiningType joining = text.at(position).joiningType();
    return joining != QChar::Joining_None && joining != QChar::Joining_Transparent;
}

// 0 and every place in `text` where a character ends.
QVector<int> characterEnds(const QString& text)
{
    QVector<int> ends{0};
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (int end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary())
        ends.append(end);
    return ends;
}

}  // namespace

QString nameOnOneLine(const QString& name)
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

QString setApart(const QString& shown)
{
    return kFirstStrongIsolate + shown + closingPops(shown) + kPopDirectionalIsolate;
}

QString shownStart(const QString& name, int count, int units)
{
    const int at = keptEnd(name, count, units);
    return at == name.size() ? name : name.left(lastCharacterBoundary(name, at));
}

QString cutShortAt(const QString& name, int end)
{
    const bool joined = end > 0 && joinsTheOneBefore(name, end);
    return name.left(end) + (joined ? QString(kZeroWidthJoiner) : QString()) + kEllipsis;
}

int startWithin(const QString& text, const QFont& font, qreal room)
{
    return startMeasuredWithin(text, font, room).end;
}

int charactersWithin(const QString& text, const QFont& font, qreal room)
{
    return startMeasuredWithin(text, font, room).characters;
}

int endThatFits(const QString& text, const QFont& font, qreal room, const std::function<bool(int end)>& fits)
{
    return longestFittingEnd(text, startWithin(text, font, room - QFontMetrics(font).horizontalAdvance(kEllipsis)), fits);
}

int longestFittingEnd(const QString& text, int guess, const std::function<bool(int end)>& fits)
{
    const QVector<int> ends = characterEnds(text);
    const int whole = ends.size() - 1;  // taken as not fitting
    if (whole == 0)
        return 0;
    const int start = int(std::upper_bound(ends.cbegin(), ends.cend(), guess) - ends.cbegin()) - 1;
    // Indexes into `ends`: `fitting` fits (0 always does), `failing` does not (`whole` never does).
    int fitting = 0;
    int failing = whole;
    const int from = qBound(0, start, whole - 1);
    // Steps that double away from the start bound the answer, then halving finds it.
    if (from == 0 || fits(ends[from])) {
        fitting = from;
        for (int step = 1; fitting + step < whole; step *= 2) {
            if (!fits(ends[fitting + step])) {
                failing = fitting + step;
                break;
            }
            fitting += step;
        }
    } else {
        failing = from;
        for (int step = 1; failing - step > 0; step *= 2) {
            if (fits(ends[failing - step])) {
                fitting = failing - step;
                break;
            }
            failing -= step;
        }
    }
    while (failing - fitting > 1) {
        const int middle = fitting + (failing - fitting) / 2;
        (fits(ends[middle]) ? fitting : failing) = middle;
    }
    return ends[fitting];
}
