// ChatViewModel: the incoming protocol handler and the exact bytes it sends.
#include "chat/Viewmodels/ChatViewModel.h"

#include "chat/Utils.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include "ClientWait.h"
#include "QtWait.h"
#include "TimeZone.h"
#include "TestWebSocketServer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <time.h>

#include <vector>

namespace {

// The nanoseconds of each sleep that a thread asks for while it watches them: what was
// asked, however long a busy machine makes it last.
thread_local std::vector<long long>* watchedSleeps = nullptr;

}  // namespace

// Takes the place of the C library's, which it calls, for the toolkit's sleeps too.
extern "C" int nanosleep(const timespec* request, timespec* remaining)
{
    // Records only on a thread that has set watchedSleeps; the value is tv_sec·10^9 + tv_nsec,
    // e.g. {1, 0} gives 1,000,000,000.
    if (watchedSleeps)
        watchedSleeps->push_back(request->tv_sec * 1'000'000'000LL + request->tv_nsec);
    // RTLD_NEXT finds the nanosleep that comes after this one in lookup order, the C library's; it
    // is looked up once, on the first call.
    static const auto next = reinterpret_cast<int (*)(const timespec*, timespec*)>(dlsym(RTLD_NEXT, "nanosleep"));
    return next(request, remaining);
}

namespace {

using testing_support::waitUntil;

// History times are shown in local time: pin it.
const bool kUtc = [] {
    // Runs during static initialisation, before any test, so history timestamps format in UTC.
    testing_support::setTimeZone("UTC");
    return true;
}();

// A marker in a list of texts that makes deliver raise a socket error instead of handing over
// text.
const QString kErrorToken = QStringLiteral("!socket-error");
const QString kNow = QStringLiteral("{now}");

// What the view model emitted, one line per record, in order.
class Recorder
{
public:
    // Each event must carry the current display time; messages stamped now are written as {now},
    // so expectations do not depend on the clock, while history keeps its formatted time.
    explicit Recorder(ChatViewModel& viewModel)
    {
        QObject::connect(&viewModel, &ChatViewModel::eventAdded, [this](const ChatEvent& event) {
            EXPECT_EQ(event.time, currentDisplayTime());
            lines << QStringLiteral("event %1 '%2'").arg(event.type, event.name);
        });
        QObject::connect(&viewModel, &ChatViewModel::messageAdded, [this](const ChatMessage& message) {
            const QString time = message.timestamp == currentDisplayTime() ? kNow : message.timestamp;
            lines << QStringLiteral("message '%1': '%2' @%3 %4")
                         .arg(message.sender, message.text, time, message.isMine ? "mine" : "theirs");
        });
    }

    QStringList lines;
};

ChatWebSocketClient* clientOf(ChatViewModel& viewModel)
{
    // The view model owns its client as a child object, and the first one found is used.
    return viewModel.findChild<ChatWebSocketClient*>();
}

// Feeds one incoming text, or a socket error for kErrorToken.
void deliver(ChatViewModel& viewModel, const QString& text)
{
    // Emitting the client's signals directly drives the view model without any socket.
    if (text == kErrorToken)
        emit clientOf(viewModel)->errorOccurredSignal(QStringLiteral("Connection refused"));
    else
        emit clientOf(viewModel)->messageReceivedSignal(text);
}

// The history holds a SYSTEM entry, the user's own message, one from Tom and one from the unknown
// uid "ghost".
const QString kJoin = QStringLiteral(R"({"action":"chatJoined","data":{"userUid":"u1","chatUid":"c1",
  "participants":[{"participantUid":"u1","name":"Alice"},{"participantUid":"t1","name":"Tom"}],
  "messages":[
    {"origin":"SYSTEM","timestamp":"2024-05-01T13:00:00.000Z","participantUid":"","message":"Chat started"},
    {"origin":"USER","timestamp":"2024-05-01T13:04:05.000Z","participantUid":"u1","message":"Hello"},
    {"origin":"TECHNICIAN","timestamp":"2024-05-01T13:05:00.123Z","participantUid":"t1","message":"Hi"},
    {"origin":"TECHNICIAN","timestamp":"2024-05-01T13:06:00.000Z","participantUid":"ghost","message":"Old"}]}})");

// Tom's join event, then the three history messages that are not SYSTEM, in order, with UTC times,
// and chatJoined last as 'You'; u1 is the user and is not announced, and "ghost" shows as 'Unknown
// User'.
const QStringList kJoinRecords{
    "event participantJoined 'Tom'",
    "message 'Alice': 'Hello' @01:04 PM mine",
    "message 'Tom': 'Hi' @01:05 PM theirs",
    "message 'Unknown User': 'Old' @01:06 PM theirs",
    "event chatJoined 'You'",
};

