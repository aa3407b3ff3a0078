// The local chat server, driven through its standard input and output while a
// WebSocket client talks to it.
#include "ChatServerProcess.h"
#include "QtWait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using testing_support::waitUntil;

// The user uid the server puts in its messages; the participant list must contain it.
const QString kUserUid = QStringLiteral("user-jordan");

// Text that is not a JSON object gives an empty object, so field() then returns "" rather than
// failing.
QJsonObject parseObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A string value of an object, as UTF-8 (readable in gtest's messages).
std::string field(const QJsonValue& object, const char* key)
{
    // A missing key, a non-string value or a non-object gives "", which the checks below compare
    // against.
    return object[QLatin1String(key)].toString().toStdString();
}

// True when every value below the root, in objects and arrays, is a string.
bool onlyStrings(const QJsonValue& value)
{
    // An empty object or array counts as true, since all_of over nothing holds.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return onlyStrings(v); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return onlyStrings(v); });
    }
    return value.isString();
}

using ServerProcess = testing_support::ChatServerProcess;

// A WebSocket client that keeps every text message it receives, in arrival order, until a test
// takes it.
class Client
{
public:
    Client()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received << text; });
    }

    bool open(quint16 port, const QString& resource = QStringLiteral("/"))
    {
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port) + resource));
        // A refused connection ends in UnconnectedState, so either state ends the wait; any other
        // state after the wait also gives false.
        waitUntil([this] {
            return socket.state() == QAbstractSocket::ConnectedState
                   || socket.state() == QAbstractSocket::UnconnectedState;
        });
        return socket.state() == QAbstractSocket::ConnectedState;
    }

    // The next text message not yet taken; empty after the harness's wait.
    QString take()
    {
        waitUntil([this] { return !received.isEmpty(); });
        // Checked again because the wait can end with nothing received.
        return received.isEmpty() ? QString() : received.takeFirst();
    }

    QWebSocket socket;
    QStringList received;
};

class ChatServerTest : public ::testing::Test {};

TEST_F(ChatServerTest, GreetsEveryConnectionWithChatJoined)
{
    // "--history 6" sets how many messages the greeting carries, checked below.
    ServerProcess server({QStringLiteral("--history"), QStringLiteral("6")});
    ASSERT_NE(server.port(), 0);
    Client client;
    // The resource carries a query and an encoded blank, which the server must record unchanged.
    ASSERT_TRUE(client.open(server.port(), QStringLiteral("/chat/session-7?token=a%20b")));

    const QJsonObject connected = server.take(QStringLiteral("connected"));
    EXPECT_EQ(field(connected, "resource"), "/chat/session-7?token=a%20b");
    // The client sets no origin, so the record's origin is expected empty.
    EXPECT_EQ(field(connected, "origin"), "");

    const QJsonObject joined = parseObject(client.take());
    EXPECT_EQ(field(joined, "action"), "chatJoined");
    const QJsonObject data = joined.value(QStringLiteral("data")).toObject();
    EXPECT_TRUE(onlyStrings(data));
    EXPECT_EQ(field(data, "userUid"), "user-jordan");
    // The chat uid is not fixed, only required to be present.
    EXPECT_NE(field(data, "chatUid"), "");

    const QJsonArray participants = data.value(QStringLiteral("participants")).toArray();
    // Two participants: the user and one other, each with a name.
    ASSERT_EQ(participants.size(), 2);
    QStringList uids;
    for (const QJsonValue& participant : participants) {
        uids << participant[QStringLiteral("participantUid")].toString();
        EXPECT_NE(field(participant, "name"), "");
    }
    EXPECT_TRUE(uids.contains(kUserUid));
    // removeDuplicates returns how many it removed, so 0 means the two uids differ.
    EXPECT_EQ(uids.removeDuplicates(), 0);

    // Six entries: the canned conversation and its start again, oldest first.
    const QJsonArray history = data.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(history.size(), 6);
    EXPECT_EQ(field(history[0], "origin"), "SYSTEM");
    QDateTime previous;
    for (const QJsonValue& message : history) {
        for (const char* key : {"origin", "participantUid", "message"})
            EXPECT_TRUE(message[QLatin1String(key)].isString()) << key;
        const QString timestamp = message[QStringLiteral("timestamp")].toString();
        // The length check is added to the parse because ISODateWithMs would also accept an offset
        // such as "+02:00" in place of "Z".
        EXPECT_EQ(timestamp.size(), 24) << timestamp.toStdString();  // yyyy-MM-ddTHH:mm:ss.zzzZ
        const QDateTime time = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
        EXPECT_TRUE(time.isValid()) << timestamp.toStdString();
        // Strictly increasing: two entries with the same time fail.
        EXPECT_TRUE(!previous.isValid() || previous < time);
        previous = time;
    }

    // "history 0" produces no reply; it only changes the count used by the next greeting, which
    // the chatJoined command then broadcasts with an empty message list.
    server.command(QStringLiteral("history 0"));
    server.command(QStringLiteral("chatJoined"));
    const QJsonObject again = parseObject(client.take());
    EXPECT_EQ(field(again, "action"), "chatJoined");
    EXPECT_TRUE(again[QStringLiteral("data")][QStringLiteral("messages")].toArray().isEmpty());
}

