// The chat window with a realistic conversation, at the harness's DPI: its fixed size,
// and a screenshot kept in the build tree (the path is printed) for people to look at.
#include "WindowTestSupport.h"

#include "chat/Utils.h"
#include "chat/Views/ChatWindow.h"
#include "chat/Views/MessageInputWidget.h"

#include "ClientWait.h"
#include "QtWait.h"
#include "TimeZone.h"
#include "TestWebSocketServer.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace window_test;
using testing_support::spinFor;

// The history's times are shown in local time: pin it.
const bool kUtc = [] {
    // The lambda runs during static initialisation, before any test builds a window; the bool
    // exists only so that it can run there.
    testing_support::setTimeZone("UTC");
    return true;
}();

// A chatJoined message: the user's uid matches one of the two participants, and the history mixes
// system, technician and user messages, so the screenshot shows each kind of row.
const QString kConversation = QStringLiteral(R"({"action":"chatJoined","data":{"userUid":"user-jordan",
  "chatUid":"chat-1001",
  "participants":[{"participantUid":"tech-alex","name":"Alex Morgan"},
                  {"participantUid":"user-jordan","name":"Jordan Lee"}],
  "messages":[
    {"origin":"SYSTEM","timestamp":"2024-05-01T09:12:00.000Z","participantUid":"","message":"Chat session started."},
    {"origin":"TECHNICIAN","timestamp":"2024-05-01T09:12:30.000Z","participantUid":"tech-alex",
     "message":"Hi Jordan, this is Alex from IT Support. I can see your ticket about the printer."},
    {"origin":"TECHNICIAN","timestamp":"2024-05-01T09:12:41.000Z","participantUid":"tech-alex",
     "message":"Is it the printer on the second floor?"},
    {"origin":"USER","timestamp":"2024-05-01T09:13:05.000Z","participantUid":"user-jordan",
     "message":"Yes, that one. It says it is offline since this morning."},
    {"origin":"TECHNICIAN","timestamp":"2024-05-01T09:14:10.000Z","participantUid":"tech-alex",
     "message":"Thanks. I am looking at the print queue on your computer now, one moment please."}]}})");

TEST(WindowScreenshot, RealisticConversation)
{
    TestWebSocketServer server;
    ChatWindow window(ChatStartParams{server.url().toString(), {}});
    ASSERT_TRUE(waitForClientConnected(window));
    // The window's size is given in logical units and scaled by the screen: at 144 DPI s is 1.5,
    // so the expected fixed size is 600 by 900.
    const double s = primaryScreenScale();
    EXPECT_EQ(window.minimumSize(), QSize(qRound(400 * s), qRound(600 * s)));
    // Equal minimum and maximum sizes keep the window at one fixed size.
    EXPECT_EQ(window.maximumSize(), window.minimumSize());

    deliver(window, kConversation);
    // Sam joins after the history, so the shot also shows a join line and a bubble from a
    // participant the history lacks.
    deliver(window, R"({"action":"participantJoined","data":{"userUid":"user-jordan",
                        "participantUid":"tech-sam","name":"Sam Carter"}})");
    deliver(window, R"({"action":"messageSent","data":{"userUid":"user-jordan","participantUid":"tech-sam",
                        "message":"Hello Jordan, I manage the printers. The queue had a stuck job, I removed it."}})");
    // The rows are laid out only once the window is shown, so the scroll range is checked after
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(inputOf(window), QStringLiteral("It works again, thank you both!"));
    // Return sends the typed text as the user's own message.
    QTest::keyClick(inputOf(window), Qt::Key_Return);
    spinFor(100);
    QScrollBar* bar = window.findChild<QScrollArea*>()->verticalScrollBar();
    // A maximum above zero shows that the conversation overflows the viewport, so the next check
    // means the list sits at its newest message.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Left unsent, so the shot shows a draft in the input.
    QTest::keyClicks(inputOf(window), QStringLiteral("Have a nice day"));
    // The notice last: the line it shows stays 4 s, however long the keys took.
    deliver(window, R"({"action":"typing","data":{"userUid":"user-jordan","participantUid":"tech-alex"}})");
    // 300 ms is well inside the 4 s that the typing line stays.
    spinFor(300);

    EXPECT_EQ(readText(*typingLabelOf(window)), QStringLiteral("Alex Morgan is typing..."));

    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), window.size());
    const QString directory = QStringLiteral(PRAVELLO_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(directory));
    // At s 1.5 the file is chat-window-144dpi.png, so runs at each DPI keep separate files.
    const QString path =
        QStringLiteral("%1/chat-window-%2dpi.png").arg(directory).arg(qRound(96 * s));
    ASSERT_TRUE(shot.save(path));
    // RecordProperty also puts the path into the test's report.
    std::cout << "Screenshot: " << path.toStdString() << std::endl;
    ::testing::Test::RecordProperty("screenshot", path.toStdString());
}

}  // namespace
