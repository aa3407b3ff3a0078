// The window's widgets on their own, at the harness's DPI (96 and 144).
#include "chat/Utils.h"
#include "chat/Views/ElidedNameLabel.h"
#include "chat/Views/EventWidget.h"
#include "chat/Views/HeaderWidget.h"
#include "chat/Views/MessageBubbleWidget.h"
#include "chat/Views/MessageInputWidget.h"
#include "chat/Views/NameLabelStyle.h"
#include "chat/Views/NameText.h"
#include "chat/Views/PopupWidget.h"
#include "chat/Views/Scaling.h"
#include "chat/Views/TitleBarWidget.h"

#include "QtWait.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolButton>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

using testing_support::waitUntil;
using window_test::readText;

const QString kFontPath = QStringLiteral(":/ChatResources/fonts/Inter_18pt-Regular.ttf");

double scale()
{
    return primaryScreenScale();
}

int scaled(double size)
{
    return qRound(size * scale());
}

// ---- breakLongWords ------------------------------------------------------------------

// Where a bubble lets a line break that its text does not allow.
const QString kBreak = QString(QChar(0x200B));

struct BreakCase
{
    const char* name;
    QString text;
    QString expected;
};

void PrintTo(const BreakCase& c, std::ostream* os)
{
    *os << c.name;
}

class BreakLongWords : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakLongWords, PutsABreakBeforeEveryUnitPastTheRun)
{
    EXPECT_EQ(breakLongWords(GetParam().text, kWordBreakRun).toStdString(), GetParam().expected.toStdString());
}

const QString k30 = QString(30, QLatin1Char('a'));

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakLongWords,
    ::testing::Values(BreakCase{"ThirtyStaysWhole", k30, k30},
                      BreakCase{"ThirtyOneIsBroken", k30 + "b", k30 + kBreak + "b"},
                      BreakCase{"SixtyOneIsBrokenTwice", k30 + k30 + "b", k30 + kBreak + k30 + kBreak + "b"},
                      BreakCase{"BlankStartsANewRun", k30 + " " + k30, k30 + " " + k30},
                      BreakCase{"TabAndLineFeedToo", k30 + "\t" + k30 + "\n" + k30, k30 + "\t" + k30 + "\n" + k30},
                      BreakCase{"NoBreakSpaceIsWhiteSpace", k30 + QChar(0x00A0) + k30, k30 + QChar(0x00A0) + k30},
                      // Counted in UTF-16 units: 16 surrogate pairs are 32 units.
                      BreakCase{"SurrogatePairsCountTwice", QString::fromUtf8("😀").repeated(16),
                                QString::fromUtf8("😀").repeated(15) + kBreak + QString::fromUtf8("😀")},
                      BreakCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs of one character that takes several units, after an odd number of letters, so that
// the count of 30 ends inside a character.
struct CharacterCase
{
    const char* name;
    int letters;
    QString character;
    int count;
};

void PrintTo(const CharacterCase& c, std::ostream* os)
{
    *os << c.name;
}

// No unit of a surrogate pair stands alone.
bool pairsWhole(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return false;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return false;
    }
    return true;
}

class BreakLongWordsInCharacters : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(BreakLongWordsInCharacters, PutsTheBreakAfterTheCharacterThatTheCountEndsIn)
{
    const CharacterCase& c = GetParam();
    // The break goes before the first character that starts once 30 units are counted.
    QString text = QString(c.letters, QLatin1Char('a'));
    QString expected = text;
    int run = c.letters;
    for (int i = 0; i < c.count; ++i) {
        text += c.character;
        if (run >= kWordBreakRun) {
            expected += kBreak;
            run = 0;
        }
        expected += c.character;
        run += c.character.size();
    }

    const QString broken = breakLongWords(text, kWordBreakRun);