// One stdin command and the exact text the client must receive; name labels the case.
struct CommandCase
{
    const char* name;
    const char* command;
    const char* sent;
};

// Makes gtest print the case's name instead of the struct's raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServerCommand : public ChatServerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ServerCommand, SendsExactlyThisText)
{
    // Without the greeting, the client's first message is the command's text.
    ServerProcess server({QStringLiteral("--no-join")});
    Client client;
    ASSERT_TRUE(client.open(server.port()));
    // Waiting for the connection record keeps the command from running while the server has no
    // connection, when broadcast would only record an error.
    server.take(QStringLiteral("connected"));

    server.command(QString::fromUtf8(GetParam().command));
    EXPECT_EQ(client.take().toStdString(), GetParam().sent);
    // The server's "sent" record must hold the same text, byte for byte.
    EXPECT_EQ(field(server.take(QStringLiteral("sent")), "text"), GetParam().sent);
}

// The cases show the defaults: a command without a uid names "tech-alex", and the double blank in
// Message and the trailing blank in RawText must pass through untouched.
INSTANTIATE_TEST_SUITE_P(
    Commands, ServerCommand,
    ::testing::Values(
        CommandCase{"Message", "message Is the  printer on?",
                    R"({"action":"messageSent","data":{"message":"Is the  printer on?","participantUid":"tech-alex","userUid":"user-jordan"}})"},
        CommandCase{"Typing", "typing", R"({"action":"typing","data":{"participantUid":"tech-alex","userUid":"user-jordan"}})"},
        CommandCase{"TypingOfAnother", "typing tech-sam",
                    R"({"action":"typing","data":{"participantUid":"tech-sam","userUid":"user-jordan"}})"},
        CommandCase{"ParticipantJoined", "participantJoined tech-sam Sam Rivera",
                    R"({"action":"participantJoined","data":{"name":"Sam Rivera","participantUid":"tech-sam","userUid":"user-jordan"}})"},
        CommandCase{"ParticipantLeft", "participantLeft",
                    R"({"action":"participantLeft","data":{"participantUid":"tech-alex","userUid":"user-jordan"}})"},
        CommandCase{"ChatEnded", "chatEnded", R"({"action":"chatEnded","data":{"participantUid":"tech-alex","userUid":"user-jordan"}})"},
        CommandCase{"RawText", "send [1, \"not an object\"] ", "[1, \"not an object\"] "}),
    [](const auto& info) { return std::string(info.param.name); });

