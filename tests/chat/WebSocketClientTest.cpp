// ChatWebSocketClient against a real WebSocket server on 127.0.0.1.
#include "chat/WebSocket/ChatWebSocketClient.h"
#include "tests/logging/LogTestSupport.h"

#include "ProcessRunner.h"
#include "QtWait.h"
#include "TestWebSocketServer.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using testing_support::spinFor;
using testing_support::waitUntil;

const QString kHeartbeat = QStringLiteral("{\"action\":\"heartbeat\"}");
constexpr int kPastOneInterval = ChatWebSocketClient::kReconnectIntervalMs + 5000;

QList<QTimer*> timersOf(const ChatWebSocketClient& client)
{
    return client.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class WebSocketClient : public logging_test::LoggerTest {
protected:
    void connectClient()
    {
        client.connectToServer(server.url());
        ASSERT_TRUE(waitUntil([&] { return connected.count() == 1 && server.current; }));
    }

    TestWebSocketServer server;
    ChatWebSocketClient client;
    QSignalSpy connected{&client, &ChatWebSocketClient::connectedSignal};
    QSignalSpy errors{&client, &ChatWebSocketClient::errorOccurredSignal};
    QSignalSpy messages{&client, &ChatWebSocketClient::messageReceivedSignal};
};

TEST_F(WebSocketClient, MessagesPassBothWaysUnchanged)
{
    connectClient();
    const QString incoming = QStringLiteral("{\"action\":\"messageSent\",\"data\":{\"message\":\"Grüße {}\"}}");
    server.send(incoming);
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(messages.at(0).at(0).toString(), incoming);

    client.sendJson(QJsonDocument(QJsonObject{{"zeta", "1"}, {"alpha", "Grüße"}}));
    ASSERT_TRUE(waitUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received.at(0), QStringLiteral("{\"alpha\":\"Grüße\",\"zeta\":\"1\"}"));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(WebSocketClient, SendWhileConnectingSendsNothing)
{
    client.connectToServer(server.url());
    client.sendJson(QJsonDocument(QJsonObject{{"action", "lost"}}));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("You are not connected."));

    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }));
    client.sendJson(QJsonDocument(QJsonObject{{"action", "marker"}}));
    ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }));
    EXPECT_EQ(server.received, QStringList{"{\"action\":\"marker\"}"});
    EXPECT_EQ(timersOf(client).size(), 1) << "only the heartbeat: no reconnection for a failed send";
}

TEST_F(WebSocketClient, SecondConnectWhileConnectingIsRefused)
{
    client.connectToServer(server.url());
    client.connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }));
    spinFor(200);
    EXPECT_EQ(server.connections, 1);
}

TEST_F(WebSocketClient, DisconnectClosesWithNormalCode)
{
    connectClient();
    client.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
    EXPECT_EQ(server.closeCodes.at(0), 1000);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(WebSocketClient, NormalServerCloseIsNotActedOn)
{
    connectClient();
    server.close(QWebSocketProtocol::CloseCodeNormal);
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
    spinFor(300);
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(timersOf(client).size(), 1) << "no reconnect timer";
    EXPECT_EQ(timersOf(client).at(0)->interval(), ChatWebSocketClient::kHeartbeatIntervalMs);
}

// ---- How the server ends the connection ----------------------------------------------

struct ServerEnd
{
    const char* name;
    std::function<void(TestWebSocketServer&)> end;
    // The code and text of the error line (a regular expression); null when nothing is done.
    const char* logged;
};

void PrintTo(const ServerEnd& c, std::ostream* os)
{
    *os << c.name;
}

std::function<void(TestWebSocketServer&)> closing(int code, const char* reason)
{
    return [=](TestWebSocketServer& server) { server.close(code, QString::fromUtf8(reason)); };
}

std::function<void(TestWebSocketServer&)> sendingRaw(const QByteArray& frame)
{
    return [=](TestWebSocketServer& server) { server.sendRaw(frame); };
}

class ServerEnds : public WebSocketClient, public ::testing::WithParamInterface<ServerEnd> {};

TEST_P(ServerEnds, AsALostConnectionOnlyWhenTheCloseAsksToComeBack)
{
    init();
    connectClient();
    GetParam().end(server);
    const bool lost = GetParam().logged != nullptr;
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1 && errors.count() == (lost ? 1 : 0); }));
    spinFor(200);

    EXPECT_EQ(errors.count(), lost ? 1 : 0);
    EXPECT_EQ(timersOf(client).size(), lost ? 2 : 1) << "the heartbeat, and the reconnect timer when lost";
    const std::vector<std::string> lines = logging_test::severityAndText(loggedLines());
    if (lost) {
        const std::string line = std::string(R"(E Error connecting to websocket \[Error Code ()") + GetParam().logged + R"()\])";
        EXPECT_THAT(lines, ::testing::ElementsAre(::testing::MatchesRegex(line)));
    } else {
        EXPECT_THAT(lines, ::testing::IsEmpty());
    }
}