    EXPECT_EQ(broken.toStdString(), expected.toStdString());
    EXPECT_TRUE(pairsWhole(broken));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakLongWordsInCharacters,
    ::testing::Values(CharacterCase{"Emoji", 1, QString::fromUtf8("\U0001F600"), 20},
                      CharacterCase{"EmojiWithSkinTone", 3, QString::fromUtf8("\U0001F44D\U0001F3FD"), 20},
                      CharacterCase{"CombiningAccent", 1, QString::fromUtf8("e\u0301"), 40},
                      CharacterCase{"TwoCombiningMarks", 2, QString::fromUtf8("a\u0323\u0302"), 30},
                      CharacterCase{"Flags", 1, QString::fromUtf8("\U0001F1E9\U0001F1EA"), 20},
                      CharacterCase{"FlagsAfterThreeLetters", 3, QString::fromUtf8("\U0001F1EB\U0001F1F7"), 20},
                      CharacterCase{"ZwjFamily", 5,
                                    QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
                                    10},
                      CharacterCase{"Cjk", 1, QString::fromUtf8("\u6F22"), 70},
                      CharacterCase{"CjkBeyondTheBasicPlane", 1, QString::fromUtf8("\U0002000B"), 40},
                      CharacterCase{"HangulJamo", 1, QString::fromUtf8("\u1100\u1161\u11A8"), 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BreakLongWords, CharacterThatDoesNotEndWithinReachIsBrokenAfterThirtyUnits)
{
    // One character of 71 units: the break goes where the count says.
    const QString marks = QString(70, QChar(0x0301));
    EXPECT_EQ(breakLongWords("a" + marks, kWordBreakRun), "a" + marks.left(29) + kBreak + marks.mid(29));

    // Marks beyond the basic plane: never between the two halves of one.
    QString pairs;
    for (int i = 0; i < 40; ++i)
        pairs += QString::fromUcs4(U"\U0001D167");
    const QString broken = breakLongWords("a" + pairs, kWordBreakRun);
    EXPECT_EQ(broken, "a" + pairs.left(30) + kBreak + pairs.mid(30));
    EXPECT_TRUE(pairsWhole(broken));
}

// ---- MessageBubble -------------------------------------------------------------------

class Bubble : public ::testing::Test {
protected:
    static void SetUpTestSuite() { appFont = loadApplicationFont(kFontPath); }

    // The bubble label: the label with the most text.
    static QLabel* textLabel(MessageBubble& bubble)
    {
        QLabel* found = nullptr;
        for (QLabel* label : bubble.findChildren<QLabel*>()) {
            if (label->pixmap(Qt::ReturnByValue).isNull() && (!found || label->text().size() > found->text().size())
                && label->styleSheet().contains(QLatin1String("background-color")))
                found = label;
        }
        return found;
    }

    // The size the bubble's font gives before the style sheet applies.
    static QFontMetrics metrics() { return QFontMetrics(appFont.resolve(QApplication::font())); }

    static std::unique_ptr<MessageBubble> bubbleOf(const QString& text, bool isMine = false, bool showName = true)
    {
        return std::make_unique<MessageBubble>(ChatMessage{"Alex", text, "01:04 PM", isMine}, &appFont, showName);
    }

    // `count` letters in words of ten, so that none is broken.
    static QString words(char letter, int count)
    {
        QStringList parts;
        for (int left = count; left > 0; left -= 10)
            parts << QString(qMin(left, 10), QLatin1Char(letter));
        return parts.join(QLatin1Char(' '));
    }

    // A text of words whose advance is exactly `width`.
    static QString textOfWidth(int width)
    {
        for (int wide = 1; wide < 60; ++wide) {
            for (int narrow = 1; narrow < 120; ++narrow) {
                const QString text = words('m', wide) + QLatin1Char(' ') + words('i', narrow);
                if (metrics().horizontalAdvance(text) == width)
                    return text;
            }
        }
        return {};
    }

    inline static QFont appFont;
};

TEST_F(Bubble, ShortTextIsOneLineAtItsNaturalWidth)
{
    const QString text = QStringLiteral("Hi there");
    const auto bubble = bubbleOf(text);
    EXPECT_FALSE(textLabel(*bubble)->wordWrap());
    EXPECT_EQ(bubble->sizeHint().width(), metrics().horizontalAdvance(text) + 2 * scaled(14));
    EXPECT_EQ(bubble->sizeHint().height(), metrics().height() + 2 * scaled(12));
}

TEST_F(Bubble, TextOfExactlyTheWrapWidthIsWrapped)
{
    const int wrapWidth = scaled(270);
    const QString text = textOfWidth(wrapWidth - 2 * scaled(14));
    ASSERT_FALSE(text.isEmpty());
    const auto bubble = bubbleOf(text);
    EXPECT_TRUE(textLabel(*bubble)->wordWrap());
    EXPECT_EQ(bubble->sizeHint().width(), wrapWidth);

    // One pixel narrower stays on one line.
    const auto narrower = bubbleOf(textOfWidth(wrapWidth - 2 * scaled(14) - 1));
    EXPECT_FALSE(textLabel(*narrower)->wordWrap());
    EXPECT_EQ(narrower->sizeHint().width(), wrapWidth - 1);
}

TEST_F(Bubble, LongTextWrapsAtTheWrapWidth)
{
    const QString text = QStringLiteral("I am looking at the print queue on your computer now, one moment please. "
                                        "It seems a job from this morning is stuck at the front of the queue.");
    const auto bubble = bubbleOf(text);
    EXPECT_TRUE(textLabel(*bubble)->wordWrap());
    const int innerWidth = scaled(270) - 2 * scaled(14);
    const int lines = qCeil(double(metrics().horizontalAdvance(text)) / innerWidth);
    EXPECT_EQ(bubble->sizeHint().width(), scaled(270));
    // At least as many lines as the text needs at that width.
    EXPECT_GE(bubble->sizeHint().height() - 2 * scaled(12),
              (lines - 1) * metrics().lineSpacing() + metrics().ascent());
    EXPECT_EQ(textLabel(*bubble)->maximumWidth(), scaled(340));
}

TEST_F(Bubble, LineBreaksAreKeptAndCounted)
{
    const auto one = bubbleOf(QStringLiteral("a"));
    const auto three = bubbleOf(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(textLabel(*three)->text(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(textLabel(*three)->textFormat(), Qt::PlainText);
    EXPECT_EQ(three->sizeHint().height() - one->sizeHint().height(), 2 * metrics().lineSpacing());
}

TEST_F(Bubble, ShownTextIsNeverCut)
{
    // The size is worked out before the style sheet's larger font applies: the layout
    // must still give a one-line label all the room its text needs.
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* bubble = new MessageBubble({"Alex", "My printer still says offline.", "01:04 PM", false}, &appFont, true);
    layout->addWidget(bubble);
    layout->addStretch();
    row.resize(scaled(368), scaled(200));
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QLabel* label = textLabel(*bubble);
    EXPECT_GE(label->width(), label->sizeHint().width());
}

// Where a line of a bubble ends, measured in fractions of a pixel as the label lays it out: a
// word that fits the line stays whole, and white space that hangs past the edge counts for
// nothing, but a no-break space counts for the line it ends.
class BubbleLine : public Bubble {
protected:
    static QFontMetricsF shown()
    {
        QFont font = appFont;
        font.setPixelSize(scaled(14));
        return QFontMetricsF(font);
    }

    static qreal lineWidth()
    {
        return scaled(MessageBubble::kBubbleLabelMaxWidth) - 2 * scaled(MessageBubble::kBubblePadding);
    }

    // A word of at most 30 letters, no wider than a line and less than `gap` narrower.
    static QString wordNearlyALine(qreal gap)
    {
        QString word;
        for (const QChar letter : QStringLiteral("WMmwOQDHNUoaesil.")) {
            while (word.size() < 30 && shown().horizontalAdvance(word + letter) <= lineWidth())
                word += letter;
        }
        EXPECT_GT(shown().horizontalAdvance(word), lineWidth() - gap) << word.toStdString();
        return word;
    }

    static QString shownText(const QString& text) { return textLabel(*bubbleOf(text))->text(); }
};

TEST_F(BubbleLine, AWordAsWideAsTheLineStaysWholeBeforeABlank)
{
    const QString word = wordNearlyALine(shown().horizontalAdvance(QLatin1Char(' ')));
    const QString text = word + QStringLiteral(" and the rest of the message");
    EXPECT_EQ(shownText(text).toStdString(), text.toStdString());
}

TEST_F(BubbleLine, ANoBreakSpaceThatWouldOverflowTheLineStartsTheNext)
{
    for (const char16_t space : {u'\u00a0', u'\u2007', u'\u202f'}) {
        const QString word = wordNearlyALine(shown().horizontalAdvance(QChar(space)));
        EXPECT_EQ(shownText(word + QChar(space) + QStringLiteral(" next")).toStdString(),
                  (word + kBreak + QChar(space) + QStringLiteral(" next")).toStdString())
            << int(space);
    }
}

TEST_F(BubbleLine, AWordWiderThanTheLineIsBrokenWhereItsFractionsOverflow)
{
    // A word whose first line would end less than half a pixel past the edge: whole pixels
    // would keep the letter there.
    QString word;
    for (const QString& letters : {QStringLiteral("WMQGODHNUCBKwm@%"), QStringLiteral("MOWQmwDGHNABEFPRSVXYZ")}) {
        for (int shift = 0; shift < letters.size() && word.isEmpty(); ++shift) {
            const QString candidate = (letters.mid(shift) + letters.left(shift)).repeated(2).left(30);
            for (int end = 1; end <= candidate.size(); ++end) {
                const qreal past = shown().horizontalAdvance(candidate.left(end)) - lineWidth();
                if (past > 0) {
                    if (past < 0.5)
                        word = candidate;
                    break;
                }
            }
        }
    }
    ASSERT_FALSE(word.isEmpty()) << "no word ends its first line within half a pixel past the edge";
    for (const QString& line : shownText(word).split(kBreak))
        EXPECT_LE(shown().horizontalAdvance(line), lineWidth()) << line.toStdString();
}

TEST_F(BubbleLine, AWordWiderThanTheLineSharesItsLastLineWithWhatFollows)
{
    const QString word(kWordBreakRun, QLatin1Char('W'));
    ASSERT_GT(shown().horizontalAdvance(word), lineWidth());
    const QString rest = QChar(0x00A0) + QStringLiteral("ok");
    const QStringList lines = shownText(word + rest).split(kBreak);
    EXPECT_EQ(lines.join(QString()), word + rest);
    EXPECT_TRUE(lines.last().startsWith(QLatin1Char('W')) && lines.last().endsWith(rest)) << lines.last().toStdString();
}

TEST_F(BubbleLine, AStretchWhoseFractionsOverflowTheLineIsBrokenAfterANoBreakSpace)
{
    // Words joined by no-break spaces that end less than half a pixel past the edge: whole
    // pixels would keep them on one line.
    const QString words = QStringLiteral("please cancel every document in the printer queue since this morning")
                              .replace(QLatin1Char(' '), QChar(0x00A0));
    const QString letters = QStringLiteral("WMQGODHNUCBKwm@%");
    QString stretch;
    for (int lead = 0; lead <= letters.size() && stretch.isEmpty(); ++lead) {
        const QString candidate = letters.left(lead) + words;
        for (int end = 1; end <= candidate.size(); ++end) {
            const qreal past = shown().horizontalAdvance(candidate.left(end)) - lineWidth();
            if (past > 0) {
                if (past < 0.5 && !candidate.at(end - 1).isSpace())
                    stretch = candidate.left(end);
                break;
            }
        }
    }
    ASSERT_FALSE(stretch.isEmpty()) << "no stretch ends within half a pixel past the edge";
    const QStringList lines = shownText(stretch).split(kBreak);
    EXPECT_GT(lines.size(), 1);
    for (const QString& line : lines)
        EXPECT_LE(shown().horizontalAdvance(line), lineWidth()) << line.toStdString();
}

// Messages that must be read and typed from the screen exactly as they were sent.
struct SentCase
{
    const char* name;
    QString text;
    bool oneLine;       // short enough for a bubble of one line
    bool runPastALine;  // holds a run without white space wider than a line
};

void PrintTo(const SentCase& c, std::ostream* os)
{
    *os << c.name;
}

// A bubble as the window shows it: in a row, at the left, with room to spare.
class BubbleLineAsSent : public BubbleLine, public ::testing::WithParamInterface<SentCase> {
protected:
    void SetUp() override
    {
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        bubble = new MessageBubble({"Alex", GetParam().text, "01:04 PM", false}, &appFont, true);
        layout->addWidget(bubble);
        layout->addStretch();
        row.resize(scaled(500), scaled(800));
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    }

    // The lines the label draws its text in, as they read on the screen.
    struct ShownLine
    {
        QString text;
        qreal width;
    };

    QList<ShownLine> shownLines() const
    {
        const QLabel* label = textLabel(*bubble);
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        QList<ShownLine> lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            lines << ShownLine{label->text().mid(line.textStart(), line.textLength()).remove(kBreak),
                               line.naturalTextWidth()};
        }
        layout.endLayout();
        return lines;
    }

    // The longest stretch of the message without white space.
    static QString longestRun(const QString& text)
    {
        QString longest;
        int start = 0;
        for (int end = 0; end <= text.size(); ++end) {
            if (end < text.size() && !text.at(end).isSpace())
                continue;
            if (end - start > longest.size())
                longest = text.mid(start, end - start);
            start = end + 1;
        }
        return longest;
    }

    QWidget row;
    MessageBubble* bubble = nullptr;  // owned by the row
};

TEST_P(BubbleLineAsSent, ReadsAsTheMessageOnLinesInsideTheBubble)
{
    const SentCase& c = GetParam();
    const QLabel* label = textLabel(*bubble);
    EXPECT_EQ(QString(label->text()).remove(kBreak).toStdString(), c.text.toStdString());

    // Line by line, the screen shows the message and nothing else: no blank starts or ends a
    // line that the message does not hold there.
    const int room = label->contentsRect().width();
    const QString run = longestRun(c.text);
    const int runStart = c.text.indexOf(run);
    int read = 0;
    int runLines = 0;
    for (const ShownLine& line : shownLines()) {
        EXPECT_EQ(line.text.toStdString(), c.text.mid(read, line.text.size()).toStdString()) << "at " << read;
        EXPECT_LE(line.width, room) << line.text.toStdString();
        if (read < runStart + run.size() && read + line.text.size() > runStart)
            ++runLines;
        read += line.text.size();
    }
    EXPECT_EQ(read, c.text.size());

    const QFontMetricsF shownMetrics(label->font());
    ASSERT_EQ(shownMetrics.horizontalAdvance(run) > room, c.runPastALine) << run.toStdString();
    if (c.runPastALine) {
        EXPECT_GT(runLines, 1) << run.toStdString();
    }

    // The breaks take no width: a bubble of one line is as wide as the message.
    ASSERT_EQ(!label->wordWrap(), c.oneLine);
    if (c.oneLine) {
        EXPECT_EQ(bubble->sizeHint().width(), metrics().horizontalAdvance(c.text) + 2 * scaled(14));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BubbleLineAsSent,
    ::testing::Values(
        SentCase{"Address",
                 "Please open https://support.example.com/kb/articles/2026/vpn/"
                 "troubleshooting-connection-drops-on-home-wifi?ref=chat&session=abcdef0123456789",
                 false, true},
        SentCase{"Path", "Send me C:\\Users\\alex.morgan\\AppData\\Local\\Pravello\\Chat\\logs\\session-4815162342.log",
                 false, true},
        SentCase{"LicenceKey", "Your key: 7XQ2M9KDPW4RTBVHJ3C6YW8GF2NQ4TPLX9ZK", false, true},
        SentCase{"NoBreakSpaces",
                 QStringLiteral("Open Control\u00a0Panel\u00a0>\u00a0Devices\u00a0and\u00a0Printers\u00a0>\u00a0"
                                "Print\u00a0queue\u00a0>\u00a0Cancel\u00a0all\u00a0documents"),
                 false, false},
        SentCase{"ThirtyOneLetters", QString(31, QLatin1Char('i')), true, false},
        SentCase{"EightyLetters", QStringLiteral("abcdefghij").repeated(8), false, true},
        SentCase{"WideLetters", QStringLiteral("WM").repeated(20), false, true},
        SentCase{"Emoji",
                 "Thanks " + QString::fromUtf8("\U0001F600\U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA"
                                               "\U0001F468\u200D\U0001F469\u200D\U0001F467")
                                 .repeated(5),
                 false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeaderCase
{
    const char* name;
    bool isMine;
    bool showName;
    bool headerShown;
    Qt::Alignment timeAlignment;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class BubbleHeader : public Bubble, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BubbleHeader, AvatarAndNameOnlyForOthersWhenAsked)
{
    const auto bubble = bubbleOf(QStringLiteral("Hello"), GetParam().isMine, GetParam().showName);
    EXPECT_EQ(bubble->isMine(), GetParam().isMine);
    bool avatar = false;
    bool name = false;
    QLabel* time = nullptr;
    for (QLabel* label : bubble->findChildren<QLabel*>()) {
        avatar = avatar || !label->pixmap(Qt::ReturnByValue).isNull();
        name = name || readText(*label) == QLatin1String("Alex");
        if (label->text() == QLatin1String("01:04 PM"))
            time = label;
    }
    EXPECT_EQ(avatar, GetParam().headerShown);
    EXPECT_EQ(name, GetParam().headerShown);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->alignment() & Qt::AlignHorizontal_Mask, GetParam().timeAlignment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BubbleHeader,
    ::testing::Values(HeaderCase{"OthersWithName", false, true, true, Qt::AlignLeft},
                      HeaderCase{"OthersWithoutName", false, false, false, Qt::AlignLeft},
                      HeaderCase{"OwnNeverShowsName", true, true, false, Qt::AlignRight},
                      HeaderCase{"OwnWithoutName", true, false, false, Qt::AlignRight}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bubble, WithoutAFontTheLabelsInheritTheirParentsFont)
{
    QWidget parent;
    QFont parentFont(QStringLiteral("DejaVu Serif"));
    parent.setFont(parentFont);
    MessageBubble bubble({"Alex", "Hello", "", false}, nullptr, true, &parent);
    for (QLabel* label : bubble.findChildren<QLabel*>())
        EXPECT_EQ(label->font().family(), parent.font().family());
}

TEST_F(Bubble, EmptyTimeGivesAnEmptyTimeLine)
{
    MessageBubble bubble({"Alex", "Hello", "", false}, &appFont, false);
    QStringList texts;
    for (QLabel* label : bubble.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Hello", ""}));
    bubble.hideTime();
    bubble.show();
    EXPECT_FALSE(bubble.findChildren<QLabel*>().last()->isVisible());
}

// ---- MessageInput --------------------------------------------------------------------

struct KeyCase
{
    const char* name;
    int startLength;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expectedLength;
    bool expectSend;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(InputKeys, HoldTheTextToFiveHundredUnits)
{
    MessageInput input(loadApplicationFont(kFontPath));
    int sends = 0;
    QObject::connect(&input, &MessageInput::sendMessageRequested, [&] { ++sends; });
    input.setPlainText(QString(GetParam().startLength, QLatin1Char('x')));
    input.moveCursor(QTextCursor::End);
    input.moveCursor(QTextCursor::Left);

    QTest::keyClick(&input, GetParam().key, GetParam().modifiers);

    EXPECT_EQ(input.toPlainText().size(), GetParam().expectedLength);
    EXPECT_EQ(sends, GetParam().expectSend ? 1 : 0);
}

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

INSTANTIATE_TEST_SUITE_P(
    Cases, InputKeys,
    ::testing::Values(KeyCase{"LetterAt499IsTaken", 499, Qt::Key_A, kNone, 500, false},
                      KeyCase{"LetterAt500IsRefused", 500, Qt::Key_A, kNone, 500, false},
                      KeyCase{"ShiftReturnAt500IsRefused", 500, Qt::Key_Return, Qt::ShiftModifier, 500, false},
                      KeyCase{"BackspaceAt500", 500, Qt::Key_Backspace, kNone, 499, false},
                      KeyCase{"DeleteAt500", 500, Qt::Key_Delete, kNone, 499, false},
                      KeyCase{"ReturnSendsAt500", 500, Qt::Key_Return, kNone, 500, true},
                      KeyCase{"ReturnSendsWithoutALineBreak", 3, Qt::Key_Return, kNone, 3, true},
                      KeyCase{"CtrlReturnSendsToo", 3, Qt::Key_Return, Qt::ControlModifier, 3, true},
                      KeyCase{"ShiftReturnBreaksTheLine", 3, Qt::Key_Return, Qt::ShiftModifier, 4, false},
                      KeyCase{"KeypadEnterBreaksTheLine", 3, Qt::Key_Enter, Qt::KeypadModifier, 4, false},
                      KeyCase{"ReturnOnEmptyTextStillAsks", 0, Qt::Key_Return, kNone, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputAtLimit, MovingSelectingCopyingAndCuttingStillWork)
{
    MessageInput input(loadApplicationFont(kFontPath));
    input.setPlainText(QString(499, QLatin1Char('x')) + "y");
    input.moveCursor(QTextCursor::End);

    QTest::keyClick(&input, Qt::Key_Left);
    EXPECT_EQ(input.textCursor().position(), 499);
    QTest::keyClick(&input, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(input.textCursor().selectedText(), QStringLiteral("y"));
    QTest::keyClick(&input, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("y"));

    // Typing over a selection at the limit is refused, though it would not lengthen the text.
    QTest::keyClick(&input, Qt::Key_Z);
    EXPECT_EQ(input.toPlainText().right(1), QStringLiteral("y"));

    QTest::keyClick(&input, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(input.toPlainText().size(), 499);
    QTest::keyClick(&input, Qt::Key_Z);
    EXPECT_EQ(input.toPlainText().size(), 500);
}

// Ctrl combinations at exactly 500 units still reach the editor. The events carry the
// control characters that X11 gives with Ctrl held.
struct CtrlCase
{
    const char* name;
    Qt::Key key;
    char16_t control;
    void (*prepare)(MessageInput& input);
    // The text, the selection and the clipboard afterwards.
    QString text;
    QString selection;
    QString clipboard;
};

void PrintTo(const CtrlCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kAtLimit = QString(499, QLatin1Char('x')) + QLatin1Char('y');

class InputCtrlAtLimit : public ::testing::TestWithParam<CtrlCase> {};

TEST_P(InputCtrlAtLimit, ReachesTheEditor)
{
    MessageInput input(loadApplicationFont(kFontPath));
    input.setPlainText(kAtLimit);
    input.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    GetParam().prepare(input);
    ASSERT_EQ(input.toPlainText().size(), MessageInput::kMaxMessageLength);

    QKeyEvent press(QEvent::KeyPress, GetParam().key, Qt::ControlModifier, QString(QChar(GetParam().control)));
    QApplication::sendEvent(&input, &press);

    EXPECT_TRUE(press.isAccepted()) << "taken by the editor, not handed on";
    EXPECT_EQ(input.toPlainText(), GetParam().text);
    EXPECT_EQ(input.textCursor().selectedText(), GetParam().selection);
    EXPECT_EQ(QApplication::clipboard()->text(), GetParam().clipboard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputCtrlAtLimit,
    ::testing::Values(
        CtrlCase{"CtrlASelectsAll", Qt::Key_A, 0x01, [](MessageInput&) {}, kAtLimit, kAtLimit, "clip"},
        CtrlCase{"CtrlCCopiesTheSelection", Qt::Key_C, 0x03,
                 [](MessageInput& input) { QTest::keyClick(&input, Qt::Key_Left, Qt::ShiftModifier); }, kAtLimit,
                 "y", "y"},
        // Nothing fits, so nothing is pasted; the editor still takes the key.
        CtrlCase{"CtrlVPastesWhatFits", Qt::Key_V, 0x16, [](MessageInput&) {}, kAtLimit, "", "clip"},
        CtrlCase{"CtrlZUndoesTheLastEdit", Qt::Key_Z, 0x1a,
                 [](MessageInput& input) {
                     QTest::keyClick(&input, Qt::Key_Backspace);
                     QTest::keyClick(&input, Qt::Key_Z);
                 },
                 QString(499, QLatin1Char('x')), "", "clip"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PasteCase
{
    const char* name;
    int startLength;
    int expectedLength;
};

void PrintTo(const PasteCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputPaste : public ::testing::TestWithParam<PasteCase> {};

TEST_P(InputPaste, InsertsOnlyWhatFitsAsPlainText)
{
    MessageInput input(loadApplicationFont(kFontPath));
    input.setPlainText(QString(GetParam().startLength, QLatin1Char('x')));
    input.moveCursor(QTextCursor::End);
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("0123456789"));
    mime->setHtml(QStringLiteral("<b>0123456789</b>"));
    QApplication::clipboard()->setMimeData(mime);

    input.paste();

    const QString text = input.toPlainText();
    EXPECT_EQ(text.size(), GetParam().expectedLength);
    EXPECT_TRUE(QString("0123456789").startsWith(text.mid(GetParam().startLength)));
    EXPECT_FALSE(input.toHtml().contains(QLatin1String("font-weight:600")));
}

INSTANTIATE_TEST_SUITE_P(Cases, InputPaste,
                         ::testing::Values(PasteCase{"AllOfItWhenThereIsRoom", 0, 10},
                                           PasteCase{"FirstFiveAt495", 495, 500},
                                           PasteCase{"NothingAt500", 500, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A paste cut at the limit ends before the first character that does not fit whole.
struct CharacterPasteCase
{
    const char* name;
    int startLength;
    QString pasted;
    QString inserted;
};

void PrintTo(const CharacterPasteCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputPasteAtLimit : public ::testing::TestWithParam<CharacterPasteCase> {};

TEST_P(InputPasteAtLimit, CutsNoCharacterInTwo)
{
    MessageInput input(loadApplicationFont(kFontPath));
    const QString start(GetParam().startLength, QLatin1Char('x'));
    input.setPlainText(start);
    input.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(GetParam().pasted);

    input.paste();

    const QString text = input.toPlainText();
    EXPECT_TRUE(pairsWhole(text));
    EXPECT_EQ(text.mid(start.size()).toStdU16String(), GetParam().inserted.toStdU16String());
}

const QString kGrin = QStringLiteral("\U0001F600");

INSTANTIATE_TEST_SUITE_P(
    Cases, InputPasteAtLimit,
    ::testing::Values(
        CharacterPasteCase{"EmojiOneUnitShort", 499, kGrin, ""},
        CharacterPasteCase{"EmojiThatFitsExactly", 498, kGrin, kGrin},
        CharacterPasteCase{"EmojiRunAtAnOddOffset", 495, kGrin + kGrin + kGrin, kGrin + kGrin},
        CharacterPasteCase{"LetterWithItsMark", 495, QStringLiteral("abcde\u0301f"), "abcd"},
        CharacterPasteCase{"Flag", 497, QStringLiteral("a\U0001F1E9\U0001F1EA"), "a"},
        CharacterPasteCase{"JoinedFamily", 492,
                           QStringLiteral("ab\U0001F468\u200D\U0001F469\u200D\U0001F467"), "ab"},
        CharacterPasteCase{"CjkFills", 497, QStringLiteral("\u4F60\u597D\u5417\u554A"),
                           QStringLiteral("\u4F60\u597D\u5417")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Input, SendButtonAsksToSendAndSitsInTheBottomRightCorner)
{
    MessageInput input(loadApplicationFont(kFontPath));
    int sends = 0;
    QObject::connect(&input, &MessageInput::sendMessageRequested, [&] { ++sends; });
    input.resize(scaled(368), input.height());
    input.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));

    EXPECT_EQ(input.height(), scaled(118));
    auto* button = input.findChild<QToolButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(scaled(28), scaled(28)));
    EXPECT_LT(button->geometry().right(), input.width());
    EXPECT_GT(button->geometry().right(), input.width() - scaled(28) - 12);
    EXPECT_GT(button->geometry().bottom(), input.height() - scaled(28) - 12);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(sends, 1);

    // Disabled, it takes neither keys nor clicks.
    input.setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(&input, Qt::Key_Return);
    EXPECT_EQ(sends, 1);
}

// ---- EventWidget and Header ----------------------------------------------------------

TEST(EventLine, LongTextStaysOnOneCentredLine)
{
    EventWidget line(QString("Someone with a very long name indeed joined the chat").repeated(3),
                     loadApplicationFont(kFontPath));
    QLabel* label = line.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(line.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly).size() - 1, 2);  // two rules
}

TEST(ElidedName, CutShortItStaysInsideTheLabelWithTheFixedWordsWhole)
{
    // The typing line's style: slanted letters overhang their advance.
    ElidedNameLabel label;
    typingLineStyle(scale()).applyTo(label);
    label.setFont(loadApplicationFont(kFontPath));
    label.resize(scaled(200), scaled(20));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

    const QString names = QStringLiteral("Wolfgang Amadeus Mozart-Fitzgerald of Kilkenny and Tipperary, IT Support ");
    for (int length = 1; length <= names.size(); ++length) {
        const QString name = names.left(length);
        label.setNameText(QStringLiteral("%1 is typing..."), name);
        const QString shown = label.text();
        const QString shownName = window_test::isolatedName(shown, QString(), QStringLiteral(" is typing..."));
        ASSERT_FALSE(shownName.isNull()) << shown.toStdString();
        EXPECT_TRUE(shownName == name || (shownName.endsWith(QChar(0x2026)) && name.startsWith(shownName.chopped(1))))
            << shown.toStdString();
        const QRect needs = QFontMetrics(label.font()).boundingRect(QRect(0, 0, label.width(), 0), 0, shown);
        EXPECT_LE(needs.width(), label.contentsRect().width()) << shown.toStdString();
    }
    // A name that fits again is shown whole, and so are other words around it.
    for (const QString& pattern : {QStringLiteral("%1 is typing..."), QStringLiteral("%1 left the chat"),
                                  QStringLiteral("Technician '%1' left the chat")}) {
        label.setNameText(pattern, QStringLiteral("Tom"));
        EXPECT_EQ(window_test::readText(label), pattern.arg(QStringLiteral("Tom")));
    }

    // As narrow as a layout may make it, it still shows that a name is there.
    label.setNameText(QStringLiteral("%1 is typing..."), names);
    label.resize(label.minimumSizeHint().width(), label.height());
    EXPECT_EQ(window_test::readText(label), QStringLiteral("\u2026 is typing..."));
    const QRect needs = QFontMetrics(label.font()).boundingRect(QRect(0, 0, label.width(), 0), 0, label.text());
    EXPECT_LE(needs.width(), label.contentsRect().width());
}

TEST(ElidedName, CutForANarrowParentItIsShownWholeInAWideOne)
{
    const QString name = QStringLiteral("Alexandra Montgomery-Fitzwilliam, Head of Regional Support, Dorset");
    QWidget narrow;
    narrow.setMaximumWidth(scaled(60));
    auto* label = new ElidedNameLabel(&narrow);
    label->setFont(loadApplicationFont(kFontPath));
    label->setNameText(QStringLiteral("%1 joined the chat"), name);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));

    QWidget wide;
    wide.resize(scaled(1200), scaled(40));
    auto* layout = new QHBoxLayout(&wide);
    layout->addWidget(label);
    wide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    EXPECT_EQ(readText(*label), name + QStringLiteral(" joined the chat"));
    // Its hint is that of the whole text too, so that a layout keeps giving it the room.
    QLabel plain;
    plain.setFont(label->font());
    plain.setText(label->text());
    EXPECT_EQ(label->sizeHint(), plain.sizeHint());

    // An ancestor that may grow later does not keep the name short either.
    narrow.setMaximumWidth(scaled(60));
    label->setParent(&narrow);
    label->show();
    narrow.setMaximumWidth(QWIDGETSIZE_MAX);
    narrow.resize(scaled(1200), scaled(40));
    label->resize(scaled(1180), scaled(30));
    EXPECT_EQ(readText(*label), name + QStringLiteral(" joined the chat"));
}

// A name of the narrowest letters, as long as the widest the label can be shows whole, is
// shown whole: the label keeps as many letters as that width could ever show.
struct NarrowLettersCase
{
    const char* name;
    bool inAParent;            // else bounded by the screen alone
    bool namedInALargerFont;   // given the name before its font shrank
};

void PrintTo(const NarrowLettersCase& c, std::ostream* os)
{
    *os << c.name;
}

class ElidedNameNarrowLetters : public ::testing::TestWithParam<NarrowLettersCase> {
protected:
    static QFont sized(int pixels)
    {
        QFont font = loadApplicationFont(kFontPath);
        font.setPixelSize(pixels);
        return font;
    }

    // The narrowest of the letters and signs a name may be made of, in `font`.
    static QChar narrowestOf(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        QChar narrowest = QLatin1Char('i');
        for (const QChar c : QStringLiteral("il.,:;'|!"))
            if (metrics.horizontalAdvance(c) < metrics.horizontalAdvance(narrowest))
                narrowest = c;
        return narrowest;
    }
};

TEST_P(ElidedNameNarrowLetters, FillingTheWidestTheLabelCanBeAreShownWhole)
{
    const NarrowLettersCase& c = GetParam();
    // A larger label of the same family, such as the heading, measures first.
    ElidedNameLabel larger;
    larger.setFont(sized(scaled(16)));
    larger.setNameText(QStringLiteral("%1"), QStringLiteral("Sam Carter"));
    larger.ensurePolished();

    const int widest = c.inAParent ? scaled(900) : QGuiApplication::primaryScreen()->virtualSize().width();
    QWidget parent;
    parent.setMaximumWidth(widest);
    ElidedNameLabel* label = c.inAParent ? new ElidedNameLabel(&parent) : new ElidedNameLabel;
    const std::unique_ptr<ElidedNameLabel> owned(c.inAParent ? nullptr : label);
    const QFont font = sized(scaled(12));
    const QString after = QStringLiteral(" joined the chat");
    const QFontMetrics metrics(font);
    QString name(1, narrowestOf(font));
    while (metrics.horizontalAdvance(name + name.at(0) + after) < widest - 8)
        name += name.at(0);

    label->setFont(c.namedInALargerFont ? sized(scaled(36)) : font);
    label->setNameText(QStringLiteral("%1") + after, name);
    label->setFont(font);
    label->resize(widest, scaled(30));
    (c.inAParent ? static_cast<QWidget*>(&parent) : label)->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(label));
    EXPECT_EQ(readText(*label).toStdString(), (name + after).toStdString()) << name.size() << " letters";
}

INSTANTIATE_TEST_SUITE_P(Cases, ElidedNameNarrowLetters,
                         ::testing::Values(NarrowLettersCase{"InAParent", true, false},
                                           NarrowLettersCase{"OnTheScreen", false, false},
                                           NarrowLettersCase{"NamedInALargerFont", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small font of a family keeps as many letters as its own glyphs show, after a label in a
// large font of the family (such as the heading's) was shown first.
TEST(ElidedNameNarrowLettersAfterALargeFont, AreShownWhole)
{
    QFont large = loadApplicationFont(kFontPath);
    large.setPixelSize(scaled(40));
    ElidedNameLabel heading;
    heading.setFont(large);
    heading.setNameText(QStringLiteral("%1"), QStringLiteral("Sam Carter"));
    heading.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&heading));

    QFont small = large;
    small.setPixelSize(scaled(8));
    ElidedNameLabel label;
    label.setFont(small);
    const QString name(450, QLatin1Char('i'));
    const QString after = QStringLiteral(" joined");
    label.setNameText(QStringLiteral("%1") + after, name);
    label.setFixedWidth(scaled(900));  // no wider, or the screen would keep more letters
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    ASSERT_LE(QFontMetrics(small).horizontalAdvance(name + after), label.contentsRect().width());
    EXPECT_EQ(readText(label).toStdString(), (name + after).toStdString()) << readText(label).size() << " units";
}

// A name that fits takes the size that a plain label of the same text takes, in the styles
// of the window and with a frame, margin and indent.
struct HintCase
{
    const char* name;
    NameLabelStyle (*style)(double scale);
    int margin;
    int indent;
    QString participant;
};

void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

class ElidedNameHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(ElidedNameHint, IsThatOfAPlainLabelOfTheText)
{
    const HintCase& c = GetParam();
    ElidedNameLabel label;
    QLabel plain;     // of the whole text
    QLabel shortest;  // of the fixed words around "…", as narrow as a layout may make the label
    const QList<QLabel*> all{&label, &plain, &shortest};
    for (QLabel* each : all) {
        each->setFont(loadApplicationFont(kFontPath));
        c.style(scale()).applyTo(*each);
        each->setMargin(c.margin);
        each->setIndent(c.indent);
    }
    label.setNameText(QStringLiteral("%1 joined the chat"), c.participant);
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label.text());
    shortest.setTextFormat(Qt::PlainText);
    shortest.setText(QString(QChar(window_test::kIsolateStart)) + QChar(0x2026) + QChar(window_test::kIsolateEnd)
                     + QStringLiteral(" joined the chat"));
    const auto expectPlainHints = [&](const char* when) {
        EXPECT_EQ(label.sizeHint(), plain.sizeHint()) << when;
        EXPECT_EQ(label.minimumSizeHint().height(), plain.sizeHint().height()) << when;
        if (!c.participant.isEmpty()) {
            EXPECT_EQ(label.minimumSizeHint().width(), shortest.sizeHint().width()) << when;
        }
    };
    expectPlainHints("at first");

    // And after what surrounds the text, and its size, change.
    for (QLabel* each : all) {
        each->setMargin(c.margin + 3);
        each->setIndent(c.indent + 5);
        each->setContentsMargins(1, 2, 3, 4);
    }
    expectPlainHints("with other margins");
    for (QLabel* each : all)
        each->setStyleSheet(c.style(scale() * 4 / 3).styleSheet);
    expectPlainHints("in a larger font");
}

// Styles of other labels: with a frame, padding, margins and indents.
NameLabelStyle framedWithPadding(double s)
{
    return {QStringLiteral("border: 2px solid black; padding: 3px; font-size: %1px;").arg(scaledPixels(12, s)),
            Qt::AlignLeft};
}

NameLabelStyle framed(double s)
{
    return {QStringLiteral("border: 2px solid black; font-size: %1px;").arg(scaledPixels(12, s)), Qt::AlignLeft};
}

NameLabelStyle alignedRightAtTheTop(double s)
{
    return {QStringLiteral("font-size: %1px;").arg(scaledPixels(12, s)), Qt::AlignRight | Qt::AlignTop};
}

NameLabelStyle alignedLeftAtTheBottom(double s)
{
    return {QStringLiteral("font-size: %1px;").arg(scaledPixels(12, s)), Qt::AlignLeft | Qt::AlignBottom};
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ElidedNameHint,
    ::testing::Values(HintCase{"EventLine", eventLineStyle, 0, -1, "Sam Carter"},
                      HintCase{"TypingLine", typingLineStyle, 0, -1, "Sam Carter"},
                      HintCase{"BubbleName", bubbleNameStyle, 0, -1, "Sam Carter"},
                      HintCase{"FallbackFonts", eventLineStyle, 0, -1,
                               QStringLiteral("\u5c71\u7530 \U0001F600 \u05e9\u05e8\u05d4")},
                      HintCase{"FramedWithPadding", framedWithPadding, 0, -1, "Sam Carter"},
                      HintCase{"MarginAndIndent", alignedRightAtTheTop, 4, 6, "Sam Carter"},
                      HintCase{"IndentBelow", alignedLeftAtTheBottom, 0, 6, "Sam Carter"},
                      HintCase{"FramedWithAMargin", framed, 3, -1, "Sam Carter"},
                      // kept as "Ale" and shown cut short: the hint is that of the text with "…"
                      HintCase{"CutName", eventLineStyle, 0, -1, "Alex" + QString(5000, QChar(0x0301))},
                      HintCase{"WithoutAName", eventLineStyle, 0, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// However many widgets down from one of bounded width, a label is hinted no wider than it.
class ElidedNameHintBelowABoundedWidget : public ::testing::TestWithParam<int> {};

TEST_P(ElidedNameHintBelowABoundedWidget, IsNoWiderThanThatWidget)
{
    QWidget bounded;
    bounded.setMaximumWidth(scaled(150));
    QWidget* parent = &bounded;
    for (int level = 1; level < GetParam(); ++level)
        parent = new QWidget(parent);
    auto* label = new ElidedNameLabel(parent);
    QFont font = loadApplicationFont(kFontPath);
    font.setPixelSize(scaled(12));
    label->setFont(font);
    label->setNameText(QStringLiteral("%1 joined the chat"), QStringLiteral("Alexandra Montgomery-Fitzwilliam"));
    EXPECT_EQ(label->sizeHint().width(), scaled(150));
}

INSTANTIATE_TEST_SUITE_P(Levels, ElidedNameHintBelowABoundedWidget, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Below" + std::to_string(info.param); });

// The places where a name stands among the window's words, in the window's own styles.
struct NameStyle
{
    const char* name;
    NameLabelStyle (*style)(double scale);
    QString pattern;
};

void PrintTo(const NameStyle& c, std::ostream* os)
{
    *os << c.name;
}

const NameStyle kNameStyles[] = {
    {"EventLine", eventLineStyle, "%1 joined the chat"},
    {"TypingLine", typingLineStyle, "%1 is typing..."},
    {"EndedLine", eventLineStyle, "Technician '%1' has ended the chat"},
    {"BubbleName", bubbleNameStyle, "%1"},
};

// `text` with every unit beyond ASCII written as \uXXXX.
std::string unitsOf(const QString& text)
{
    std::string units;
    for (const QChar unit : text)
        units += unit.unicode() < 0x80 ? std::string(1, char(unit.unicode()))
                                       : QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toStdString();
    return units;
}

// Three times two Arabic words with a right-to-left mark and vowel marks: some of its starts
// are narrower than shorter ones.
const QString kStartsNotWiderTheLonger =
    QStringLiteral("\u0628\u0644\u0628\u200f\u064e\u0628\u0644\u0628 \u0628\u064e\u0644\u064e\u0628").repeated(3);

class ElidedNameWidth : public ::testing::TestWithParam<NameStyle> {
protected:
    // A text the label may show: the name whole or cut where one of its characters ends,
    // between the fixed words, and the width its line takes.
    struct Shown
    {
        QString text;
        int width;
    };

    void SetUp() override
    {
        host.resize(scaled(800), scaled(60));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // A label of `name` in the style, shown in the host at `width`; in the style's words
    // unless `pattern` gives others.
    ElidedNameLabel* labelOf(const QString& name, int width, const QString& pattern = QString())
    {
        auto* label = new ElidedNameLabel(&host);
        label->setFont(loadApplicationFont(kFontPath));
        GetParam().style(scale()).applyTo(*label);
        label->setNameText(pattern.isNull() ? GetParam().pattern : pattern, name);
        label->resize(width, label->sizeHint().height());
        label->show();
        return label;
    }

    // `part` of a name between the fixed words of `pattern`, set apart.
    static QString composed(const QString& pattern, const QString& part)
    {
        const int at = pattern.indexOf(QStringLiteral("%1"));
        return pattern.left(at) + setApart(part) + pattern.mid(at + 2);
    }

    // `name` cut at `end` with "…"; a letter cut from the next one it joins keeps its joined
    // form through a zero-width joiner, as the toolkit's own elision keeps it.
    static QString cutAt(const QString& name, int end)
    {
        const QChar::JoiningType next = end > 0 && end < name.size() ? name.at(end).joiningType() : QChar::Joining_None;
        const bool joins = next != QChar::Joining_None && next != QChar::Joining_Transparent;
        return name.left(end) + (joins ? QStringLiteral("\u200d\u2026") : QStringLiteral("\u2026"));
    }

    // What a label in `font` may show of `name`: cut where each of its characters ends, in
    // order, then whole; in the style's words unless `pattern` gives others.
    std::vector<Shown> shownOf(const QString& name, const QFont& font, QString pattern = QString()) const
    {
        if (pattern.isNull())
            pattern = GetParam().pattern;
        const QString line = nameOnOneLine(name);
        const QFontMetrics metrics(font);
        std::vector<Shown> all;
        const auto add = [&](const QString& part) {
            const QString text = composed(pattern, part);
            all.push_back({text, metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, text).width()});
        };
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
        for (int end = 0; end >= 0 && end < line.size(); end = characters.toNextBoundary())
            add(cutAt(line, end));
        add(line);
        return all;
    }

    // Which of `all` are the most of the name that fits `room`: the whole name when it fits,
    // else each cut that fits while the next one does not (the shortest always counts as
    // fitting). More than one where kerning or joining makes a longer start narrower.
    static std::vector<size_t> mostThatFits(const std::vector<Shown>& all, int room)
    {
        if (all.back().width <= room)
            return {all.size() - 1};
        std::vector<size_t> most;
        for (size_t i = 0; i + 1 < all.size(); ++i)
            if ((i == 0 || all[i].width <= room) && all[i + 1].width > room)
                most.push_back(i);
        return most;
    }

    // The label shows the name whole when it fits, else the longest start of it, cut where
    // a character ends, that fits while one character more would not.
    static void expectTheMostThatFits(const QLabel& label, const std::vector<Shown>& all)
    {
        expectTheMostThatFits(label, all, label.contentsRect().width());
    }

    // The same within `room`, the width the label leaves its text.
    static void expectTheMostThatFits(const QLabel& label, const std::vector<Shown>& all, int room)
    {
        const auto shown = std::find_if(all.begin(), all.end(), [&](const Shown& each) { return each.text == label.text(); });
        ASSERT_NE(shown, all.end()) << "at " << label.width() << " px, " << unitsOf(label.text())
                                    << " is no start of the name that ends where a character ends";
        const std::vector<size_t> most = mostThatFits(all, room);
        EXPECT_NE(std::find(most.begin(), most.end(), size_t(shown - all.begin())), most.end())
            << "at " << label.width() << " px, " << unitsOf(label.text()) << " is not the most of the name that fits";
    }

    // Shrunk from wider than its whole text to narrower than its hint allows and grown back,
    // one pixel at a time, a label of `name` shows at every width the most of it that fits,
    // and where more than one start would be that, what a label made at that width shows.
    void sweep(const QString& name)
    {
        const std::unique_ptr<ElidedNameLabel> swept(labelOf(name, scaled(800)));
        const std::vector<Shown> all = shownOf(name, swept->font());
        const int widest = qMin(swept->sizeHint().width() + scaled(8), host.maximumWidth());
        const int narrowest = swept->minimumSizeHint().width() - scaled(4);
        const auto expectAt = [&](int width) {
            swept->resize(width, swept->height());
            expectTheMostThatFits(*swept, all);
            if (mostThatFits(all, swept->contentsRect().width()).size() > 1) {
                const std::unique_ptr<ElidedNameLabel> made(labelOf(name, width));
                EXPECT_EQ(unitsOf(swept->text()), unitsOf(made->text())) << "at " << width << " px";
            }
            return !HasFailure();
        };
        for (int width = widest; width >= narrowest && expectAt(width); --width) {
        }
        for (int width = narrowest; width <= widest && expectAt(width); ++width) {
        }
        // A label made where the name is cut shows the same.
        const std::unique_ptr<ElidedNameLabel> made(labelOf(name, (widest + narrowest) / 2));
        expectTheMostThatFits(*made, all);
    }

    QWidget host;
};

TEST_P(ElidedNameWidth, WhatItShowsFollowsFromTheWidthAlone)
{
    for (const QString& name :
         {QStringLiteral("Alexandra Montgomery-Fitzwilliam"),
          QStringLiteral("\u05e9\u05e8\u05d4 \u05db\u05d4\u05df-\u05dc\u05d5\u05d9 \u05de\u05d9\u05e8\u05d5\u05e9\u05dc\u05d9\u05dd"),
          QStringLiteral("Se\u0301bastien Lo\u0308we-C\u0327ag\u0306lar A\u030angstro\u0308m"),
          QStringLiteral("\u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0631\u062d\u0645\u0646"),
          // Joined letters, a direction mark and vowel marks: a start may be narrower than a
          // shorter one, and which of the two the label shows depends on where its search begins.
          kStartsNotWiderTheLonger}) {
        SCOPED_TRACE(unitsOf(name));
        sweep(name);
    }
}

// Hair spaces with a mark each, more than the widest label shows: the label keeps more of the
// name than its first measures gave it, time and again, until what it keeps is wider than
// that label.
TEST_P(ElidedNameWidth, AsWideAsTheScreenItShowsTheMostThatFitsThere)
{
    const QString name = QStringLiteral("\u200a\u0301").repeated(2500);
    const std::unique_ptr<ElidedNameLabel> label(labelOf(name, QGuiApplication::primaryScreen()->virtualSize().width()));
    const QString shown = window_test::isolatedName(label->text(), GetParam().pattern.section("%1", 0, 0),
                                                    GetParam().pattern.section("%1", 1));
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.size() << " units";
    const int end = shown.size() - 1;
    ASSERT_TRUE(name.startsWith(shown.chopped(1)) && end % 2 == 0) << end;
    const QFontMetrics metrics(label->font());
    const auto widthTo = [&](int at) {
        return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, composed(GetParam().pattern, cutAt(name, at))).width();
    };
    EXPECT_LE(widthTo(end), label->contentsRect().width()) << end << " units";
    EXPECT_GT(widthTo(end + 2), label->contentsRect().width()) << end << " units, where " << end + 2 << " fit";
}

// Direction controls after the cut or among the characters do not move it inside one:
// a surrogate pair, a flag, an emoji sequence, a cluster of Devanagari or of Hangul jamo;
// nor does a keycap's mark.
TEST_P(ElidedNameWidth, ACutEndsWhereACharacterEndsWhateverDirectionControlsFollow)
{
    for (const QString& name :
         {QString::fromUtf8("\U0001F600").repeated(30) + QStringLiteral("\u202e\u202e"),
          QString::fromUtf8("\U0001F1EB\U0001F1F7").repeated(8) + QStringLiteral("\u202e\u202c"),
          QStringLiteral("\u0915\u094d\u0937\u093f").repeated(8) + QStringLiteral("\u202d\u202c"),
          QStringLiteral("\u1100\u1161\u11a8").repeated(10) + QStringLiteral("\u202b\u202c"),
          QString::fromUtf8("\U0001F469\u200D\U0001F4BB\u2067\U0001F44D\U0001F3FD\u202e").repeated(6),
          QString::fromUtf8("\u202b\U0001F600\u202a\u0915\u094d\u0937\u093f\u202c").repeated(8),
          QStringLiteral("1\ufe0f\u20e32\ufe0f\u20e3#\ufe0f\u20e3").repeated(6)}) {
        SCOPED_TRACE(unitsOf(name));
        sweep(name);
    }
}

// Under a window as wide as the chat window, a name is shown whole wherever its whole text
// fits, however narrow its characters and however many of its units take no width: names
// made mostly of spaces narrower than any letter or sign, long words of letters that are
// narrower joined than alone, and flags of a country's parts, each a sequence of tags.
TEST_P(ElidedNameWidth, ANameThatFitsIsShownWhole)
{
    host.setMaximumWidth(scaled(400));
    const QString hairSpaces(200, QChar(0x200a));
    const QString flags = QString::fromUtf8("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"
                                            "\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F"
                                            "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
    for (const QString& name :
         {hairSpaces + QStringLiteral("Bob Smith"), QStringLiteral("Bob") + hairSpaces + QStringLiteral("Smith"),
          QStringLiteral("Bob Smith") + hairSpaces,
          QStringLiteral("Ann") + QStringLiteral("\u2009\u200a").repeated(70) + QStringLiteral("Lee"),
          hairSpaces.repeated(3) + QStringLiteral("Bob Smith"),
          // hair spaces with a mark each, two units a character: the characters kept at first
          // take all of their units
          QStringLiteral("\u200a\u0301").repeated(220) + QStringLiteral("Bob Smith"), QString(80, QChar(0x0628)),
          QString(80, QChar(0x0644)),
          QStringLiteral("Tom ") + flags.repeated(2)}) {
        SCOPED_TRACE(unitsOf(name));
        sweep(name);
    }
}

// Labels of one name in other words, or in another font, at the same widths: each shows
// the most of the name that fits among its own words, in its own font, and is hinted so.
TEST_P(ElidedNameWidth, TheSameNameInOtherWordsOrFontsFitsThem)
{
    const QString name = QStringLiteral("Alexandra Montgomery-Fitzwilliam");
    const QString otherBefore = "<" + GetParam().pattern;
    const QString otherAfter = GetParam().pattern + ">";
    const std::unique_ptr<ElidedNameLabel> own(labelOf(name, scaled(800)));
    const std::unique_ptr<ElidedNameLabel> afterOthers(labelOf(name, scaled(800), otherBefore));
    const std::unique_ptr<ElidedNameLabel> beforeOthers(labelOf(name, scaled(800), otherAfter));
    const std::unique_ptr<ElidedNameLabel> larger(labelOf(name, scaled(800)));
    larger->setStyleSheet(GetParam().style(scale() * 4 / 3).styleSheet);
    const std::vector<std::pair<ElidedNameLabel*, std::vector<Shown>>> labels{
        {own.get(), shownOf(name, own->font())},
        {afterOthers.get(), shownOf(name, afterOthers->font(), otherBefore)},
        {beforeOthers.get(), shownOf(name, beforeOthers->font(), otherAfter)},
        {larger.get(), shownOf(name, larger->font())}};
    for (const auto& [label, all] : labels) {
        QLabel plain;
        plain.setFont(label->font());
        plain.setText(label->text());
        EXPECT_EQ(label->sizeHint(), plain.sizeHint()) << unitsOf(label->text());
    }
    for (int width = own->sizeHint().width(); width >= own->minimumSizeHint().width() && !HasFailure(); --width)
        for (const auto& [label, all] : labels) {
            label->resize(width, label->height());
            expectTheMostThatFits(*label, all);
        }
}

// A name given while the label is hidden is what it shows, at a width it had shown another one at.
TEST_P(ElidedNameWidth, ANameGivenWhileHiddenIsFittedAnew)
{
    const QString first = QStringLiteral("Alexandra Montgomery-Fitzwilliam");
    const QString second = QStringLiteral("Bartholomew Featherstonehaugh");
    const std::unique_ptr<ElidedNameLabel> label(labelOf(first, scaled(800)));
    const int narrow = (label->minimumSizeHint().width() + label->sizeHint().width()) / 2;
    label->resize(narrow, label->height());
    label->resize(scaled(800), label->height());
    label->hide();
    label->setNameText(GetParam().pattern, second);
    label->resize(narrow, label->height());
    label->show();
    const std::unique_ptr<ElidedNameLabel> made(labelOf(second, narrow));
    EXPECT_EQ(label->text().toStdString(), made->text().toStdString());
    expectTheMostThatFits(*label, shownOf(second, label->font()));
}

// Inside a margin, an indent, a frame or padding, a label shows the most of the name that fits
// the room they leave its text, and never runs past it.
TEST_P(ElidedNameWidth, InsideAMarginIndentFrameOrPaddingItFitsTheRoomTheyLeave)
{
    struct Surrounding
    {
        const char* name;
        int margin;
        int indent;
        QString style;  // added to the style's own
    };
    const Surrounding surroundings[] = {
        {"Margin", 10, -1, ""},
        {"Indent", 0, 12, ""},
        {"FrameWithPadding", 0, -1, "border: 2px solid black; padding: 3px;"},
        {"FrameWithAMargin", 3, -1, "border: 2px solid black;"},  // indented by an "x" where aligned to a side
    };
    // What a plain label of the same style, margin and indent adds to the width of its text.
    const auto spaceAroundTextOf = [](const QLabel& label) {
        QLabel plain;
        plain.setFont(label.font());
        plain.setStyleSheet(label.styleSheet());
        plain.setAlignment(label.alignment());
        plain.setMargin(label.margin());
        plain.setIndent(label.indent());
        plain.setText(label.text());
        const int hinted = plain.sizeHint().width();
        const QFontMetrics metrics(plain.font());
        return hinted - metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, plain.text()).width();
    };
    const QString name = QStringLiteral("Alexandra Montgomery-Fitzwilliam");
    for (const Surrounding& around : surroundings) {
        SCOPED_TRACE(around.name);
        const std::unique_ptr<ElidedNameLabel> label(labelOf(name, scaled(800)));
        label->setStyleSheet(label->styleSheet() + around.style);
        label->setMargin(around.margin);
        label->setIndent(around.indent);
        const std::vector<Shown> all = shownOf(name, label->font());
        const int space = spaceAroundTextOf(*label);
        const int whole = label->sizeHint().width();
        const int least = label->minimumSizeHint().width();
        for (const int width : {whole, whole - 1, scaled(200), (whole + least) / 2, least}) {
            label->resize(width, label->height());
            expectTheMostThatFits(*label, all, width - space);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, ElidedNameWidth, ::testing::ValuesIn(kNameStyles),
                         [](const auto& info) { return std::string(info.param.name); });

// Names of 5,000 units of what a broken or hostile server may send.
struct LongNameCase
{
    const char* name;
    QString participant;
};

void PrintTo(const LongNameCase& c, std::ostream* os)
{
    *os << c.name;
}

// `count` times the character `code` after `first`.
QString followedBy(const QString& first, char32_t code, int count)
{
    return first + QString::fromUcs4(&code, 1).repeated(count);
}

class ElidedNameKept : public ::testing::TestWithParam<LongNameCase> {};

// However a name is made, a label keeps (and so lays out) fewer code units of it than it
// could ever be pixels wide: in a narrow parent, and with only the screen to bound it.
TEST_P(ElidedNameKept, FewerUnitsThanTheLabelCouldBePixelsWide)
{
    for (const int parentWidth : {scaled(400), QWIDGETSIZE_MAX}) {
        QWidget parent;
        parent.setMaximumWidth(parentWidth);
        ElidedNameLabel label(&parent);
        label.setFont(loadApplicationFont(kFontPath));
        label.setNameText(QStringLiteral("%1 joined the chat"), GetParam().participant);
        label.ensurePolished();
        const QString shown = window_test::isolatedName(label.text(), QString(), QStringLiteral(" joined the chat"));
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.left(80).toStdString();
        EXPECT_TRUE(GetParam().participant.startsWith(shown.chopped(1)));
        const int widest = qMin(parentWidth, QGuiApplication::primaryScreen()->virtualSize().width());
        EXPECT_LT(label.text().size(), widest);
        EXPECT_LE(label.sizeHint().width(), widest);
    }
}

// A character the fonts measure as narrower than nothing, alone and laid out (the object
// replacement character): what is kept of the name grows while it fits, but to no more
// characters than the label could be pixels wide.
TEST(ElidedNameKeptOfCharactersNarrowerThanNothing, AreAsManyAsThePixelsAtMost)
{
    const QString name = followedBy("Sam", 0xFFFC, 5000);
    for (const int parentWidth : {scaled(400), QWIDGETSIZE_MAX}) {
        QWidget parent;
        parent.setMaximumWidth(parentWidth);
        ElidedNameLabel label(&parent);
        label.setFont(loadApplicationFont(kFontPath));
        label.setNameText(QStringLiteral("%1"), name);
        label.ensurePolished();
        const QString shown = window_test::isolatedName(label.text(), QString(), QString());
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.size() << " units";
        const int widest = qMin(parentWidth, QGuiApplication::primaryScreen()->virtualSize().width());
        EXPECT_LT(shown.size(), 2 * widest);
    }
}

// A stack of marks higher than any script writes is not laid out: the name is cut before
// the letter that carries it. A few marks on every letter are kept.
TEST(ElidedNameMarks, AStackNoScriptWritesIsCutBeforeItsLetter)
{
    QWidget parent;
    parent.resize(scaled(800), scaled(40));
    ElidedNameLabel label(&parent);
    label.setFont(loadApplicationFont(kFontPath));
    label.resize(scaled(780), scaled(30));
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    label.setNameText(QStringLiteral("%1 joined the chat"), followedBy("Alex", 0x0301, 250) + " Carter");
    EXPECT_EQ(readText(label).toStdString(), "Ale\u2026 joined the chat");

    const QString marks = QStringLiteral("\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u030a");
    const QString marked = QStringLiteral("S%1a%1m C%1a%1r%1t%1e%1r").arg(marks);
    label.setNameText(QStringLiteral("%1 joined the chat"), marked);
    EXPECT_EQ(readText(label), marked + " joined the chat");
}

INSTANTIATE_TEST_SUITE_P(
    Names, ElidedNameKept,
    ::testing::Values(LongNameCase{"Letters", QStringLiteral("Alexandra Montgomery ").repeated(250)},
                      LongNameCase{"CombiningAccents", followedBy("Alex", 0x0301, 5000)},
                      LongNameCase{"ArabicNumberSigns", followedBy("", 0x0600, 5000)},
                      LongNameCase{"NumberSignsBeforeDigits", QStringLiteral("\u0600\u0661").repeated(2500)},
                      LongNameCase{"ZeroWidthJoiners", followedBy("Sam", 0x200D, 5000)},
                      // more characters than the narrowest letters give, then characters of no width
                      LongNameCase{"ZeroWidthSpacesAfterHairSpaces", followedBy(QString(150, QChar(0x200a)), 0x200B, 5000)},
                      LongNameCase{"TagCharacters", followedBy("Sam", 0xE0061, 2500)},
                      // unassigned, kept for characters of no width: measured alone each is the
                      // missing glyph, laid out nothing
                      LongNameCase{"UnassignedIgnorables", followedBy("Sam", 0x2065, 50000)},
                      LongNameCase{"UnassignedIgnorableSpecials", followedBy("Sam", 0xFFF0, 5000)},
                      LongNameCase{"UnassignedIgnorableTags", followedBy("Sam", 0xE0080, 2500)},
                      LongNameCase{"ZeroWidthSpacesBetweenLetters", QStringLiteral("a\u200b").repeated(2500)},
                      LongNameCase{"MarksOnEveryLetter", QStringLiteral("a\u0301\u0302\u0303\u0304").repeated(1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- NameText ------------------------------------------------------------------------

// What is kept of a name for `count` characters that take width and `units` code units.
struct KeptCase
{
    const char* name;
    QString participant;
    int count;
    int units;
    QString kept;
};

void PrintTo(const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShownStart : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ShownStart, KeepsNoMoreThanTheCountTheMarksAndTheUnitsAllow)
{
    const QString kept = shownStart(GetParam().participant, GetParam().count, GetParam().units);
    EXPECT_EQ(kept.toStdString(), GetParam().kept.toStdString()) << kept.size() << " units";
}

// A sign of a prepended concatenation mark before each digit, 2,500 times: both take width.
QString signedDigits(char32_t sign, char32_t digit)
{
    const char32_t pair[] = {sign, digit};
    return QString::fromUcs4(pair, 2).repeated(2500);
}

const QString kMarks32 = QString(32, QChar(0x0301));
const QString kMarks20 = QString(20, QChar(0x0301));
const QString kZeroWidthSpaces = QString(5000, QChar(0x200B));

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownStart,
    ::testing::Values(
        KeptCase{"AsManyLettersAsTheCount", "Sam Carter", 10, 20, "Sam Carter"},
        KeptCase{"OneLetterMore", "Sam Carter", 9, 18, "Sam Carte"},
        KeptCase{"AccentsTakeNoWidth", QStringLiteral("Se\u0301bastien Lo\u0308we"), 14, 28,
                 QStringLiteral("Se\u0301bastien Lo\u0308we")},
        KeptCase{"EnclosingMarksTakeNoWidth", QStringLiteral("1\u20e32\u20e33\u20e3"), 3, 6,
                 QStringLiteral("1\u20e32\u20e33\u20e3")},
        KeptCase{"ThirtyTwoMarksOnALetter", "Alex" + kMarks32 + " Carter", 30, 60, "Alex" + kMarks32 + " Carter"},
        KeptCase{"ThirtyThreeMarksCutBeforeTheirLetter", "Alex" + kMarks32 + QChar(0x0301) + " Carter", 30, 60, "Ale"},
        KeptCase{"TwentyMarksOnEachLetter", "S" + kMarks20 + "a" + kMarks20 + "m" + kMarks20, 40, 80,
                 "S" + kMarks20 + "a" + kMarks20 + "m" + kMarks20},
        KeptCase{"NoMoreUnitsThanGiven", "Sam" + kZeroWidthSpaces, 10, 40, "Sam" + kZeroWidthSpaces.left(37)},
        KeptCase{"SurrogatePairsAreOneCharacter", QString::fromUtf8("\U0001F600").repeated(20), 10, 20,
                 QString::fromUtf8("\U0001F600").repeated(10)},
        // Three characters that take width, but the six units run out inside the third.
        KeptCase{"UnitsRunOutInsideAPair", QStringLiteral("a\u0301\u0301b\u0301\U0001F600c"), 3, 6,
                 QStringLiteral("a\u0301\u0301b\u0301")},
        KeptCase{"CutWhereACharacterEnds", QStringLiteral("e\u0301\u0302").repeated(20), 20, 40,
                 QStringLiteral("e\u0301\u0302").repeated(13)},
        KeptCase{"LoneSurrogate", QStringLiteral("Sa") + QChar(0xD800) + QStringLiteral("m Carter"), 5, 10,
                 QStringLiteral("Sa") + QChar(0xD800) + QStringLiteral("m ")},
        KeptCase{"NumberSign", signedDigits(0x0600, 0x0661), 10, 20, signedDigits(0x0600, 0x0661).left(10)},
        KeptCase{"SignOfTheYear", signedDigits(0x0605, 0x0661), 10, 20, signedDigits(0x0605, 0x0661).left(10)},
        KeptCase{"EndOfAyah", signedDigits(0x06DD, 0x0661), 10, 20, signedDigits(0x06DD, 0x0661).left(10)},
        KeptCase{"SyriacAbbreviationMark", signedDigits(0x070F, '1'), 10, 20, signedDigits(0x070F, '1').left(10)},
        KeptCase{"PiastreSign", signedDigits(0x08E2, 0x0661), 10, 20, signedDigits(0x08E2, 0x0661).left(10)},
        KeptCase{"KaithiNumberSign", signedDigits(0x110BD, '1'), 10, 20, signedDigits(0x110BD, '1').left(15)},
        KeptCase{"KaithiNumberSignAbove", signedDigits(0x110CD, '1'), 10, 20, signedDigits(0x110CD, '1').left(15)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ApartCase
{
    const char* name;
    QString shown;
    QString apart;
};

void PrintTo(const ApartCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetApart : public ::testing::TestWithParam<ApartCase> {};

TEST_P(SetApart, ClosesTheIsolatesTheNameLeavesOpenInsideItsOwn)
{
    EXPECT_EQ(setApart(GetParam().shown).toStdString(), GetParam().apart.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetApart,
    ::testing::Values(
        ApartCase{"Plain", "Sam", QStringLiteral("\u2068Sam\u2069")},
        ApartCase{"LeftToRightIsolateLeftOpen", QStringLiteral("Sam\u2066IT"),
                  QStringLiteral("\u2068Sam\u2066IT\u2069\u2069")},
        ApartCase{"FirstStrongIsolateLeftOpen", QStringLiteral("Sam\u2068IT"),
                  QStringLiteral("\u2068Sam\u2068IT\u2069\u2069")},
        ApartCase{"IsolateClosed", QStringLiteral("Sam \u2067IT\u2069 Carter"),
                  QStringLiteral("\u2068Sam \u2067IT\u2069 Carter\u2069")},
        ApartCase{"TwoLeftOpen", QStringLiteral("\u2066Sam \u2067IT"),
                  QStringLiteral("\u2068\u2066Sam \u2067IT\u2069\u2069\u2069")}),
    [](const auto& info) { return std::string(info.param.name); });

struct CutCase
{
    const char* name;
    QString participant;
    int end;
    QString cut;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class CutShortAt : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShortAt, EndsInAnEllipsisJoinedWhereTheLetterCutOffWouldJoin)
{
    EXPECT_EQ(cutShortAt(GetParam().participant, GetParam().end).toStdString(), GetParam().cut.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutShortAt,
    ::testing::Values(
        CutCase{"Latin", "Sam Carter", 3, QStringLiteral("Sam\u2026")},
        CutCase{"ArabicInAWord", QStringLiteral("\u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f"), 1,
                QStringLiteral("\u0633\u200d\u2026")},
        CutCase{"ArabicBeforeABlank", QStringLiteral("\u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f"), 4,
                QStringLiteral("\u0633\u0627\u0631\u0629\u2026")},
        CutCase{"NothingBeforeTheEllipsis", QStringLiteral("\u0633\u0627\u0631\u0629"), 0, QStringLiteral("\u2026")},
        // A direction mark joins nothing: the last letter keeps the final form the whole name shows.
        CutCase{"ArabicBeforeARightToLeftMark", QStringLiteral("\u0628\u0644\u0628\u200f \u0628\u0644\u0628"), 3,
                QStringLiteral("\u0628\u0644\u0628\u2026")},
        // The mark cut off sits on a letter that joins the one before the cut through the
        // direction mark, as the whole name shows it.
        CutCase{"ArabicBeforeAMarkedLetter", QStringLiteral("\u0628\u0644\u0628\u200f\u064e\u0628\u0644\u0628"), 4,
                QStringLiteral("\u0628\u0644\u0628\u200f\u200d\u2026")}),
    [](const auto& info) { return std::string(info.param.name); });

// Names of 5,000 units that mix letters with direction controls, which break them into runs
// that each cost a layout of their own: the toolkit's elision keeps the controls past its
// cut, so its length is far from where they fit.
struct FitCase
{
    const char* name;
    QString participant;
    int room = 300;  // design pixels
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.name;
}

// A search for the most of the case's name that fits, in the window's font.
class NameSearch : public ::testing::TestWithParam<FitCase> {
protected:
    static QFont windowFont()
    {
        QFont font = loadApplicationFont(kFontPath);
        font.setPixelSize(scaled(12));
        return font;
    }

    // The width of the name cut at `end`, set apart.
    int widthTo(int end) const
    {
        return metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, 0), 0, setApart(cutShortAt(name, end))).width();
    }

    const QString& name = GetParam().participant;
    const QFont font = windowFont();
    const QFontMetrics metrics{font};
};

class LongestFittingEnd : public NameSearch {};

// Wherever the search begins, it asks about a few starts of the name, about twice as many
// as the logarithm of its characters, and ends at the most of it that fits.
TEST_P(LongestFittingEnd, MeasuresAFewStartsWhateverTheGuess)
{
    const int room = scaled(GetParam().room);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    while (characters.toNextBoundary() >= 0)
        ++count;
    const int most = 2 * int(std::ceil(std::log2(count))) + 2;

    const int toolkits = metrics.elidedText(name, Qt::ElideRight, room).size();
    struct AskedTooOften {};  // ends a search that would go on for long
    const int estimate = startWithin(name, font, room);
    for (const int guess : {0, 1, estimate - 1, estimate, estimate + 1, toolkits, name.size() / 2, name.size()}) {
        int asked = 0;
        int end = 0;
        try {
            end = longestFittingEnd(name, guess, [&](int at) {
                if (++asked > most)
                    throw AskedTooOften();
                return widthTo(at) <= room;
            });
        } catch (const AskedTooOften&) {
            ADD_FAILURE() << "more than " << most << " starts measured from " << guess;
            continue;
        }
        characters.setPosition(end);
        ASSERT_TRUE(characters.isAtBoundary()) << end << " from " << guess;
        EXPECT_LE(widthTo(end), room) << "from " << guess;
        EXPECT_GT(widthTo(characters.toNextBoundary()), room) << "from " << guess;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongestFittingEnd,
    ::testing::Values(
        FitCase{"HanWithOverridesEachPopped", QStringLiteral("\u5c71\u202e\u7530\u202c").repeated(1250)},
        FitCase{"LatinWithOverridesEachPopped", QStringLiteral("Alex\u202eSam\u202c").repeated(500)},
        FitCase{"LatinWithRightToLeftEmbeddings", QStringLiteral("Alexandra\u202b").repeated(500)},
        FitCase{"LatinWithRightToLeftIsolates", QStringLiteral("Alexandra\u2067").repeated(500)},
        FitCase{"ArabicWithRightToLeftEmbeddings", QStringLiteral("\u0633\u0627\u0631\u0629\u202b").repeated(1000)},
        // Where the most that fits lies far from a guess at either end of the name.
        FitCase{"HanWithOverridesEachPoppedInAWideRoom", QStringLiteral("\u5c71\u202e\u7530\u202c").repeated(1250),
                2400},
        FitCase{"LatinWithOverridesEachPoppedInAWideRoom", QStringLiteral("Alex\u202eSam\u202c").repeated(500), 2400}),
    [](const auto& info) { return std::string(info.param.name); });

// The label's own search begins where the characters of the name and "…", measured alone,
// fill the room: within a character or so of where the start laid out fits, so that at every
// room it asks about a few starts only, however long the name.
class EndThatFits : public NameSearch {};

TEST_P(EndThatFits, AsksAboutAFewStartsAtEveryRoom)
{
    for (int room = scaled(20); room <= scaled(GetParam().room); ++room) {
        int asked = 0;
        const int end = endThatFits(name, font, room, [&](int at) {
            ++asked;
            return widthTo(at) <= room;
        });
        // From a guess a character off: the start there, one more, and one fewer or two more.
        ASSERT_LE(asked, 4) << "at " << room << " px, ending at " << end;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, EndThatFits,
    ::testing::Values(FitCase{"Letters", QStringLiteral("Alexandra Montgomery ").repeated(250), 600},
                      FitCase{"AccentsAsMarks", QStringLiteral("Se\u0301bastien Lo\u0308we-C\u0327ag\u0306lar ").repeated(40)},
                      FitCase{"Hebrew", QStringLiteral("\u05e9\u05e8\u05d4 \u05db\u05d4\u05df-\u05dc\u05d5\u05d9 ").repeated(100)},
                      FitCase{"Emoji", QString::fromUtf8("\U0001F600\U0001F44D\U0001F3FD ").repeated(200)},
                      FitCase{"Keycaps", QStringLiteral("1\ufe0f\u20e32\ufe0f\u20e3").repeated(100)},
                      FitCase{"HanWithOverridesEachPopped", QStringLiteral("\u5c71\u202e\u7530\u202c").repeated(1250)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Heading, ShowsTheTitleOnlyAtTheScaledSize)
{
    QWidget parent;
    Header header(QStringLiteral("IT Support"), QStringLiteral("Another subtitle"), loadApplicationFont(kFontPath),
                  &parent);
    EXPECT_EQ(header.parentWidget(), nullptr);
    const QList<QLabel*> labels = header.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("IT Support"));
    labels[0]->ensurePolished();
    EXPECT_EQ(labels[0]->font().pixelSize(), scaled(16));
    EXPECT_EQ(labels[0]->font().family(), QStringLiteral("Inter 18pt"));
}

// ---- PopupWidget ---------------------------------------------------------------------

class Popup : public ::testing::Test {
protected:
    void SetUp() override
    {
        popup = new PopupWidget;
        QObject::connect(popup, &PopupWidget::onFinished, [this](int result) { results << result; });
        popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    }

    void TearDown() override { delete popup.data(); }

    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : popup->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    QPointer<PopupWidget> popup;
    QList<int> results;
};

TEST_F(Popup, HasTheScaledWidthAndAtMostTheScaledHeight)
{
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Pravello Chat"));
    EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(popup->isModal());
    EXPECT_EQ(popup->width(), scaled(602));
    EXPECT_LE(popup->height(), scaled(312));
    EXPECT_GT(popup->height(), 0);
}

TEST_F(Popup, NeitherEscapeNorACloseRequestDismissesIt)
{
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(popup->close());
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(results.isEmpty());
}

TEST_F(Popup, EachButtonReportsItsAnswerOnceAndTheDialogGoes)
{
    for (const auto& [text, result] : {std::pair{"End Session", PopupWidget::kEndSession},
                                       std::pair{"Cancel", PopupWidget::kCancel}}) {
        if (popup.isNull())
            SetUp();  // a fresh dialog once the fixture's has gone
        results.clear();
        QPushButton* b = button(QString::fromLatin1(text));
        ASSERT_NE(b, nullptr) << text;
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(results, QList<int>{result}) << text;
        EXPECT_FALSE(popup->isVisible());
        EXPECT_TRUE(waitUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return popup.isNull();
        })) << text;
    }
}

// ---- CustomTitleBar ------------------------------------------------------------------

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(TitleBar, DraggingWithTheLeftButtonMovesTheWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* bar = new CustomTitleBar(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(bar->height(), scaled(44));

    const QPoint start = window.frameGeometry().topLeft() + QPoint(10, 5);
    const QPoint before = window.pos();
    sendMouse(bar, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, start + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), before + QPoint(30, 20));

    // Only the left button drags, and a right press leaves the offset alone.
    sendMouse(bar, QEvent::MouseButtonPress, start + QPoint(50, 50), Qt::RightButton, Qt::RightButton);
    sendMouse(bar, QEvent::MouseMove, start + QPoint(80, 80), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window.pos(), before + QPoint(30, 20));
    sendMouse(bar, QEvent::MouseMove, start + QPoint(40, 20), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), before + QPoint(40, 20));
}

TEST(TitleBar, ButtonsOnlyEmitTheirSignals)
{
    QWidget window;
    auto* bar = new CustomTitleBar(&window);
    QStringList emitted;
    QObject::connect(bar, &CustomTitleBar::minimizeClicked, [&] { emitted << "minimize"; });
    QObject::connect(bar, &CustomTitleBar::maximizeClicked, [&] { emitted << "maximize"; });
    QObject::connect(bar, &CustomTitleBar::closeClicked, [&] { emitted << "close"; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QList<QPushButton*> buttons = bar->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    for (QPushButton* button : buttons) {
        EXPECT_EQ(button->size(), QSize(scaled(46), scaled(32)));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(emitted, (QStringList{"minimize", "maximize", "close"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

}  // namespace