// closeClient ends the client's side one way; initiator, code and reason are the strings the
// "closed" record must then hold.
struct CloseCase
{
    const char* name;
    // A function because the cases differ in how the socket ends: a close frame with a code, or an
    // abort.
    std::function<void(QWebSocket&)> closeClient;
    const char* initiator;
    const char* code;
    const char* reason;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClientClose : public ChatServerTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClientClose, IsRecordedWithTheClientsCode)
{
    ServerProcess server({});
    Client client;
    ASSERT_TRUE(client.open(server.port()));
    // The greeting is taken so that the connection is known to be set up before the client sends.
    client.take();  // chatJoined

    // What the client sends is recorded byte for byte.
    const QString text = QStringLiteral(
        R"({"action":"sendMessage","data":{"message":"Grüße, \"quoted\" \\ and\nnew line ✓","participantUid":"user-jordan","timestamp":"2024-05-01T13:04:05.000123Z"}})");
    client.socket.sendTextMessage(text);
    const QJsonObject received = server.take(QStringLiteral("received"));
    EXPECT_EQ(field(received, "text"), text.toStdString());
    // Connection ids start at 1 in each server process.
    EXPECT_EQ(field(received, "connection"), "1");

    // Normal and OtherCodeAndReason send a close frame with a code; Dropped sends none, so code
    // and reason must be empty.
    GetParam().closeClient(client.socket);
    const QJsonObject closed = server.take(QStringLiteral("closed"));
    EXPECT_EQ(field(closed, "initiator"), GetParam().initiator);
    EXPECT_EQ(field(closed, "code"), GetParam().code);
    EXPECT_EQ(field(closed, "reason"), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, ClientClose,
    ::testing::Values(
        CloseCase{"Normal", [](QWebSocket& s) { s.close(QWebSocketProtocol::CloseCodeNormal); }, "client", "1000", ""},
        CloseCase{"OtherCodeAndReason",
                  [](QWebSocket& s) { s.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye")); },
                  "client", "1001", "bye"},
        // No close frame at all: no code, rather than Qt's default of 1000.
        CloseCase{"Dropped", [](QWebSocket& s) { s.abort(); }, "none", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChatServerTest, CloseCommandClosesWithItsCode)
{
    ServerProcess server({QStringLiteral("--no-join")});
    Client client;
    ASSERT_TRUE(client.open(server.port()));
    // The argument splits at its first blank: code 1008, reason "session over".
    server.command(QStringLiteral("close 1008 session over"));
    // closeCode and closeReason are read only once the client is fully disconnected.
    ASSERT_TRUE(waitUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(static_cast<int>(client.socket.closeCode()), 1008);
    EXPECT_EQ(client.socket.closeReason().toStdString(), "session over");
    const QJsonObject closed = server.take(QStringLiteral("closed"));
    EXPECT_EQ(field(closed, "initiator"), "server");
    EXPECT_EQ(field(closed, "code"), "1008");
}

TEST_F(ChatServerTest, StopsAndResumesListeningOnTheSamePort)
{
    ServerProcess server({});
    server.command(QStringLiteral("stop-listening"));
    // Waiting for this record makes sure the port is closed before the next connection attempt.
    server.take(QStringLiteral("not-listening"));
    Client refused;
    // Nothing listens on the port, so the connection is refused and open() returns false.
    EXPECT_FALSE(refused.open(server.port()));

    server.command(QStringLiteral("listen"));
    // The server listens again on its first port, so the reported port equals port().
    EXPECT_EQ(field(server.take(QStringLiteral("listening")), "port"), std::to_string(server.port()));
    Client accepted;
    EXPECT_TRUE(accepted.open(server.port()));
    // Still 1: the refused attempt never reached the server, so it got no id.
    EXPECT_EQ(field(server.take(QStringLiteral("connected")), "connection"), "1");
}

TEST_F(ChatServerTest, EchoReturnsTheUsersMessage)
{
    // Echo answers a sendMessage with messageSent using the client's uid and text; the timestamp
    // is not returned.
    ServerProcess server({QStringLiteral("--no-join"), QStringLiteral("--echo")});
    Client client;
    ASSERT_TRUE(client.open(server.port()));
    client.socket.sendTextMessage(QStringLiteral(
        R"({"action":"sendMessage","data":{"message":"hello","participantUid":"user-jordan","timestamp":"2024-05-01T13:04:05.000123Z"}})"));
    EXPECT_EQ(client.take().toStdString(),
              R"({"action":"messageSent","data":{"message":"hello","participantUid":"user-jordan","userUid":"user-jordan"}})");
}

TEST_F(ChatServerTest, DemoTechnicianTypesThenAnswersAfterTheDelay)
{
    constexpr int kDelayMs = 300;
    ServerProcess server({QStringLiteral("--demo"), QStringLiteral("--reply-delay"), QString::number(kDelayMs)});
    Client client;
    ASSERT_TRUE(client.open(server.port()));
    client.take();  // chatJoined

    // A heartbeat or a typing notice gets no answer; a message does.
    client.socket.sendTextMessage(QStringLiteral(R"({"action":"heartbeat"})"));
    // Started after the heartbeat, just before the message that the delay applies to.
    QElapsedTimer sinceSent;
    sinceSent.start();
    client.socket.sendTextMessage(QStringLiteral(
        R"({"action":"sendMessage","data":{"message":"My printer is offline.","participantUid":"user-jordan","timestamp":"2024-05-01T13:04:05.000123Z"}})"));
    const QJsonObject typing = parseObject(client.take());
    EXPECT_EQ(field(typing, "action"), "typing");
    // The typing notice comes at once, ahead of the delayed reply.
    EXPECT_EQ(field(typing[QLatin1String("data")], "participantUid"), "tech-alex");

    const QJsonObject reply = parseObject(client.take());
    // Timed from the sending, as both answers may be read at once: the server's timer
    // starts when the message is in, and a coarse timer may fire 5 % early.
    EXPECT_GE(sinceSent.elapsed(), kDelayMs * 95 / 100);
    EXPECT_EQ(field(reply, "action"), "messageSent");
    EXPECT_EQ(field(reply[QLatin1String("data")], "participantUid"), "tech-alex");
    EXPECT_NE(field(reply[QLatin1String("data")], "message"), "");
    EXPECT_TRUE(onlyStrings(reply));
}

TEST_F(ChatServerTest, EndOfInputQuitsUnlessDemo)
{
    ServerProcess scripted({});
    // A server without --demo exits with code 0 once its standard input ends.
    EXPECT_EQ(scripted.finishInput(), 0);

    ServerProcess demo({QStringLiteral("--demo")});
    // A demo server keeps running with its input closed, so a new connection is still greeted.
    demo.closeInput();
    Client client;
    ASSERT_TRUE(client.open(demo.port()));
    EXPECT_EQ(parseObject(client.take()).value(QStringLiteral("action")).toString(), QStringLiteral("chatJoined"));
}

}  // namespace
