// What the server chooses to show, at the harness's DPI (96 and 144): names written as
// markup are shown as they are written, and long names and texts never make the message
// list wider than its viewport nor lose a part at a bubble's edge.
#include "WindowTestSupport.h"

#include "chat/Views/ChatWindow.h"
#include "chat/Views/EventWidget.h"
#include "chat/Views/MessageBubbleWidget.h"

#include "ClientWait.h"
#include "QtWait.h"
#include "TestWebSocketServer.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace window_test;
using testing_support::spinFor;

const QChar kEllipsis(0x2026);

// `count` characters of `pattern`, repeated.
QString repeatedTo(const QString& pattern, int count)
{
    return pattern.repeated(count / pattern.size() + 1).left(count);
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override { openWindow(); }

    void openWindow()
    {
        window.reset();
        window = std::make_unique<ChatWindow>(ChatStartParams{server.url().toString(), {}});
        ASSERT_TRUE(waitForClientConnected(*window));
    }

    void ownMessage(const QString& text)
    {
        QMetaObject::invokeMethod(window.get(), "UIResponseToServerMessage", Qt::DirectConnection,
                                  Q_ARG(ChatMessage, (ChatMessage{"You", text, "01:00 PM", true})));
    }

    // Shows the window and lets the deferred scroll lay out every row.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        spinFor(200);
    }

    // What `show` delivers, a typing notice among it, laid out. The typing line clears 4 s
    // after its notice, and a busy machine may take longer to lay out long texts: when its
    // own timer may have cleared it, all is shown again in a new window.
    void settleWithTypingLine(const std::function<void()>& show)
    {
        // Timers this long are coarse: they may fire up to 5 % early.
        constexpr int kEarliestClearMs = ChatWindow::kTypingIndicatorMs * 95 / 100;
        constexpr int kWindows = 5;
        for (int shown = 0;; ++shown) {
            QElapsedTimer sinceShown;
            sinceShown.start();
            show();
            settle();
            if (!typingLabelOf(*window)->text().isEmpty() || sinceShown.elapsed() < kEarliestClearMs
                || shown + 1 == kWindows)
                return;
            openWindow();
        }
    }

    QWidget* viewport() const { return listViewportOf(*window); }

    QList<QLabel*> eventLabels() const
    {
        QList<QLabel*> labels;
        for (EventWidget* line : window->findChildren<EventWidget*>())
            labels << line->findChild<QLabel*>();
        return labels;
    }

    // The list's content is exactly as wide as its viewport, and `widget` lies inside it.
    void expectInsideTheList(const QWidget* widget, const char* what) const
    {
        EXPECT_EQ(window->findChild<QScrollArea*>()->widget()->width(), viewport()->width());
        const QPoint left = widget->mapTo(viewport(), QPoint(0, 0));
        EXPECT_GE(left.x(), 0) << what;
        EXPECT_LE(left.x() + widget->width(), viewport()->width()) << what;
    }

    // The label's text is laid out whole inside the label.
    static void expectTextFits(const QLabel* label, const char* what)
    {
        const QSize needs = textNeeds(*label);
        EXPECT_LE(needs.width(), label->contentsRect().width()) << what << ": " << label->text().left(80).toStdString();
        EXPECT_LE(needs.height(), label->contentsRect().height()) << what;
    }

    // What the label itself draws, on white.
    static QImage drawing(QLabel& label)
    {
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // `plain` made a plain-text label of `text`, in the font, style and alignment of `label`.
    static void makePlain(QLabel& plain, const QLabel& label, const QString& text)
    {
        plain.setTextFormat(Qt::PlainText);
        plain.setPalette(label.palette());
        plain.setFont(label.font());
        plain.setStyleSheet(label.styleSheet());
        plain.setAlignment(label.alignment());
        plain.setText(text);
        plain.ensurePolished();
    }

    // What a plain-text label of `text` draws, in the font, style and size of `label`.
    static QImage plainDrawing(QLabel& label, const QString& text)
    {
        QLabel plain;
        makePlain(plain, label, text);
        plain.resize(label.size());
        return drawing(plain);
    }

    TestWebSocketServer server;
    std::unique_ptr<ChatWindow> window;
};

