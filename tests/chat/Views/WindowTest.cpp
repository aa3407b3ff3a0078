// ChatWindow in-process, connected to a local test server: the rows of its list, the
// input's state, typing notices both ways and what closing it does.
#include "WindowTestSupport.h"

#include "chat/Utils.h"
#include "chat/Views/ChatWindow.h"
#include "chat/Views/MessageBubbleWidget.h"
#include "chat/Views/MessageInputWidget.h"
#include "chat/Views/PopupWidget.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include "ClientWait.h"
#include "QtWait.h"
#include "TestWebSocketServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace window_test;
using testing_support::spinFor;
using testing_support::waitUntil;

// A chatJoined frame for user u1 with Jordan (u1) and Tom (t1) and no history; tests that deliver
// it expect two rows, Tom's join line and then the Chat Joined line, with no join line for u1.
const QString kJoin = QStringLiteral(
    R"({"action":"chatJoined","data":{"userUid":"u1","chatUid":"c1",)"
    R"("participants":[{"participantUid":"u1","name":"Jordan"},{"participantUid":"t1","name":"Tom"}],)"
    R"("messages":[]}})");

// The notice the window opened by SetUp sends on typing, with an empty name; tests escape it and
// match it whole, so its key order must be exactly what the window writes.
const QString kTypingNotice = QStringLiteral(R"({"action":"typing","data":{"name":"","participant":"u1"}})");

// Each test gets a fresh server and a window connected to it; window is declared after server, so
// it is destroyed first, while the server still runs.
class Window : public ::testing::Test {
protected:
    void SetUp() override { open(std::make_unique<ChatWindow>(ChatStartParams{server.url().toString(), {}})); }

    // Replaces any earlier window, destroying it, and waits until the new one's client has
    // connected.
    void open(std::unique_ptr<ChatWindow> made)
    {
        window = std::move(made);
        ASSERT_TRUE(waitForClientConnected(*window));
    }

    // Joins with user id u1, which enables the input.
    void join()
    {
        // Goes through the client's received-message signal, not the server socket, so the join is
        // handled before this returns.
        deliver(*window, kJoin);
        ASSERT_TRUE(inputOf(*window)->isEnabled());
    }

    // Sends the keys straight to the input widget, whether or not it or its window has the
    // keyboard.
    void type(const QString& text) { QTest::keyClicks(inputOf(*window), text); }

    void pressReturn() { QTest::keyClick(inputOf(*window), Qt::Key_Return); }

    // The messages the server received that match `pattern`, waiting up to `ms` for `count`.
    int receivedMatching(const QString& pattern, int count = 1, int ms = testing_support::kDefaultWaitMs)
    {
        // Anchored at both ends, so a pattern must cover the whole message; callers wanting a
        // substring pass e.g. ".*endChat.*".
        const QRegularExpression expression(QStringLiteral("^%1$").arg(pattern));
        // Recounts every received message on each call, so messages arriving during the wait are
        // included.
        auto matching = [&] {
            int n = 0;
            for (const QString& text : server.received)
                n += expression.match(text).hasMatch() ? 1 : 0;
            return n;
        };
        // The wait's result is ignored: the count is returned even if it stayed below `count`, and
        // the caller compares it; with `ms` 0 this reads the count as it is now.
        waitUntil([&] { return matching() >= count; }, ms);
        return matching();
    }

    // Only visible top-level PopupWidgets count, so a dialog already hidden but not yet deleted is
    // left out.
    static QList<PopupWidget*> openDialogs()
    {
        QList<PopupWidget*> dialogs;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<PopupWidget*>(widget); dialog && dialog->isVisible())
                dialogs << dialog;
        return dialogs;
    }

    TestWebSocketServer server;
    std::unique_ptr<ChatWindow> window;
};

// ---- Rows: the name rule and the event table -------------------------------------------