// The toolkit takes 1012 and 1013 for invalid codes and closes with its own 1002.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEnds,
    ::testing::Values(
        ServerEnd{"GoingAway1001", closing(1001, "restart"), "1001: restart"},
        ServerEnd{"InternalError1011", closing(1011, "internal error"), "1011: internal error"},
        ServerEnd{"ServiceRestart1012", closing(1012, "service restart"), "1012: service restart|1002: .+"},
        ServerEnd{"TryAgainLater1013", closing(1013, "try again later"), "1013: try again later|1002: .+"},
        ServerEnd{"PolicyViolated1008", closing(1008, "policy"), nullptr},
        ServerEnd{"UnsupportedData1003", closing(1003, "no binary"), nullptr},
        ServerEnd{"InvalidUtf8InATextFrame", sendingRaw(kInvalidUtf8TextFrame), "1007: .+"},
        ServerEnd{"ReservedBitsSet", sendingRaw(kReservedBitsFrame), "1002: .+"},
        ServerEnd{"FrameTooBig", sendingRaw(kTooBigFrameHeader), "1009: .+"},
        // A server going down: its close frame, then the connection reset at once. The
        // socket raises its error first; the close after it is the same loss.
        ServerEnd{"CloseFrameThenReset",
                  [](TestWebSocketServer& server) {
                      server.sendRaw(QByteArray::fromHex("880903e9") + "restart");
                      server.resetConnection();
                  },
                  "1: .+"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebSocketClient, AfterALostCloseARefusedAttemptReportsOnce)
{
    connectClient();
    server.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));

    // The socket reports the refused attempt as a disconnection too, still with 1001.
    client.connectToServer(QUrl(QStringLiteral("ws://127.0.0.1:%1/chat").arg(freePort())));
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 2; }));
    spinFor(200);
    EXPECT_EQ(errors.count(), 2);
    EXPECT_NE(errors.at(1).at(0).toString(), QStringLiteral("restart"));
}

TEST(WebSocketClientLifetime, DestroyingAConnectedClientReportsNothing)
{
    TestWebSocketServer server;
    auto client = std::make_unique<ChatWebSocketClient>();
    int errors = 0;
    QObject::connect(client.get(), &ChatWebSocketClient::errorOccurredSignal, [&] { ++errors; });
    client->connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return server.current && client->findChildren<QTimer*>().size() == 1; }));

    client.reset();  // its socket closes with 1001 on the way
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
}

// The heartbeat and reconnect intervals are fixed at 30 s: these run at full length.