// ---- Names as a server may send them -------------------------------------------------

// A place where a name stands in the client's own words.
struct NamePlace
{
    QLabel* label;
    QString before;
    QString after;
    const char* what;
};

class ServerName : public Layout {
protected:
    const QString kMessage = QStringLiteral("First line\nSecond line");

    // Participant p1 joins, writes, types, ends the chat and leaves, as a server sends it.
    void arrive(const QString& name)
    {
        const auto send = [this](const char* action, QJsonObject data) {
            data.insert(QStringLiteral("userUid"), QStringLiteral("u1"));
            data.insert(QStringLiteral("participantUid"), QStringLiteral("p1"));
            const QJsonObject message{{QStringLiteral("action"), QLatin1String(action)}, {QStringLiteral("data"), data}};
            deliver(*window, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        };
        settleWithTypingLine([&] {
            send("participantJoined", {{QStringLiteral("name"), name}});
            send("messageSent", {{QStringLiteral("message"), kMessage}});
            send("typing", {});
            send("chatEnded", {});
            send("participantLeft", {});
        });
    }

    QList<NamePlace> places() const
    {
        const QList<QLabel*> events = eventLabels();
        const auto* bubble = window->findChild<MessageBubble*>();
        return {{events.value(0), "", " joined the chat", "joined line"},
                {events.value(1), "Technician '", "' has ended the chat", "ended line"},
                {events.value(2), "", " left the chat", "left line"},
                {typingLabelOf(*window), "", " is typing...", "typing line"},
                {bubble ? nameLabelOf(*bubble) : nullptr, "", "", "bubble name"}};
    }

    // The name part of the place's label, or a failure.
    static QString nameShownIn(const NamePlace& place)
    {
        const QString name = isolatedName(place.label->text(), place.before, place.after);
        EXPECT_FALSE(name.isNull()) << place.what << ": " << place.label->text().toStdString();
        return name;
    }

    // `shown` is `expected`, or a start of it and "…".
    static bool isWholeOrCutShort(const QString& shown, const QString& expected)
    {
        return shown == expected || (shown.endsWith(kEllipsis) && expected.startsWith(shown.chopped(1)));
    }
};

struct NameCase
{
    const char* name;
    QString participant;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// Names that fit, with and without letters from a fallback font (Georgian, which the window's
// font lacks).
class NameSetApart : public ServerName, public ::testing::WithParamInterface<NameCase> {};

// The marks that set a name apart take neither height nor width: each place is as tall, and
// draws its glyphs where, a plain label of the same words draws them.
TEST_P(NameSetApart, KeepsTheLineAsTheSameWordsWithoutTheMarks)
{
    const QString& name = GetParam().participant;
    arrive(name);
    for (const NamePlace& place : places()) {
        ASSERT_NE(place.label, nullptr) << place.what;
        EXPECT_EQ(nameShownIn(place), name) << place.what;
        QLabel plain;
        makePlain(plain, *place.label, readText(*place.label));
        EXPECT_EQ(place.label->sizeHint(), plain.sizeHint()) << place.what;
        EXPECT_EQ(place.label->height(), plain.sizeHint().height()) << place.what;
        EXPECT_EQ(drawing(*place.label), plainDrawing(*place.label, readText(*place.label))) << place.what;
    }
    // An event line with a name is as tall as one of the same words.
    const QList<EventWidget*> lines = window->findChildren<EventWidget*>();
    ASSERT_FALSE(lines.isEmpty());
    const QLabel* label = lines.first()->findChild<QLabel*>();
    const EventWidget sameWords(readText(*label), label->font());
    EXPECT_EQ(lines.first()->height(), sameWords.sizeHint().height());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameSetApart,
    ::testing::Values(NameCase{"Latin", "Sam Carter"}, NameCase{"Georgian", QStringLiteral("\u10dc\u10d8\u10dc\u10dd \u10d1\u10d4\u10e0\u10d8\u10eb\u10d4")}),
    [](const auto& info) { return std::string(info.param.name); });

// Names of many characters that take no width, which fit.
class NameThatFits : public ServerName, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameThatFits, IsShownWholeInEveryPlace)
{
    arrive(GetParam().participant);
    for (const NamePlace& place : places()) {
        ASSERT_NE(place.label, nullptr) << place.what;
        EXPECT_EQ(nameShownIn(place), GetParam().participant) << place.what;
    }
}

// `text` with twenty marks set on each of its letters.
QString withMarks(const QString& text)
{
    const QString marks = QStringLiteral("\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u030a\u030b\u030c"
                                         "\u0323\u0324\u0325\u0326\u0327\u0328\u032d\u032e\u0330\u0331");
    QString result;
    for (const QChar letter : text)
        result += letter.isLetter() ? letter + marks : QString(letter);
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameThatFits,
    ::testing::Values(NameCase{"MarksOnEveryLetter", withMarks("Sam Carter")},
                      NameCase{"ZeroWidthSpaces", "Sam" + QString(200, QChar(0x200B)) + " Carter"},
                      NameCase{"JoinersAndDirectionMarks",
                                  QStringLiteral("Sam") + QStringLiteral("\u200d\u2060\u200e").repeated(70)
                                      + QStringLiteral(" Carter")}),
    [](const auto& info) { return std::string(info.param.name); });

struct OneLineCase
{
    const char* name;
    QString sent;
    QString shown;
};

void PrintTo(const OneLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameOnOneLine : public ServerName, public ::testing::WithParamInterface<OneLineCase> {};

TEST_P(NameOnOneLine, EachRunOfLineBreaksAndControlsIsOneBlank)
{
    arrive(GetParam().sent);
    for (const NamePlace& place : places()) {
        ASSERT_NE(place.label, nullptr) << place.what;
        const QString name = nameShownIn(place);
        EXPECT_TRUE(isWholeOrCutShort(name, GetParam().shown)) << place.what << ": " << name.toStdString();
        EXPECT_LE(textNeeds(*place.label).height(), QFontMetrics(place.label->font()).height())
            << place.what << " takes more than one line";
    }
    const auto* bubble = window->findChild<MessageBubble*>();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(textLabelOf(*bubble)->text(), kMessage) << "a message keeps its line breaks";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameOnOneLine,
    ::testing::Values(
        OneLineCase{"LineFeeds", QStringLiteral("Multi\n").repeated(40), QStringLiteral("Multi ").repeated(40)},
        OneLineCase{"CarriageReturnsAndLineFeeds", "Sam\r\n\r\nCarter\r\n", "Sam Carter "},
        OneLineCase{"LineAndParagraphSeparators", QStringLiteral("Sam\u2028Carter\u2029\u2028IT"),
                    "Sam Carter IT"},
        OneLineCase{"BlanksAroundABreakStay", "Sam \n Carter", "Sam   Carter"},
        OneLineCase{"TabsAndOtherControls", QStringLiteral("Sam\tCarter\u0007\u001b[1m\u0085IT\u007f\u009b"),
                    "Sam Carter [1m IT "},
        OneLineCase{"NullCharacter", QStringLiteral("Sam") + QChar(0) + QStringLiteral("Carter"), "Sam Carter"},
        OneLineCase{"PopPastAClosedIsolate", QStringLiteral("Sam \u2067IT\u2069\u2069 Carter"),
                    QStringLiteral("Sam \u2067IT\u2069 Carter")}),
    [](const auto& info) { return std::string(info.param.name); });

class NameDirection : public ServerName, public ::testing::WithParamInterface<NameCase> {
protected:
    // Where each character of the label's text is drawn, laid out on one line as the
    // label lays it out: in the direction that its text gives.
    struct Extent
    {
        qreal leading;
        qreal trailing;
    };

    static QVector<Extent> extentsOf(const QLabel& label)
    {
        const QString text = label.text();
        QTextLayout layout(text, label.font());
        QTextOption option;
        option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(QWIDGETSIZE_MAX);
        layout.endLayout();
        QVector<Extent> extents;
        for (int i = 0; i < text.size(); ++i)
            extents.append({line.cursorToX(i, QTextLine::Leading), line.cursorToX(i, QTextLine::Trailing)});
        return extents;
    }

    // The fixed words read left to right, the words before the name lie left of it and
    // the words after it right of it.
    static void expectFixedWordsReadLeftToRight(const NamePlace& place)
    {
        const QVector<Extent> extents = extentsOf(*place.label);
        const int nameStart = place.before.size();
        const int nameEnd = extents.size() - place.after.size();
        auto expectLeftToRight = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                EXPECT_LT(extents[i].leading, extents[i].trailing) << place.what << ", character " << i;
                if (i + 1 < to) {
                    EXPECT_GE(extents[i + 1].leading, extents[i].trailing - 0.5) << place.what << ", character " << i;
                }
            }
        };
        expectLeftToRight(0, nameStart);
        expectLeftToRight(nameEnd, extents.size());
        for (int i = nameStart; i < nameEnd; ++i) {
            const qreal left = qMin(extents[i].leading, extents[i].trailing);
            const qreal right = qMax(extents[i].leading, extents[i].trailing);
            if (nameStart > 0) {
                EXPECT_GE(left, extents[nameStart - 1].trailing - 0.5) << place.what << ", name character " << i;
            }
            if (nameEnd < extents.size()) {
                EXPECT_LE(right, extents[nameEnd].leading + 0.5) << place.what << ", name character " << i;
            }
        }
    }