struct RowsCase
{
    const char* name;
    // A "join" step is also handled, and any first word not listed, such as "error", fails the
    // socket.
    QStringList steps;  // "event <type> <name>", "message <sender> <text>", "send <text>", "error"
    // Expected rows in rowsOf's format, compared in order.
    QStringList rows;
    // Whether the input must be enabled once every step has run.
    bool inputEnabled;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rows : public Window, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(Rows, FollowTheEventsAndMessages)
{
    for (const QString& step : GetParam().steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        // Everything after the second word, so "message Tom Still there?" sends "Still there?" as
        // Tom; "event ERROR " splits into an empty third word and gives an empty name.
        const QString rest = words.mid(2).join(QLatin1Char(' '));
        if (words[0] == QLatin1String("event")) {
            showEvent(*window, words[1], rest);
        } else if (words[0] == QLatin1String("message")) {
            showMessage(*window, words[1], rest);
        } else if (words[0] == QLatin1String("send")) {
            // Everything after "send", typed and then sent with Return, which the input only sends
            // once joined.
            type(words.mid(1).join(QLatin1Char(' ')));
            pressReturn();
        } else if (words[0] == QLatin1String("join")) {
            join();
        } else {
            failSocket(*window);
        }
    }
    // Compared as joined text so a failure shows both lists in full.
    EXPECT_EQ(rowsOf(*window).join('\n').toStdString(), GetParam().rows.join('\n').toStdString());
    EXPECT_EQ(inputOf(*window)->isEnabled(), GetParam().inputEnabled);
}

// The exact error row as rowsOf renders it, shared by both tables and by the connection-end cases.
const QString kErrorLine = QStringLiteral("-- Connection error, retrying each 30 secs. --");

// A sender's name is shown only on the first of a run of messages; join, left and own-message rows
// break the run, while the chat-joined line, the error line and typing notices do not. E.g. Tom
// "Hi", chat joined, Tom "Again" leaves "Again" without a name.
INSTANTIATE_TEST_SUITE_P(
    NameRule, Rows,
    ::testing::Values(
        RowsCase{"SameSenderTwiceShowsTheNameOnce",
                 {"message Tom Hi", "message Tom Still there?"},
                 {"Tom: Hi", "Still there?"},
                 false},
        RowsCase{"JoinLineBetweenShowsItAgain",
                 {"message Tom Hi", "event participantJoined Ann", "message Tom Again"},
                 {"Tom: Hi", "-- Ann joined the chat --", "Tom: Again"},
                 false},
        RowsCase{"LeftLineBetweenShowsItAgain",
                 {"message Tom Hi", "event participantLeft Ann", "message Tom Again"},
                 {"Tom: Hi", "-- Ann left the chat --", "Tom: Again"},
                 false},
        RowsCase{"ChatJoinedLineDoesNotCount",
                 {"message Tom Hi", "event chatJoined You", "message Tom Again"},
                 {"Tom: Hi", "-- Chat Joined --", "Again"},
                 true},
        RowsCase{"ConnectionErrorLineDoesNotCount",
                 {"message Tom Hi", "event ERROR ", "message Tom Again"},
                 {"Tom: Hi", kErrorLine, "Again"},
                 false},
        RowsCase{"TypingDoesNotCount",
                 {"message Tom Hi", "event typing Tom", "message Tom Again"},
                 {"Tom: Hi", "Again"},
                 false},
        RowsCase{"OwnMessageBetweenShowsItAgain",
                 {"join", "message Tom Hi", "send Hello", "send More", "message Tom Again"},
                 {"-- Tom joined the chat --", "-- Chat Joined --", "Tom: Hi", "Hello <", "More <", "Tom: Again"},
                 true},
        RowsCase{"AnotherSenderBetween",
                 {"message Tom Hi", "message Ann Hello", "message Tom Again"},
                 {"Tom: Hi", "Ann: Hello", "Tom: Again"},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Which event types add a row or change the input; types match case-sensitively, so "chatjoined"
// and "Typing" add nothing. The error row appears once until the next join, so two failures in a
// row add one line.
INSTANTIATE_TEST_SUITE_P(
    EventTable, Rows,
    ::testing::Values(
        RowsCase{"ChatJoinedEnablesTheInput", {"event chatJoined You"}, {"-- Chat Joined --"}, true},
        RowsCase{"ErrorLineOnceBeforeTheFirstJoin", {"error", "error"}, {kErrorLine}, false},
        RowsCase{"ErrorLineOnceAfterEachJoin",
                 {"error", "event chatJoined You", "error", "error", "event chatJoined You", "error"},
                 {kErrorLine, "-- Chat Joined --", kErrorLine, "-- Chat Joined --", kErrorLine},
                 false},
        RowsCase{"ErrorAfterJoinDisablesTheInput", {"event chatJoined You", "event ERROR "},
                 {"-- Chat Joined --", kErrorLine}, false},
        RowsCase{"ChatEndedWhileShownAddsTheLineAndDisables",
                 {"message Tom Hi", "event chatJoined You", "event chatEnded Tom"},
                 {"Tom: Hi", "-- Chat Joined --", "-- Technician 'Tom' has ended the chat --"},
                 false},
        RowsCase{"OtherTypesDoNothing",
                 {"event chatjoined You", "event Typing Tom", "event messageSent Tom", "event heartbeat "},
                 {},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Showing ---------------------------------------------------------------------------

TEST_F(Window, StaysHiddenUntilTheFirstMessage)
{
    // The title keeps its leading spaces.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("  Pravello Chat"));
    // Join and event lines alone never show the window.
    join();
    showEvent(*window, "participantJoined", "Ann");
    EXPECT_FALSE(window->isVisible());

    // A message from t1, the participant named Tom in kJoin, is the first message, so it shows the
    // window with every earlier row above it.
    deliver(*window, R"({"action":"messageSent","data":{"userUid":"u1","participantUid":"t1","message":"Hi"}})");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rowsOf(*window),
              (QStringList{"-- Tom joined the chat --", "-- Chat Joined --", "-- Ann joined the chat --", "Tom: Hi"}));
}

TEST_F(Window, ChatEndedWhileShownLeavesTheWindowOpen)
{
    showMessage(*window, "Tom", "Hi");
    deliver(*window, R"({"action":"chatEnded","data":{"userUid":"u1","participantUid":"t1"}})");
    // Gives any close or hide the window might do time to happen before checking it stayed
    // visible.
    spinFor(300);
    EXPECT_TRUE(window->isVisible());
    // The client closes the connection itself after chatEnded, with the normal close code 1000.
    ASSERT_TRUE(waitUntil([&] { return !server.closeCodes.isEmpty(); }));
    EXPECT_EQ(server.closeCodes, QList<int>{1000});
}

// ---- The keyboard ----------------------------------------------------------------------

// The technician's greeting in the history of the join: it shows the window, then the join
// enables the input.
const QString kJoinWithGreeting = QStringLiteral(
    R"({"action":"chatJoined","data":{"userUid":"u1","chatUid":"c1",)"
    R"("participants":[{"participantUid":"u1","name":"Jordan"},{"participantUid":"t1","name":"Tom"}],)"
    R"("messages":[{"origin":"TECHNICIAN","timestamp":"2026-12-17T09:00:00.000Z","participantUid":"t1",)"
    R"("message":"Hello, how can I help?"}]}})");

// Sends keys through the window, as a window system does, instead of straight into the input as
// type() does, so they test where the window's focus is.
class Keyboard : public Window {
protected:
    // Gives the window the keyboard, as a window manager does with a window that appears.
    static void activate(QWidget& widget)
    {
        widget.activateWindow();
        // Fails the calling test if the window system does not make the widget active in time.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    }

    // Keys typed into the window as the window system delivers them: to the window, which
    // hands them to the widget that has its focus.
    void typeIntoWindow(const QString& text)
    {
        // Each character becomes one key click on the window's native handle, which passes it to
        // the focused widget.
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }

    void pressReturnInWindow() { QTest::keyClick(window->windowHandle(), Qt::Key_Return); }

    // The "sendMessage" texts the server received with `text` as their message.
    int sent(const QString& text, int count = 1)
    {
        // The fixed prefix is escaped so its braces and quotes match literally; the closing quote
        // right after `text` makes sent("Hi") miss a message "Hi Tom", and ".*" takes the rest of
        // the frame.
        return receivedMatching(QRegularExpression::escape(R"({"action":"sendMessage","data":{"message":")" + text + '"')
                                    + ".*",
                                count);
    }
};

TEST_F(Keyboard, AnAnswerTypedIntoTheWindowAsItAppearsGoesOut)
{
    deliver(*window, kJoinWithGreeting);
    ASSERT_TRUE(window->isVisible());
    // The greeting showed the window; activating it gives it the keyboard before any key is typed.
    activate(*window);

    typeIntoWindow("Hi Tom");
    // The keys reached the input, so the join gave it the window's focus.
    EXPECT_EQ(inputOf(*window)->toPlainText(), QStringLiteral("Hi Tom"));
    pressReturnInWindow();
    EXPECT_EQ(sent("Hi Tom"), 1) << server.received.join('\n').toStdString();
    // Own messages are rendered with a trailing " <".
    EXPECT_EQ(rowsOf(*window).last(), QStringLiteral("Hi Tom <"));
}

TEST_F(Keyboard, AfterAReconnectTheKeysGoOnIntoTheDraft)
{
    deliver(*window, kJoinWithGreeting);
    activate(*window);
    typeIntoWindow("Still ");

    // A socket error disables the input but keeps its draft.
    failSocket(*window);
    ASSERT_FALSE(inputOf(*window)->isEnabled());
    // Keys typed while disabled are dropped, so the draft stays "Still ".
    typeIntoWindow("lost");
    // The new join enables the input again, and keys go on into the same draft.
    deliver(*window, kJoinWithGreeting);

    typeIntoWindow("here");
    pressReturnInWindow();
    EXPECT_EQ(sent("Still here"), 1) << server.received.join('\n').toStdString();
}

TEST_F(Keyboard, InAnInactiveWindowTheInputWaitsForTheKeys)
{
    // Showing a message shows the window before the join, so another window can take the
    // activation from it.
    showMessage(*window, "Tom", "Hello, how can I help?");
    QWidget elsewhere;
    elsewhere.show();
    activate(elsewhere);

    join();
    // The join makes the input the window's focus widget, but the input gets no keyboard focus
    // while the window is inactive.
    EXPECT_EQ(window->focusWidget(), inputOf(*window));
    EXPECT_FALSE(inputOf(*window)->hasFocus());

    activate(*window);
    // Activating the window passes the keyboard focus to the input it had chosen.
    EXPECT_TRUE(inputOf(*window)->hasFocus());
    typeIntoWindow("Hi");
    EXPECT_EQ(inputOf(*window)->toPlainText(), QStringLiteral("Hi"));
}

// ---- Typing ----------------------------------------------------------------------------

TEST_F(Window, TypingLineIsClearedByAMessage)
{
    showEvent(*window, "typing", "Tom");
    // readText strips the bidi isolate marks around the name.
    EXPECT_EQ(readText(*typingLabelOf(*window)), QStringLiteral("Tom is typing..."));
    showMessage(*window, "Tom", "Hi");
    // Cleared at once, not left for its timer.
    EXPECT_EQ(typingLabelOf(*window)->text(), QString());
}

TEST_F(Window, TypingLineIsInSmallGrayItalics)
{
    showMessage(*window, "Tom", "Hi");
    // The window is shown and exposed before the font and palette are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    showEvent(*window, "typing", "Tom");
    QLabel* line = typingLabelOf(*window);
    ASSERT_EQ(readText(*line), QStringLiteral("Tom is typing..."));
    EXPECT_TRUE(line->font().italic());
    // 12 pixels, scaled by the primary screen's factor.
    EXPECT_EQ(line->font().pixelSize(), qRound(12 * primaryScreenScale()));
    EXPECT_EQ(line->palette().color(line->foregroundRole()).name().toStdString(), "#808080");  // gray
}

TEST_F(Window, TypingLineClearsFourSecondsAfterTheFirstNoticeEvenWhenRenewed)
{
    // Written out, not taken from the window: a wrong constant there fails.
    constexpr int kShownMs = 4000;
    // Timers this long are coarse: they may fire up to 5 % early.
    constexpr int kEarliestClearMs = kShownMs * 95 / 100;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // Timers before and after the notice are diffed, so only the clear the notice started is
    // picked out.
    QList<RunningTimer> before = runningTimers(*window);
    showEvent(*window, "typing", "Tom");
    const QList<RunningTimer> clears = startedBetween(before, runningTimers(*window));
    ASSERT_EQ(clears.size(), 1);
    const RunningTimer first = clears.first();
    EXPECT_EQ(first.intervalMs, kShownMs);

    // Without the event loop, so that the first clear cannot come before the second notice.
    QThread::msleep(3000);
    // Time left on the first clear after 3 s of the 4 s, roughly 1000 ms.
    const int remaining = remainingMs(first);
    before = runningTimers(*window);
    showEvent(*window, "typing", "Ann");
    const QList<RunningTimer> renewed = startedBetween(before, runningTimers(*window));
    QLabel* line = typingLabelOf(*window);
    ASSERT_EQ(readText(*line), QStringLiteral("Ann is typing..."));
    // The second notice leaves the first clear running as it was, and queues its own.
    EXPECT_GE(remainingMs(first), 0);
    // Not more than it had before: the second notice did not restart the first clear.
    EXPECT_LE(remainingMs(first), remaining);
    ASSERT_EQ(renewed.size(), 1);
    EXPECT_EQ(renewed.first().intervalMs, kShownMs);

    // The first notice's clear fires once, and empties the line.
    ASSERT_TRUE(waitUntil([&] { return remainingMs(first) == -1; }));
    // With kEarliestClearMs = 4000 * 95 / 100 = 3800, the clear must come no sooner than 3750 ms
    // after the first notice.
    EXPECT_GE(sinceFirst.elapsed(), kEarliestClearMs - 50);
    // Ann's notice came 3 s later, yet the first notice's clear still empties the line.
    EXPECT_TRUE(line->text().isEmpty()) << readText(*line).toStdString();
}

TEST_F(Window, TypingNoticesGoOutAtMostOncePerDebounce)
{
    // Written out, not taken from the window: a wrong constant there fails.
    constexpr int kDebounceMs = 400;
    const QString notice = QRegularExpression::escape(kTypingNotice);
    join();
    type("a");
    // The window's own single-shot timer, started by the first key.
    QTimer* debounce = typingTimerOf(*window);
    ASSERT_TRUE(debounce->isActive());
    EXPECT_TRUE(debounce->isSingleShot());
    EXPECT_EQ(debounce->interval(), kDebounceMs);

    // A key typed while the timer runs does not restart it. Without the event loop in
    // between, the timer cannot have fired, however long the machine takes.
    QThread::msleep(kDebounceMs / 2);
    const int remaining = debounce->remainingTime();
    type("b");
    EXPECT_TRUE(debounce->isActive());
    // Not more than before the key: the second key did not restart the timer.
    EXPECT_LE(debounce->remainingTime(), remaining);
    // "a" and "b" together sent one notice.
    ASSERT_EQ(receivedMatching(notice), 1);

    // Steady typing for a second: one notice for each key that found the timer idle,
    // which is not every key.
    int started = 0;
    // Ten keys 100 ms apart with the event loop running; each key that finds the 400 ms timer
    // stopped sends a notice and starts it, so only some keys do, and a second of typing gives at
    // least two.
    for (int i = 0; i < 10; ++i) {
        started += debounce->isActive() ? 0 : 1;
        type("c");
        spinFor(100);
    }
    EXPECT_GE(started, 2);
    // One notice for "a" plus one per key that found the timer idle.
    EXPECT_EQ(receivedMatching(notice, 1 + started), 1 + started);
    // Past a full debounce with no key, then the count is read at once: no notice came when the
    // timer stopped.
    spinFor(kDebounceMs + 100);
    EXPECT_EQ(receivedMatching(notice, 99, 0), 1 + started);
}

TEST_F(Window, SendingSendsTheTrimmedTextShowsItAndSendsNoTypingNoticeAfter)
{
    join();
    type("  Hello there ");
    // The first key of the text sends one typing notice.
    ASSERT_EQ(receivedMatching(QRegularExpression::escape(kTypingNotice)), 1);
    pressReturn();
    // The clearing of the input starts the timer; its expiry sends nothing.
    QTimer* debounce = typingTimerOf(*window);
    EXPECT_TRUE(debounce->isActive());

    // The body is trimmed, carries the user's id u1, and has a UTC timestamp with six fractional
    // digits.
    const QString sent = QRegularExpression::escape(
                             R"({"action":"sendMessage","data":{"message":"Hello there","participantUid":"u1",)")
                         + R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z"}})";
    EXPECT_EQ(receivedMatching(sent), 1) << server.received.join('\n').toStdString();
    EXPECT_EQ(inputOf(*window)->toPlainText(), QString());
    EXPECT_EQ(rowsOf(*window).last(), QStringLiteral("Hello there <"));

    // Once the timer has stopped and a little more time has passed, the server holds only two
    // messages: the typing notice and the sent text.
    ASSERT_TRUE(waitUntil([&] { return !debounce->isActive(); }));
    spinFor(300);
    EXPECT_EQ(server.received.size(), 2);

    // Typing after the debounce has ended sends a new notice, the second in all.
    type("x");
    EXPECT_EQ(receivedMatching(QRegularExpression::escape(kTypingNotice), 2), 2);
}

TEST_F(Window, BlankTextIsNeitherSentNorShownNorCleared)
{
    join();
    type("   ");
    pressReturn();
    // Waits past the window's own debounce so anything sent late would have arrived.
    spinFor(ChatWindow::kTypingDebounceMs + 200);
    EXPECT_EQ(receivedMatching(R"(.*sendMessage.*)", 1, 0), 0);
    // The input keeps the blank draft instead of clearing it.
    EXPECT_EQ(inputOf(*window)->toPlainText(), QStringLiteral("   "));
    // Only the two rows kJoin adds.
    EXPECT_EQ(rowsOf(*window).size(), 2);  // the two join lines
}

TEST_F(Window, LocalTestWindowNamesTheUserInTypingNotices)
{
    // Built with a URL, a user name and a user id; open replaces the window made in SetUp.
    open(std::make_unique<ChatWindow>(server.url().toString(), QStringLiteral("Jordan"), QStringLiteral("u1")));
    join();
    type("a");
    // The notice carries the name given to the window.
    EXPECT_EQ(receivedMatching(
                  QRegularExpression::escape(R"({"action":"typing","data":{"name":"Jordan","participant":"u1"}})")),
              1);
}

// ---- Many messages ---------------------------------------------------------------------

enum class Arrival { AllAtOnce, HundredPerSecond, History };

// Gives the case names for gtest's test names and printing.
std::string nameOf(Arrival arrival)
{
    switch (arrival) {
    case Arrival::AllAtOnce: return "AllAtOnce";
    case Arrival::HundredPerSecond: return "HundredPerSecond";
    case Arrival::History: return "History";
    }
    // Reached only for a value outside the three listed.
    return {};
}

void PrintTo(Arrival arrival, std::ostream* os)
{
    *os << nameOf(arrival);
}

// Delivers 200 long messages in one of three ways, then checks every bubble's text label is tall
// enough for its wrapped text.
class ManyMessages : public Window, public ::testing::WithParamInterface<Arrival> {
protected:
    static constexpr int kCount = 200;

    // Wraps to two lines or more in every bubble.
    static QString text(int i)
    {
        // Long enough to wrap to two or more lines at the window's bubble width; the number at the
        // start tells the messages apart.
        return QStringLiteral("%1. I am looking at the print queue on your computer now, one moment please.").arg(i);
    }

    static QString messageSent(int i)
    {
        const QJsonObject data{{"userUid", "u1"}, {"participantUid", "t1"}, {"message", text(i)}};
        // toJson without a format gives indented, multi-line JSON, unlike the single-line
        // constants above.
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"action", "messageSent"}, {"data", data}}).toJson());
    }

    // One chatJoined frame whose history holds all 200 messages from t1, with Tom as the only
    // participant.
    static QString joinedWithHistory()
    {
        QJsonArray history;
        for (int i = 0; i < kCount; ++i)
            history.append(QJsonObject{{"origin", "TECHNICIAN"}, {"timestamp", "2024-05-01T09:12:30.000Z"},
                                       {"participantUid", "t1"}, {"message", text(i)}});
        const QJsonObject data{{"userUid", "u1"}, {"chatUid", "c1"},
                               {"participants", QJsonArray{QJsonObject{{"participantUid", "t1"}, {"name", "Tom"}}}},
                               {"messages", history}};
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"action", "chatJoined"}, {"data", data}}).toJson());
    }

    // Sends every message the way the case says, from the server on 127.0.0.1.
    void arrive()
    {
        if (GetParam() == Arrival::History) {
            server.send(joinedWithHistory());
            return;
        }
        // The join comes first so the window knows t1 as Tom before the messages arrive.
        server.send(kJoin);
        if (GetParam() == Arrival::AllAtOnce) {
            // Written in one go: the window reads many of them in one pass of its event loop.
            for (int i = 0; i < kCount; ++i)
                server.send(messageSent(i));
            return;
        }
        // Every 10 ms the next message goes out; after the 200th, about two seconds in, the timer
        // stops.
        QObject::connect(&pace, &QTimer::timeout, [this] {
            server.send(messageSent(sent++));
            if (sent == kCount)
                pace.stop();
        });
        pace.start(10);
    }

    // Counts every MessageBubble under the window.
    int bubbles() const { return window->findChildren<MessageBubble*>().size(); }

    // Waits while bubbles keep coming, up to a limit far above what a busy machine needs:
    // a window that stops showing them fails, a slow one does not.
    bool waitForEveryBubble()
    {
        constexpr int kStallMs = 20000;
        const QDeadlineTimer limit(90000);
        int shown = -1;
        // shown starts at -1 so the first pass runs; the loop ends when a wait of up to 20 s saw
        // no new bubble or 90 s have gone by in all.
        while (shown != bubbles() && !limit.hasExpired()) {
            shown = bubbles();
            // E.g. 150 shown, 20 s without a new one, then false; 150, then 200 a second later,
            // then true.
            if (shown == kCount)
                return true;
            waitUntil([&] { return bubbles() != shown || limit.hasExpired(); }, kStallMs);
        }
        return false;
    }

    QTimer pace;
    int sent = 0;
};