QString incoming(const QString& action, const QString& data)
{
    // e.g. incoming("typing", "{}") gives {"action":"typing","data":{}}.
    return QStringLiteral(R"({"action":"%1","data":%2})").arg(action, data);
}

struct IncomingCase
{
    const char* name;
    QStringList texts;
    QStringList expected;
};

void PrintTo(const IncomingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Incoming : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(Incoming, EmitsRecordsInOrder)
{
    // A new view model for each case, so state such as history already shown never carries over.
    ChatViewModel viewModel;
    Recorder recorder(viewModel);
    for (const QString& text : GetParam().texts)
        deliver(viewModel, text);
    EXPECT_EQ(recorder.lines.join('\n').toStdString(), GetParam().expected.join('\n').toStdString());
}

// A second join shows no history; after a socket error the history comes back without Tom's join
// (mid(1)). Live messages are 'theirs' even from u1, and an unknown uid shows as itself. A join
// for the known t1 emits nothing and keeps 'Tom' for the leave; after leaving, t1 shows as its raw
// uid. Values that are not strings read as empty, and texts that are not objects, are malformed,
// lack an action or have a wrongly cased action emit nothing.
INSTANTIATE_TEST_SUITE_P(
    Protocol, Incoming,
    ::testing::Values(
        IncomingCase{"JoinWithHistory", {kJoin}, kJoinRecords},
        IncomingCase{"SecondJoinShowsNoHistory", {kJoin, kJoin}, kJoinRecords + QStringList{"event chatJoined 'You'"}},
        IncomingCase{"HistoryAgainAfterSocketError",
                     {kJoin, kErrorToken, kJoin},
                     kJoinRecords + QStringList{"event ERROR ''"} + kJoinRecords.mid(1)},
        IncomingCase{"LiveMessages",
                     {kJoin, incoming("messageSent", R"({"userUid":"u1","participantUid":"t1","message":"Ready?"})"),
                      incoming("messageSent", R"({"userUid":"u1","participantUid":"u1","message":"Mine?"})"),
                      incoming("messageSent", R"({"userUid":"u1","participantUid":"x9","message":"Who?"})")},
                     kJoinRecords + QStringList{"message 'Tom': 'Ready?' @{now} theirs",
                                                "message 'Alice': 'Mine?' @{now} theirs",
                                                "message 'x9': 'Who?' @{now} theirs"}},
        IncomingCase{"ParticipantsComeAndGo",
                     {kJoin, incoming("participantJoined", R"({"participantUid":"t1","name":"Thomas"})"),
                      incoming("participantJoined", R"({"participantUid":"t2","name":"Tina"})"),
                      incoming("participantLeft", R"({"participantUid":"t1"})"),
                      incoming("participantLeft", R"({"participantUid":"x9"})"),
                      incoming("messageSent", R"({"participantUid":"t1","message":"Back"})")},
                     kJoinRecords + QStringList{"event participantJoined 'Tina'", "event participantLeft 'Tom'",
                                                "event participantLeft 'x9'", "message 't1': 'Back' @{now} theirs"}},
        IncomingCase{"OwnIdJoiningIsAnnounced",
                     {incoming("participantJoined", R"({"userUid":"u1","participantUid":"u1","name":"Alice"})")},
                     {"event participantJoined 'Alice'"}},
        IncomingCase{"TypingAndEnd",
                     {kJoin, incoming("typing", R"({"participantUid":"t1"})"),
                      incoming("chatEnded", R"({"participantUid":"t1"})")},
                     kJoinRecords + QStringList{"event typing 'Tom'", "event chatEnded 'Tom'"}},
        IncomingCase{"TypingWithoutData", {R"({"action":"typing"})"}, {"event typing ''"}},
        IncomingCase{"NonStringValuesReadAsEmpty",
                     {incoming("messageSent", R"({"participantUid":5,"message":["x"]})")},
                     {"message '': '' @{now} theirs"}},
        IncomingCase{"IgnoredTexts",
                     {"[1,2]", "not json", "", "\"text\"", R"({"action":"unknown","data":{"userUid":"u1"}})",
                      R"({"action":"ChatJoined","data":{}})", R"({"data":{"participantUid":"t1"}})"},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Against a real server: what goes out on the wire.
class Outgoing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test begins only after the client reports a connection and the server has made it
        // current.
        viewModel.connectToServer(server.url());
        ASSERT_TRUE(waitForClientConnected(viewModel));
        ASSERT_TRUE(waitUntil([&] { return server.current != nullptr; }));
    }

    // Sends from the server and waits until the view model has handled it.
    void serverSends(const QString& text)
    {
        // Counting the records first lets the wait below end once the view model has handled this
        // text.
        const int before = recorder.lines.size();
        server.send(text);
        waitUntil([&] { return recorder.lines.size() > before; });
    }

    QString nextReceived()
    {
        // Takes the server's received texts in order, one for each call; a missing text fails the
        // test and yields an empty string.
        const int index = taken++;
        EXPECT_TRUE(waitUntil([&] { return server.received.size() > index; })) << "nothing received";
        return index < server.received.size() ? server.received.at(index) : QString();
    }

    // Members are built in declaration order: the server first, so its URL is ready, and the
    // recorder after the view model it connects to.
    TestWebSocketServer server;
    ChatViewModel viewModel;
    Recorder recorder{viewModel};
    int taken = 0;
};

TEST_F(Outgoing, SendMessageCarriesTheUserIdAndTimestamp)
{
    // The incoming userUid, here "u-1", becomes the participantUid of the user's own messages; the
    // quotes are escaped and non-ASCII text is kept as it is.
    serverSends(incoming("participantJoined", R"({"userUid":"u-1","participantUid":"t1","name":"Tom"})"));
    viewModel.sendChatMessage({"You", "Hi \"there\" / ünï", "2024-05-01T13:04:05.000123Z", true});
    EXPECT_EQ(nextReceived(),
              R"({"action":"sendMessage","data":{"message":"Hi \"there\" / ünï","participantUid":"u-1",)"
              R"("timestamp":"2024-05-01T13:04:05.000123Z"}})");
    // The sent message is also kept locally.
    EXPECT_EQ(viewModel.messages().size(), 1);
}

TEST_F(Outgoing, EmptyTextIsNeitherSentNorKept)
{
    // An empty text sends nothing, so the first thing the server gets is the typing notice, with
    // an empty name and participant since no userUid has arrived.
    viewModel.sendChatMessage({"You", "", "2024-05-01T13:04:05.000123Z", true});
    viewModel.onSendTypingEvent();
    EXPECT_EQ(nextReceived(), R"({"action":"typing","data":{"name":"","participant":""}})");
    EXPECT_TRUE(viewModel.messages().isEmpty());
}

TEST_F(Outgoing, TypingNoticeFollowsTheLatestUserId)
{
    serverSends(incoming("typing", R"({"userUid":"u-1","participantUid":"t1"})"));
    viewModel.onSendTypingEvent();
    EXPECT_EQ(nextReceived(), R"({"action":"typing","data":{"name":"","participant":"u-1"}})");

    viewModel.localName = QStringLiteral("Dana");
    // The name set just before now appears in the notice, while the participant is empty again.
    serverSends(R"({"action":"typing"})");  // no "data": the user id is cleared
    viewModel.onSendTypingEvent();
    EXPECT_EQ(nextReceived(), R"({"action":"typing","data":{"name":"Dana","participant":""}})");
}

TEST_F(Outgoing, ChatEndedClosesTheConnection)
{
    serverSends(incoming("chatEnded", R"({"participantUid":"t1"})"));
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
    // 1000 is the normal WebSocket close code.
    EXPECT_EQ(server.closeCodes.at(0), 1000);
    EXPECT_EQ(recorder.lines, QStringList{"event chatEnded 't1'"});
}

TEST_F(Outgoing, QuitSendsEndChatClosesAndQuitsAfterAPause)
{
    QElapsedTimer elapsed;
    std::vector<long long> sleeps;
    // Runs inside the event loop started below, so that the quit request can end it; sleeps are
    // recorded only around this call.
    QTimer::singleShot(0, &viewModel, [&] {
        elapsed.start();
        watchedSleeps = &sleeps;
        viewModel.onQuitRequested();
        watchedSleeps = nullptr;
    });
    // If no quit comes, exit code 99 ends the loop and fails the check below.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // bounds the test
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // At least a second passes between the quit request and the loop ending.
    EXPECT_GE(elapsed.elapsed(), 1000);
    // The pause is one sleep of a second.
    EXPECT_EQ(sleeps, std::vector<long long>{1'000'000'000LL});

    // Only now, after the loop, are the endChat text and the close read from the server.
    EXPECT_EQ(nextReceived(), R"({"action":"endChat"})");
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
    EXPECT_EQ(server.closeCodes.at(0), 1000);
}

TEST(ViewModelOffline, SendWithoutConnectionIsAnErrorButKept)
{
    ChatViewModel viewModel;
    Recorder recorder(viewModel);
    viewModel.sendChatMessage({"You", "lost", "2024-05-01T13:04:05.000123Z", true});
    // Without a connection the send emits an ERROR event with an empty name, yet the message is
    // still added to messages().
    EXPECT_EQ(recorder.lines, QStringList{"event ERROR ''"});
    EXPECT_EQ(viewModel.messages().size(), 1);
}

}  // namespace