    // The first column of `label` in which it draws anything.
    static int firstDrawnColumn(QLabel& label)
    {
        const QImage image = drawing(label);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return x;
        return image.width();
    }
};

TEST_P(NameDirection, TheClientsWordsReadLeftToRightAfterTheName)
{
    arrive(GetParam().participant);
    for (const NamePlace& place : places()) {
        ASSERT_NE(place.label, nullptr) << place.what;
        if (nameShownIn(place).isNull())
            continue;  // failed already; its characters are not where the words expect them
        expectFixedWordsReadLeftToRight(place);
    }
    // The typing line stays aligned left.
    QLabel* typing = typingLabelOf(*window);
    EXPECT_LE(firstDrawnColumn(*typing), typing->contentsRect().left() + 2);
}

const QString kLongName = repeatedTo(QStringLiteral("Alexandra Montgomery-Fitzwilliam "), 300);

INSTANTIATE_TEST_SUITE_P(
    Cases, NameDirection,
    ::testing::Values(
        NameCase{"Ordinary", "Sam Carter"},
        NameCase{"LeftToRightEmbedding", QStringLiteral("Sam\u202a")},
        NameCase{"RightToLeftEmbedding", QStringLiteral("Sam\u202b")},
        NameCase{"LeftToRightOverride", QStringLiteral("Sam\u202d")},
        NameCase{"RightToLeftOverride", QStringLiteral("Sam\u202e")},
        NameCase{"LeftToRightIsolate", QStringLiteral("Sam\u2066")},
        NameCase{"RightToLeftIsolate", QStringLiteral("Sam\u2067")},
        NameCase{"FirstStrongIsolate", QStringLiteral("Sam\u2068")},
        NameCase{"PopOfAnIsolateItDidNotOpen", QStringLiteral("Sam\u2069\u202e")},
        NameCase{"PopOfAnEmbeddingThenOverride", QStringLiteral("Sam\u202c\u202e")},
        NameCase{"Hebrew", QStringLiteral("\u05e9\u05e8\u05d4 \u05db\u05d4\u05df")},
        NameCase{"Arabic", QStringLiteral("\u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f")},
        NameCase{"HebrewAfterAnOverride", QStringLiteral("\u202e\u05e9\u05e8\u05d4")},
        NameCase{"LatinThenHebrew", QStringLiteral("Sam \u05e9\u05e8\u05d4")},
        NameCase{"HebrewThenAnIsolateLeftOpen", QStringLiteral("\u05e9\u05e8\u05d4\u2067x")},
        NameCase{"LongNameAfterAnOverride", QStringLiteral("\u202e") + kLongName},
        NameCase{"LongNameInAnIsolateLeftOpen", QStringLiteral("\u2067") + kLongName}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names written as markup ---------------------------------------------------------

class MarkupName : public Layout, public ::testing::WithParamInterface<const char*> {
protected:
    // The name, with a real local image where it asks for one.
    static QString name()
    {
        static QTemporaryDir dir;
        static const QString image = [] {
            const QString path = dir.filePath(QStringLiteral("pixel.png"));
            QImage pixel(2, 2, QImage::Format_RGB32);
            pixel.fill(Qt::red);
            pixel.save(path);
            return path;
        }();
        return QString::fromUtf8(GetParam()).replace(QLatin1String("IMAGE"), image);
    }

    // Shown as plain text: the label shows the name, or a start of it and "…", between
    // `after` and nothing, and draws what a plain-text label of the same text draws.
    void expectLiteral(QLabel* label, const QString& after, const char* what) const
    {
        ASSERT_NE(label, nullptr) << what;
        const QString shown = label->text();
        const QString shownName = isolatedName(shown, QString(), after);
        ASSERT_FALSE(shownName.isNull()) << what << ": " << shown.toStdString();
        EXPECT_TRUE(shownName == name() || (shownName.endsWith(kEllipsis) && name().startsWith(shownName.chopped(1))))
            << what << ": " << shown.toStdString();
        EXPECT_EQ(drawing(*label), plainDrawing(*label, shown)) << what;
        expectTextFits(label, what);
        EXPECT_LE(label->mapTo(window.get(), QPoint(label->width(), 0)).x(), window->width()) << what;
    }
};

TEST_P(MarkupName, IsShownAsItIsWrittenInEveryPlace)
{
    settleWithTypingLine([&] {
        showEvent(*window, "participantJoined", name());
        showMessage(*window, name(), "Hello");
        showEvent(*window, "typing", name());
    });

    expectLiteral(eventLabels().value(0), " joined the chat", "event line");
    const auto* bubble = window->findChild<MessageBubble*>();
    ASSERT_NE(bubble, nullptr);
    expectLiteral(nameLabelOf(*bubble), "", "bubble name");
    QList<QLabel*> inTheList = eventLabels();
    inTheList << nameLabelOf(*bubble);
    for (const QLabel* label : inTheList)
        expectInsideTheList(label, "label in the list");
    expectLiteral(typingLabelOf(*window), " is typing...", "typing line");
}

INSTANTIATE_TEST_SUITE_P(Names, MarkupName,
                         ::testing::Values("<b>Bold</b><font color=red size=7>SPOOF</font>",
                                           "<img src=\"IMAGE\" width=300 height=40>",
                                           "<img width=3000 height=4>",
                                           "Tom &lt;admin&gt; &amp; co",
                                           "<a href=\"file:///etc/passwd\">IT Support</a>"));

// ---- Long names and texts ------------------------------------------------------------

struct LongCase
{
    const char* name;
    QString participant;
    QString text;
    bool namesCutShort;
    bool wordsStayWhole = false;  // every word fits a line: breaks go only after no-break spaces
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongText : public Layout, public ::testing::WithParamInterface<LongCase> {
protected:
    // `fixedBefore` + the name, or a start of it and "…", + `fixedAfter`.
    void expectNameLine(const QLabel* label, const QString& fixedBefore, const QString& fixedAfter,
                        const char* what) const
    {
        ASSERT_NE(label, nullptr) << what;
        const QString text = label->text();
        const QString shown = isolatedName(text, fixedBefore, fixedAfter);
        ASSERT_FALSE(shown.isNull()) << what << ": " << text.toStdString();
        const QString& whole = GetParam().participant;
        if (GetParam().namesCutShort) {
            ASSERT_TRUE(shown.endsWith(kEllipsis)) << what << ": " << text.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << what;
        } else {
            EXPECT_EQ(shown, whole) << what;
        }
        expectTextFits(label, what);
        EXPECT_LE(label->width(), window->findChild<QScrollArea*>()->width()) << what;
    }

    void expectWholeMessage(const MessageBubble* bubble, const char* what) const
    {
        const QLabel* label = textLabelOf(*bubble);
        EXPECT_TRUE(isSentWithBreaks(label->text(), GetParam().text, GetParam().wordsStayWhole))
            << what << ": " << label->text().left(200).toStdString();
        expectTextFits(label, what);
        expectInsideTheList(bubble, what);
    }

    static bool followsWhiteSpace(const QString& text, int at)
    {
        while (at > 0 && text.at(at - 1).isMark())
            --at;
        return at > 0 && text.at(at - 1).isSpace();
    }

    // `shown` is `sent` with zero-width spaces put in, none between a character and a mark
    // set on it, and nothing else changed; with `afterSpaces`, each break put in follows white
    // space, or a mark set on it.
    static bool isSentWithBreaks(const QString& shown, const QString& sent, bool afterSpaces)
    {
        int matched = 0;
        for (int i = 0; i < shown.size(); ++i) {
            if (matched < sent.size() && shown.at(i) == sent.at(matched))
                ++matched;
            else if (shown.at(i) != QChar(0x200B) || (i + 1 < shown.size() && shown.at(i + 1).isMark())
                     || (afterSpaces && !followsWhiteSpace(shown, i)))
                return false;
        }
        return matched == sent.size();
    }
};

TEST_P(LongText, NeverWidensTheListNorLosesAPart)
{
    const QString& participant = GetParam().participant;
    settleWithTypingLine([&] {
        showEvent(*window, "participantJoined", participant);
        showMessage(*window, participant, GetParam().text);
        ownMessage(GetParam().text);
        showEvent(*window, "participantLeft", participant);
        showEvent(*window, "chatEnded", participant);
        showEvent(*window, "typing", participant);
    });

    const QList<QLabel*> events = eventLabels();
    ASSERT_EQ(events.size(), 3);
    expectNameLine(events[0], "", " joined the chat", "joined line");
    expectNameLine(events[1], "", " left the chat", "left line");
    expectNameLine(events[2], "Technician '", "' has ended the chat", "ended line");
    expectNameLine(typingLabelOf(*window), "", " is typing...", "typing line");

    const QList<MessageBubble*> bubbles = window->findChildren<MessageBubble*>();
    ASSERT_EQ(bubbles.size(), 2);
    const MessageBubble* theirs = bubbles[0]->isMine() ? bubbles[1] : bubbles[0];
    const MessageBubble* mine = bubbles[0]->isMine() ? bubbles[0] : bubbles[1];
    expectNameLine(nameLabelOf(*theirs), "", "", "bubble name");
    expectInsideTheList(nameLabelOf(*theirs), "bubble name");
    expectWholeMessage(theirs, "their bubble");
    expectWholeMessage(mine, "own bubble");
    // Own bubbles lean against the right edge.
    EXPECT_EQ(mine->mapTo(viewport(), QPoint(mine->width(), 0)).x(), viewport()->width());
}

const QString kAddress = QStringLiteral("https://support.example.com/tickets/view?") + repeatedTo("id=4815162342&", 1959);

const QStringList kWords = QStringLiteral("please open the printer queue and cancel every document that is still "
                                          "waiting there since this morning then restart the spooler service and "
                                          "print one test page for me")
                               .split(QLatin1Char(' '));

// Forty words joined by `space`, which the label never ends a line at.
QString joinedBy(char16_t space)
{
    return (kWords + kWords).mid(0, 40).join(QChar(space));
}

const QString kInstruction = QStringLiteral(
    "Please open Control\u00a0Panel then Devices\u00a0and\u00a0Printers\u00a0>\u00a0Print\u00a0queue\u00a0>"
    "\u00a0Cancel\u00a0all\u00a0documents now");

// As text pasted from a word processor: French punctuation, grouped digits, a price, and
// a title whose words are all joined.
const QString kPasted = QStringLiteral(
    "Bonjour\u202f! Le montant est de 1\u202f234\u00a0567,89\u00a0\u20ac pour le contrat\u00a0n\u00b0\u00a0"
    "2024\u2007118\u2007305\u2007442, r\u00e9f\u00e9rence\u00a0:\u00a0\u00ab\u00a0Imprimantes\u00a0couleur"
    "\u00a0du\u00a0deuxi\u00e8me\u00a0\u00e9tage,\u00a0b\u00e2timent\u00a0B,\u00a0salle\u00a0de\u00a0"
    "r\u00e9union\u00a0\u00bb. Merci de confirmer\u00a0? Num\u00e9ro "
    "+33\u00a01\u00a023\u00a045\u00a067\u00a089\u00a0; poste\u00a04\u2007815\u2007162\u2007342.");

// Lines that the toolkit lays out a fraction of a pixel wider than whole pixels measure them:
// at 100, 110 and 192 DPI, a line of each would overflow its bubble by that fraction.
const QString kLatinAndHebrew =
    QString::fromUtf8("open document פתח and please ההדפסה since service מסמך cancel there מהבוקר for and "
                      "אנא the page תור still restart כל printer is שם one the לך morning print את document "
                      "this ובטל please every שממתין service me שלום there")
        .replace(QLatin1Char(' '), QChar(0x00A0));
const QString kWideWordAmongNoBreakSpaces = QStringLiteral("document that is MONBmWGHCw%QDUK@MONBmWGHCw still waiting there")
                                                .replace(QLatin1Char(' '), QChar(0x00A0));
const QString kWideWithALoneSurrogate = repeatedTo("WMQGODHNUCBKwm@%", 240).insert(5, QChar(0xD800));

INSTANTIATE_TEST_SUITE_P(
    Cases, LongText,
    ::testing::Values(
        LongCase{"Ordinary", "Alex Morgan", "OK", false},
        LongCase{"SeventyFiveCharacters", repeatedTo("Alexandra Montgomery-Fitzwilliam ", 75),
                 repeatedTo("Please restart the spooler service ", 75), true},
        LongCase{"ThreeThousandTwoHundredWithoutBlanks", repeatedTo("abcdefghijklmnopqrstuvwxyz0123456789", 3200),
                 repeatedTo("abcdefghijklmnopqrstuvwxyz0123456789", 3200), true},
        LongCase{"WideLetters", QString(75, QLatin1Char('W')), QString(30, QLatin1Char('W')), true},
        LongCase{"WideLettersInWords", QString(75, QLatin1Char('W')),
                 repeatedTo(QString(30, QLatin1Char('W')) + ' ' + QString(29, QLatin1Char('M')) + ' ', 400), true},
        LongCase{"CjkWithoutBlanks", repeatedTo(QString::fromUtf8("山田花子技術支援"), 75),
                 repeatedTo(QString::fromUtf8("印刷機が今朝から応答しません再起動しても直りません"), 400), true},
        LongCase{"TwoThousandCharacterAddress", kAddress, kAddress, true},
        LongCase{"WordsJoinedByNoBreakSpaces", "Alex Morgan", joinedBy(0x00A0), false, true},
        LongCase{"WordsJoinedByFigureSpaces", "Alex Morgan", joinedBy(0x2007), false, true},
        LongCase{"WordsJoinedByNarrowNoBreakSpaces", "Alex Morgan", joinedBy(0x202F), false, true},
        LongCase{"InstructionWithNoBreakSpaces", "Alex Morgan", kInstruction, false, true},
        LongCase{"PastedTextWithNoBreakSpacesAndBlanks", "Alex Morgan", kPasted, false, true},
        LongCase{"WordsJoinedByRunsOfFigureSpaces", "Alex Morgan",
                 (kWords + kWords).mid(0, 40).join(QString(4, QChar(0x2007))), false, true},
        LongCase{"NoBreakSpacesCarryingMarks", "Alex Morgan", repeatedTo(QStringLiteral("caf\u00e9\u00a0\u0301"), 300),
                 false, true},
        LongCase{"LatinAndHebrewJoinedByNoBreakSpaces", "Alex Morgan", kLatinAndHebrew, false, true},
        LongCase{"WideWordAmongNoBreakSpaces", "Alex Morgan", kWideWordAmongNoBreakSpaces, false, true},
        LongCase{"WideLettersWithALoneSurrogate", "Alex Morgan", kWideWithALoneSurrogate, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