TEST_P(ManyMessages, EveryBubbleIsAsTallAsItsText)
{
    arrive();
    ASSERT_TRUE(waitForEveryBubble()) << bubbles() << " bubbles of " << kCount << ", " << sent << " sent";
    // The window must be on screen before the labels' sizes are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Lets layouts settle after the last bubble.
    spinFor(300);

    const QList<MessageBubble*> bubbles = window->findChildren<MessageBubble*>();
    for (int i = 0; i < bubbles.size(); ++i) {
        const QLabel* label = textLabelOf(*bubbles[i]);
        const QSize needs = textNeeds(*label);
        // Checks the text really needs more than one line, so a label one line tall would fail the
        // next check.
        ASSERT_GT(needs.height(), QFontMetrics(label->font()).lineSpacing()) << "bubble " << i << " is one line";
        // The label's content area must be at least as tall as the text wrapped at its own width.
        EXPECT_GE(label->contentsRect().height(), needs.height()) << "bubble " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Arrivals, ManyMessages,
                         ::testing::Values(Arrival::AllAtOnce, Arrival::HundredPerSecond, Arrival::History),
                         [](const auto& info) { return nameOf(info.param); });

// ---- Closing ---------------------------------------------------------------------------

TEST_F(Window, EveryCloseOpensItsOwnDialogAndCancelKeepsTheChat)
{
    showMessage(*window, "Tom", "Hi");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Each close asks for confirmation instead of closing, so two closes open two dialogs and the
    // window stays shown.
    window->close();
    window->close();
    EXPECT_TRUE(window->isVisible());
    QList<PopupWidget*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 2);

    for (PopupWidget* dialog : dialogs) {
        // Becomes null once the dialog object is deleted.
        QPointer<PopupWidget> watched(dialog);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Cancel"))
                QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] {
            // Delivers pending deleteLater deletions so the dialog can go and the pointer can turn
            // null.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }));
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_TRUE(openDialogs().isEmpty());
    spinFor(100);
    // After Cancel the window sent no endChat and did not close the connection.
    EXPECT_EQ(receivedMatching(R"(.*endChat.*)", 1, 0), 0);
    EXPECT_TRUE(server.closeCodes.isEmpty());
}

// ---- The server ends the connection: back 30 s later, or not at all --------------------

struct ConnectionEnd
{
    const char* name;
    // Makes the server end the connection in its own way.
    std::function<void(TestWebSocketServer&)> end;
    // Whether the client connects again after its reconnect interval.
    bool comesBack;
    QStringList rowsAdded;  // by the end itself
    // Whether the input is enabled once the end has been handled.
    bool inputEnabledAfter;
};

// A messageSent from t1 with the text as %1.
const QString kTechnicianMessage =
    QStringLiteral(R"({"action":"messageSent","data":{"userUid":"u1","participantUid":"t1","message":"%1"}})");

std::string lines(const QStringList& rows)
{
    return rows.join('\n').toStdString();
}

// A server close with the given code and reason.
std::function<void(TestWebSocketServer&)> closing(int code, const QString& reason)
{
    return [=](TestWebSocketServer& server) { server.close(code, reason); };
}

// Codes 1000 and 1008 and the chatEnded frame end for good; 1001, 1011, 1012 and an invalid UTF-8
// text frame count as lost connections, adding the error row, disabling the input and coming back.
// E.g. 1000 leaves the rows as they were and the input enabled.
const std::vector<ConnectionEnd> kConnectionEnds{
    {"Normal1000", closing(1000, "bye"), false, {}, true},
    {"GoingAway1001", closing(1001, "restart"), true, {kErrorLine}, false},
    {"PolicyViolated1008", closing(1008, "policy"), false, {}, true},
    {"InternalError1011", closing(1011, "internal error"), true, {kErrorLine}, false},
    {"ServiceRestart1012", closing(1012, "service restart"), true, {kErrorLine}, false},
    {"InvalidUtf8InATextFrame", [](TestWebSocketServer& server) { server.sendRaw(kInvalidUtf8TextFrame); }, true,
     {kErrorLine}, false},
    // The client closes the connection itself.
    {"ChatEnded",
     [](TestWebSocketServer& server) {
         server.send(QStringLiteral(R"({"action":"chatEnded","data":{"userUid":"u1","participantUid":"t1"}})"));
     },
     false, {"-- Technician 'Tom' has ended the chat --"}, false},
};

// One window and one server per end, all at once, so that the 30-second waits overlap.
TEST(WindowConnectionEnds, OnlyALostConnectionComesBackThirtySecondsLaterAndTheChatGoesOn)
{
    // `end` refers to an element of kConnectionEnds, which outlives the test; reconnectedAfterMs
    // stays -1 until a second connection is seen.
    struct Session
    {
        const ConnectionEnd& end;
        std::unique_ptr<TestWebSocketServer> server;
        std::unique_ptr<ChatWindow> window;
        qint64 reconnectedAfterMs;
    };
    std::vector<Session> sessions;
    for (const ConnectionEnd& end : kConnectionEnds) {
        auto server = std::make_unique<TestWebSocketServer>();
        // Each server sends kJoin on every connection, which is what gives each window its join,
        // and later the join after a reconnect.
        server->greeting = kJoin;
        auto window = std::make_unique<ChatWindow>(ChatStartParams{server->url().toString(), {}});
        sessions.push_back(Session{end, std::move(server), std::move(window), -1});
    }
    const auto all = [&](auto&& holds) {
        return std::all_of(sessions.begin(), sessions.end(), holds);
    };
    // Sessions whose end does not come back pass by default, so the check covers only the lost
    // connections.
    const auto returning = [&](auto&& holds) {
        return all([&](Session& s) { return !s.end.comesBack || holds(s); });
    };
    // A busy machine takes seconds to show each of them.
    constexpr int kAllWindowsMs = 6 * testing_support::kDefaultWaitMs;
    // Every window has joined through its server's greeting.
    ASSERT_TRUE(waitUntil([&] { return all([](Session& s) { return inputOf(*s.window)->isEnabled(); }); },
                          kAllWindowsMs));
    // A message shows each window and starts the rows compared below.
    for (Session& session : sessions)
        session.server->send(kTechnicianMessage.arg("Hello"));
    ASSERT_TRUE(waitUntil([&] { return all([](Session& s) { return s.window->isVisible(); }); }, kAllWindowsMs));
    const QStringList joined{"-- Tom joined the chat --", "-- Chat Joined --", "Tom: Hello"};

    // Started before any end, so reconnect times are measured from the ends.
    QElapsedTimer clock;
    clock.start();
    for (Session& session : sessions)
        session.end.end(*session.server);
    // Gives each window a second to handle its end before the rows are checked.
    spinFor(1000);
    const auto ended = [&](Session& s) {
        return rowsOf(*s.window) == joined + s.end.rowsAdded
               && inputOf(*s.window)->isEnabled() == s.end.inputEnabledAfter;
    };
    // The result is ignored; the EXPECTs below report which session differs.
    waitUntil([&] { return all(ended); });
    for (Session& session : sessions) {
        SCOPED_TRACE(session.end.name);
        EXPECT_EQ(lines(rowsOf(*session.window)), lines(joined + session.end.rowsAdded));
        EXPECT_EQ(inputOf(*session.window)->isEnabled(), session.end.inputEnabledAfter);
    }

    // Past the latest moment a coarse 30 s timer may fire, and until every lost connection
    // is back: a busy machine may start their timers late.
    const int watchMs = ChatWebSocketClient::kReconnectIntervalMs * 105 / 100 + 1500;
    waitUntil(
        [&] {
            for (Session& session : sessions)
                if (session.reconnectedAfterMs < 0 && session.server->connections == 2)
                    session.reconnectedAfterMs = clock.elapsed();
            // The wait also runs past watchMs, so a session that should stay closed has time to
            // reconnect wrongly and fail below.
            return clock.elapsed() > watchMs && returning([](Session& s) { return s.reconnectedAfterMs >= 0; });
        },
        watchMs + testing_support::kDefaultWaitMs);
    for (Session& session : sessions) {
        SCOPED_TRACE(session.end.name);
        // One connection for ends that stay closed, two for lost ones.
        EXPECT_EQ(session.server->connections, session.end.comesBack ? 2 : 1);
        if (session.end.comesBack) {
            // For a 30000 ms interval, no sooner than 30000 * 95 / 100 - 50 = 28450 ms after the
            // ends.
            EXPECT_GE(session.reconnectedAfterMs, ChatWebSocketClient::kReconnectIntervalMs * 95 / 100 - 50);
        }
    }

    // The new connection's "chatJoined" brings the chat back.
    ASSERT_TRUE(waitUntil([&] { return returning([](Session& s) { return inputOf(*s.window)->isEnabled(); }); }));
    for (Session& session : sessions)
        if (session.end.comesBack)
            session.server->send(kTechnicianMessage.arg("Back again"));
    // Each returning window shows the new message.
    ASSERT_TRUE(waitUntil([&] { return returning([](Session& s) { return rowsOf(*s.window).last() == "Back again"; }); }));
    for (Session& session : sessions) {
        if (!session.end.comesBack)
            continue;
        QTest::keyClicks(inputOf(*session.window), "Still here");
        QTest::keyClick(inputOf(*session.window), Qt::Key_Return);
    }
    // Matches the start of the frame only, so the rest may hold any id and timestamp.
    const QRegularExpression sent(QStringLiteral(R"(^\{"action":"sendMessage","data":\{"message":"Still here")"));
    EXPECT_TRUE(waitUntil([&] {
        return returning([&](Session& s) { return !s.server->received.filter(sent).isEmpty(); });
    }));
    for (Session& session : sessions) {
        SCOPED_TRACE(session.end.name);
        // The new join's line, then "Back again" with no name: the last message was also Tom's,
        // and neither the error line nor the chat-joined line breaks the run. The own message ends
        // the rows.
        const QStringList back{"-- Chat Joined --", "Back again", "Still here <"};
        EXPECT_EQ(lines(rowsOf(*session.window)),
                  lines(joined + session.end.rowsAdded + (session.end.comesBack ? back : QStringList())));
    }
}

}  // namespace
