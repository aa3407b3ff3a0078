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

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace window_test;
using testing_support::spinFor;

const QChar kEllipsis(0x2026);

class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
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

    TestWebSocketServer server;
    std::unique_ptr<ChatWindow> window;
};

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
        ASSERT_TRUE(shown.endsWith(after)) << what << ": " << shown.toStdString();
        const QString shownName = shown.chopped(after.size());
        EXPECT_TRUE(shownName == name() || (shownName.endsWith(kEllipsis) && name().startsWith(shownName.chopped(1))))
            << what << ": " << shown.toStdString();
        QLabel plain;
        plain.setTextFormat(Qt::PlainText);
        plain.setPalette(label->palette());
        plain.setFont(label->font());
        plain.setStyleSheet(label->styleSheet());
        plain.setAlignment(label->alignment());
        plain.setText(shown);
        plain.resize(label->size());
        const QImage drawn = drawing(*label);
        EXPECT_EQ(drawn, drawing(plain)) << what;
        expectTextFits(label, what);
        EXPECT_LE(label->mapTo(window.get(), QPoint(label->width(), 0)).x(), window->width()) << what;
    }

    // What the label itself draws, on white.
    static QImage drawing(QLabel& label)
    {
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

TEST_P(MarkupName, IsShownAsItIsWrittenInEveryPlace)
{
    showEvent(*window, "participantJoined", name());
    showMessage(*window, name(), "Hello");
    showEvent(*window, "typing", name());
    settle();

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
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << c.name;
}

// `count` characters of `pattern`, repeated.
QString repeatedTo(const QString& pattern, int count)
{
    return pattern.repeated(count / pattern.size() + 1).left(count);
}

class LongText : public Layout, public ::testing::WithParamInterface<LongCase> {
protected:
    // `fixedBefore` + the name, or a start of it and "…", + `fixedAfter`.
    void expectNameLine(const QLabel* label, const QString& fixedBefore, const QString& fixedAfter,
                        const char* what) const
    {
        ASSERT_NE(label, nullptr) << what;
        const QString text = label->text();
        ASSERT_TRUE(text.startsWith(fixedBefore) && text.endsWith(fixedAfter)) << what << ": " << text.toStdString();
        const QString shown = text.mid(fixedBefore.size(), text.size() - fixedBefore.size() - fixedAfter.size());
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
        QString shown = label->text();
        QString sent = GetParam().text;
        EXPECT_EQ(shown.remove(QLatin1Char(' ')), sent.remove(QLatin1Char(' '))) << what;
        expectTextFits(label, what);
        expectInsideTheList(bubble, what);
    }
};

TEST_P(LongText, NeverWidensTheListNorLosesAPart)
{
    const QString& participant = GetParam().participant;
    showEvent(*window, "participantJoined", participant);
    showMessage(*window, participant, GetParam().text);
    ownMessage(GetParam().text);
    showEvent(*window, "participantLeft", participant);
    showEvent(*window, "chatEnded", participant);
    showEvent(*window, "typing", participant);
    settle();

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
        LongCase{"TwoThousandCharacterAddress", kAddress, kAddress, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