TEST(WebSocketClientTimers, RefusedConnectionRetriesEveryThirtySeconds)
{
    const quint16 port = freePort();
    ChatWebSocketClient client;
    QSignalSpy connected(&client, &ChatWebSocketClient::connectedSignal);
    QSignalSpy errors(&client, &ChatWebSocketClient::errorOccurredSignal);

    client.connectToServer(QUrl(QStringLiteral("ws://127.0.0.1:%1/chat").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
    ASSERT_EQ(timersOf(client).size(), 1);
    QTimer* reconnect = timersOf(client).at(0);
    EXPECT_EQ(reconnect->interval(), ChatWebSocketClient::kReconnectIntervalMs);
    EXPECT_TRUE(reconnect->isActive());

    // The first retry fails too: a second error, but no second timer.
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 2; }, kPastOneInterval));
    EXPECT_EQ(timersOf(client), QList<QTimer*>{reconnect});

    TestWebSocketServer server(port);
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }, kPastOneInterval));
    // The reconnect timer goes by a deferred deletion.
    waitUntil([&] { return timersOf(client).size() == 1; });
    EXPECT_EQ(errors.count(), 2);
    ASSERT_EQ(timersOf(client).size(), 1) << "the reconnect timer is gone, the heartbeat is there";
    EXPECT_NE(timersOf(client).at(0), reconnect);
    EXPECT_EQ(timersOf(client).at(0)->interval(), ChatWebSocketClient::kHeartbeatIntervalMs);
}

TEST(WebSocketClientTimers, HeartbeatSkipsWhileDisconnectedAndResumesAfterReconnect)
{
    TestWebSocketServer server;
    ChatWebSocketClient client;
    QSignalSpy connected(&client, &ChatWebSocketClient::connectedSignal);
    QSignalSpy errors(&client, &ChatWebSocketClient::errorOccurredSignal);

    client.connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1 && server.current; }));
    ASSERT_EQ(timersOf(client).size(), 1);
    QTimer* heartbeat = timersOf(client).at(0);

    spinFor(1000);
    server.abortConnection();  // a lost connection: an error, then the reconnect loop
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
    EXPECT_EQ(timersOf(client).size(), 2);

    // The heartbeat ticks (and skips) at ~30 s, the reconnection succeeds at ~31 s,
    // and the same heartbeat timer sends at ~60 s on the new connection.
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 2; }, kPastOneInterval));
    EXPECT_TRUE(server.received.isEmpty()) << "no heartbeat while disconnected";
    ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }, kPastOneInterval));
    EXPECT_EQ(server.received, QStringList{kHeartbeat});
    EXPECT_EQ(server.connections, 2);
    EXPECT_EQ(timersOf(client), QList<QTimer*>{heartbeat});
    EXPECT_TRUE(heartbeat->isActive());
}

TEST(WebSocketClientTimers, NoHeartbeatAfterDisconnectAndReconnect)
{
    TestWebSocketServer server;
    ChatWebSocketClient client;
    QSignalSpy connected(&client, &ChatWebSocketClient::connectedSignal);

    client.connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 1; }));
    client.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return server.closeCodes.size() == 1; }));
    client.connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return connected.count() == 2; }));

    spinFor(ChatWebSocketClient::kHeartbeatIntervalMs + 2000);
    EXPECT_TRUE(server.received.isEmpty());
}

// A throw-away self-signed certificate for a wss:// server.
QSslConfiguration selfSignedConfiguration(const QTemporaryDir& dir)
{
    const std::string key = dir.filePath("key.pem").toStdString();
    const std::string cert = dir.filePath("cert.pem").toStdString();
    const auto result = testing_support::runProcess(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
         "/CN=127.0.0.1", "-keyout", key, "-out", cert});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;

    QFile keyFile(QString::fromStdString(key));
    QFile certFile(QString::fromStdString(cert));
    EXPECT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
    configuration.setLocalCertificate(QSslCertificate(&certFile));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

TEST(WebSocketClientTls, SelfSignedCertificateIsAnError)
{
    QTemporaryDir dir;
    const QSslConfiguration ssl = selfSignedConfiguration(dir);
    TestWebSocketServer server(0, &ssl);
    ASSERT_EQ(server.url().scheme(), QStringLiteral("wss"));

    ChatWebSocketClient client;
    QSignalSpy connected(&client, &ChatWebSocketClient::connectedSignal);
    QSignalSpy errors(&client, &ChatWebSocketClient::errorOccurredSignal);
    client.connectToServer(server.url());
    ASSERT_TRUE(waitUntil([&] { return errors.count() >= 1; }, 10000));
    EXPECT_TRUE(errors.at(0).at(0).toString().contains("certificate", Qt::CaseInsensitive))
        << errors.at(0).at(0).toString().toStdString();
    spinFor(200);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(server.received.size(), 0);
}

}  // namespace
