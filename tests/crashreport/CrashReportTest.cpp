// The crash-reporting client: start-up checks, events with their scope as envelope files in
// the database, their upload to a local server, and the files kept when an upload fails.
#include "crashreport/crashreport.h"

#include "EnvelopeServer.h"
#include "TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using crashreport_test::EnvelopeServer;
using crashreport_test::RecordedRequest;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
constexpr auto kWait = 10s;

std::string LoopbackDsn(std::uint16_t port)
{
    return std::string("http://") + kKey + "@127.0.0.1:" + std::to_string(port) + "/relay/42";
}

std::string Hex(const sentry_uuid_t& uuid)
{
    std::string text;
    char digits[3];
    for (const char byte : uuid.bytes) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

bool IsNil(const sentry_uuid_t& uuid)
{
    return Hex(uuid) == std::string(32, '0');
}

// An envelope of one event: its header, the item header and the event.
struct Envelope
{
    Json header;
    Json item;
    Json event;
};

Envelope ParseEnvelope(const std::string& text)
{
    const std::size_t first = text.find('\n');
    const std::size_t second = text.find('\n', first + 1);
    Envelope envelope;
    envelope.header = Json::parse(text.substr(0, first));
    envelope.item = Json::parse(text.substr(first + 1, second - first - 1));
    const std::string payload = text.substr(second + 1);
    EXPECT_EQ(envelope.item.value("length", std::size_t{0}) + 1, payload.size()) << "payload and its line end";
    envelope.event = Json::parse(payload);
    return envelope;
}

std::vector<fs::path> EnvelopeFiles(const fs::path& database)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(database))
        files.push_back(entry.path());
    return files;
}

sentry_uuid_t CaptureMessage(const char* code)
{
    return sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "file.cpp:12", code));
}

class CrashReport : public ::testing::Test
{
protected:
    void TearDown() override { sentry_close(); }

    int start(const std::string& dsn, const fs::path& databasePath, const fs::path& handlerPath = {},
              const char* environment = "host.example.com", const char* release = "12.0.6844")
    {
        sentry_options_t* options = sentry_options_new();
        sentry_options_set_dsn(options, dsn.c_str());
        sentry_options_set_environment(options, environment);
        sentry_options_set_release(options, release);
        if (!databasePath.empty())
            sentry_options_set_database_path(options, databasePath.c_str());
        if (!handlerPath.empty())
            sentry_options_set_handler_path(options, handlerPath.c_str());
        return sentry_init(options);
    }

    fs::path file(const std::string& name, const std::string& content, fs::perms mode)
    {
        const fs::path path = scratch.path() / name;
        std::ofstream(path) << content;
        fs::permissions(path, mode);
        return path;
    }

    testing_support::TempDir scratch;
    const fs::path database = scratch.path() / "db";
};

// ---- Start-up ----

enum class Place { None, Missing, PlainFile, Executable };

struct InitCase
{
    const char* name;
    std::string dsn;
    Place databasePlace;
    Place handlerPlace;
    int result;
};

void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashReportInit : public CrashReport, public ::testing::WithParamInterface<InitCase>
{
};

TEST_P(CrashReportInit, ChecksItsOptions)
{
    const InitCase& c = GetParam();
    fs::path databasePath;
    if (c.databasePlace == Place::Missing)
        databasePath = database / "nested";
    else if (c.databasePlace == Place::PlainFile)
        databasePath = file("db-file", "", fs::perms::owner_all);
    fs::path handlerPath;
    if (c.handlerPlace == Place::Missing)
        handlerPath = scratch.path() / "no-handler";
    else if (c.handlerPlace == Place::PlainFile)
        handlerPath = file("handler", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    else if (c.handlerPlace == Place::Executable)
        handlerPath = file("handler", "#!/bin/sh\n", fs::perms::owner_all);

    EXPECT_EQ(start(c.dsn, databasePath, handlerPath), c.result);
    if (c.databasePlace == Place::Missing) {
        EXPECT_EQ(fs::is_directory(databasePath), c.result == 0);
    }
    // Only a running client captures.
    EXPECT_EQ(IsNil(CaptureMessage("AGENT_CODE")), c.result != 0);
}

const InitCase kInitCases[] = {
    {"NoDsn", "", Place::None, Place::None, 0},
    {"HttpsDsn", "https://0123abcd@reports.example.com/1234567", Place::None, Place::None, 0},
    {"DsnWithPortAndPath", "http://key@127.0.0.1:9/base/path/42", Place::None, Place::None, 0},
    {"DsnWithSecret", "https://key:secret@reports.example.com/7", Place::None, Place::None, 0},
    {"DsnWithoutScheme", "key@reports.example.com/7", Place::None, Place::None, 1},
    {"DsnOfOtherScheme", "ftp://key@reports.example.com/7", Place::None, Place::None, 1},
    {"DsnWithoutKey", "https://reports.example.com/7", Place::None, Place::None, 1},
    {"DsnWithEmptyKey", "https://@reports.example.com/7", Place::None, Place::None, 1},
    {"DsnWithoutHost", "https://key@/7", Place::None, Place::None, 1},
    {"DsnWithoutProject", "https://key@reports.example.com/", Place::None, Place::None, 1},
    {"DsnWithEmptyPathPart", "https://key@reports.example.com//7", Place::None, Place::None, 1},
    {"DsnWithNamedProject", "https://key@reports.example.com/project", Place::None, Place::None, 1},
    {"DsnWithBadPort", "https://key@reports.example.com:https/7", Place::None, Place::None, 1},
    {"DsnWithQuote", "https://k\"ey@reports.example.com/7", Place::None, Place::None, 1},
    {"DatabaseCreated", "", Place::Missing, Place::None, 0},
    {"DatabaseIsAFile", "", Place::PlainFile, Place::None, 1},
    {"HandlerMissing", "", Place::None, Place::Missing, 1},
    {"HandlerNotExecutable", "", Place::None, Place::PlainFile, 1},
    {"HandlerExecutable", "", Place::None, Place::Executable, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CrashReportInit, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& info) { return info.param.name; });

TEST_F(CrashReport, NullOptionsDoNotStart)
{
    EXPECT_NE(sentry_init(nullptr), 0);
    EXPECT_TRUE(IsNil(CaptureMessage("AGENT_CODE")));
}

// ---- Events and their upload ----

TEST_F(CrashReport, EventWithItsScopeIsUploadedToTheEnvelopeEndpoint)
{
    EnvelopeServer server(200);
    const std::string dsn = LoopbackDsn(server.port());
    ASSERT_EQ(start(dsn, database), 0);

    sentry_set_tag("device.uuid", "division:node");
    const sentry_value_t user = sentry_value_new_object();
    sentry_value_set_by_key(user, "host", sentry_value_new_string("host.example.com"));
    sentry_value_set_by_key(user, "nodeId", sentry_value_new_int32(42));
    sentry_set_user(user);
    for (const char* message : {"first step", "second step"}) {
        const sentry_value_t breadcrumb = sentry_value_new_breadcrumb(nullptr, message);
        sentry_value_set_by_key(breadcrumb, "category", sentry_value_new_string("file.cpp:7"));
        sentry_value_set_by_key(breadcrumb, "level", sentry_value_new_string("warning"));
        sentry_add_breadcrumb(breadcrumb);
    }
    const sentry_value_t event = sentry_value_new_message_event(SENTRY_LEVEL_ERROR, "file.cpp:12", "AGENT_CODE");
    sentry_event_value_add_stacktrace(event, nullptr, 0);
    const sentry_uuid_t id = sentry_capture_event(event);
    ASSERT_FALSE(IsNil(id));

    const std::vector<RecordedRequest> requests = server.waitForRequests(1, kWait);
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/relay/api/42/envelope/");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-sentry-envelope");
    EXPECT_TRUE(std::regex_match(request.headers.at("x-sentry-auth"),
                                 std::regex(std::string("Sentry sentry_key=") + kKey +
                                            ", sentry_version=7, sentry_client=[^ ,]+")))
        << request.headers.at("x-sentry-auth");

    const Envelope envelope = ParseEnvelope(request.body);
    EXPECT_EQ(envelope.header, (Json{{"event_id", Hex(id)}, {"dsn", dsn}}));
    EXPECT_EQ(envelope.item.at("type"), "event");
    const Json& sent = envelope.event;
    EXPECT_EQ(sent.at("event_id"), Hex(id));
    EXPECT_EQ(sent.at("level"), "error");
    EXPECT_EQ(sent.at("logger"), "file.cpp:12");
    EXPECT_EQ(sent.at("message"), (Json{{"formatted", "AGENT_CODE"}}));
    EXPECT_EQ(sent.at("release"), "12.0.6844");
    EXPECT_EQ(sent.at("environment"), "host.example.com");
    EXPECT_EQ(sent.at("platform"), "native");
    EXPECT_EQ(sent.at("tags"), (Json{{"device.uuid", "division:node"}}));
    EXPECT_EQ(sent.at("user").dump(), R"({"host":"host.example.com","nodeId":42})");
    const Json& breadcrumbs = sent.at("breadcrumbs").at("values");
    ASSERT_EQ(breadcrumbs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(breadcrumbs[i].at("message"), i == 0 ? "first step" : "second step");
        EXPECT_EQ(breadcrumbs[i].at("category"), "file.cpp:7");
        EXPECT_EQ(breadcrumbs[i].at("level"), "warning");
        EXPECT_TRUE(std::regex_match(breadcrumbs[i].at("timestamp").get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
    }
    const Json& frames = sent.at("threads").at("values").at(0).at("stacktrace").at("frames");
    ASSERT_GT(frames.size(), 2u);
    for (const Json& frame : frames)
        EXPECT_TRUE(std::regex_match(frame.at("instruction_addr").get<std::string>(), std::regex("0x[0-9a-f]+")));

    // Accepted: the file goes once the upload is done.
    sentry_close();
    EXPECT_TRUE(EnvelopeFiles(database).empty());
}

struct FailedUploadCase
{
    const char* name;
    int status;  // of the first server; -1: none listens
};

void PrintTo(const FailedUploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashReportFailedUpload : public CrashReport, public ::testing::WithParamInterface<FailedUploadCase>
{
};

TEST_P(CrashReportFailedUpload, KeepsTheFileForTheNextStart)
{
    std::uint16_t port = crashreport_test::UnusedPort();
    std::string kept;
    {
        std::unique_ptr<EnvelopeServer> refusing;
        if (GetParam().status >= 0) {
            refusing = std::make_unique<EnvelopeServer>(GetParam().status);
            port = refusing->port();
        }
        ASSERT_EQ(start(LoopbackDsn(port), database), 0);
        const sentry_uuid_t id = CaptureMessage("AGENT_CODE");
        const auto started = std::chrono::steady_clock::now();
        sentry_close();
        // About two seconds, and the transfer ends within a second of that; one left to run
        // would hold the close for its 30 s time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "close ends the transfer";

        const std::vector<fs::path> files = EnvelopeFiles(database);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename(), Hex(id) + ".envelope");
        kept = testing_support::readFile(files[0]);
        EXPECT_EQ(ParseEnvelope(kept).event.at("message").at("formatted"), "AGENT_CODE");
    }

    EnvelopeServer server(200, port);
    ASSERT_EQ(start(LoopbackDsn(port), database), 0);
    const std::vector<RecordedRequest> requests = server.waitForRequests(1, kWait);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, kept);
    sentry_close();
    EXPECT_TRUE(EnvelopeFiles(database).empty());
}

const FailedUploadCase kFailedUploadCases[] = {
    {"ServerDown", -1},
    {"ServerError", 500},
    {"TooManyRequests", 429},
    {"NoAnswer", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CrashReportFailedUpload, ::testing::ValuesIn(kFailedUploadCases),
                         [](const ::testing::TestParamInfo<FailedUploadCase>& info) { return info.param.name; });

TEST_F(CrashReport, WithoutDsnEventsStayInTheDatabaseTheNewestHundred)
{
    ASSERT_EQ(start("", database), 0);
    const sentry_uuid_t id = CaptureMessage("AGENT_CODE");
    ASSERT_FALSE(IsNil(id));
    const fs::path file = database / (Hex(id) + ".envelope");
    const Envelope envelope = ParseEnvelope(testing_support::readFile(file));
    EXPECT_EQ(envelope.header, (Json{{"event_id", Hex(id)}}));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    const sentry_uuid_t second = CaptureMessage("AGENT_CODE");
    for (int i = 0; i < 99; ++i)
        CaptureMessage("AGENT_CODE");
    EXPECT_EQ(EnvelopeFiles(database).size(), 100u);
    EXPECT_FALSE(fs::exists(file)) << "the oldest went";
    EXPECT_TRUE(fs::exists(database / (Hex(second) + ".envelope")));
}

TEST_F(CrashReport, ScopeKeepsTheNewestBreadcrumbsAndEndsWithClose)
{
    ASSERT_EQ(start("", database), 0);
    for (int i = 0; i < 105; ++i)
        sentry_add_breadcrumb(sentry_value_new_breadcrumb("default", std::to_string(i).c_str()));
    sentry_set_tag("device.uuid", "division:node");
    sentry_set_user(sentry_value_new_object());
    const sentry_uuid_t first = CaptureMessage("FIRST");
    sentry_close();
    EXPECT_TRUE(IsNil(CaptureMessage("CLOSED")));

    ASSERT_EQ(start("", database, {}, nullptr, nullptr), 0);
    const sentry_uuid_t second = CaptureMessage("SECOND");
    sentry_close();

    const Json full = ParseEnvelope(testing_support::readFile(database / (Hex(first) + ".envelope"))).event;
    const Json& breadcrumbs = full.at("breadcrumbs").at("values");
    ASSERT_EQ(breadcrumbs.size(), 100u);
    EXPECT_EQ(breadcrumbs.front().at("message"), "5");
    EXPECT_EQ(breadcrumbs.back().at("message"), "104");
    EXPECT_EQ(breadcrumbs.back().at("type"), "default");
    EXPECT_EQ(full.at("user"), Json::object());

    const Json empty = ParseEnvelope(testing_support::readFile(database / (Hex(second) + ".envelope"))).event;
    for (const char* key : {"breadcrumbs", "tags", "user", "release", "environment"})
        EXPECT_FALSE(empty.contains(key)) << key;
    EXPECT_EQ(EnvelopeFiles(database).size(), 2u);
}

TEST_F(CrashReport, ValuesTakenOverAndGivenStacks)
{
    ASSERT_EQ(start("", database), 0);
    const sentry_value_t text = sentry_value_new_string("not an object");
    EXPECT_NE(sentry_value_set_by_key(text, "key", sentry_value_new_int32(1)), 0);
    EXPECT_NE(sentry_value_set_by_key(sentry_value_new_string(nullptr), "key", sentry_value_new_int32(1)), 0);
    EXPECT_TRUE(IsNil(sentry_capture_event(text)));

    sentry_set_user(sentry_value_new_object());
    sentry_set_user(sentry_value_new_string(nullptr));  // removes the user
    const sentry_value_t event = sentry_value_new_message_event(SENTRY_LEVEL_DEBUG, nullptr, nullptr);
    void* addresses[] = {reinterpret_cast<void*>(0x1000), reinterpret_cast<void*>(0x2abc)};
    sentry_event_value_add_stacktrace(event, addresses, 2);
    const sentry_uuid_t id = sentry_capture_event(event);
    sentry_close();

    const Json sent = ParseEnvelope(testing_support::readFile(database / (Hex(id) + ".envelope"))).event;
    EXPECT_EQ(sent.at("level"), "debug");
    EXPECT_FALSE(sent.contains("logger"));
    EXPECT_FALSE(sent.contains("message"));
    EXPECT_FALSE(sent.contains("user"));
    const Json& frames = sent.at("threads").at("values").at(0).at("stacktrace").at("frames");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].at("instruction_addr"), "0x2abc") << "the outermost call first";
    EXPECT_EQ(frames[1].at("instruction_addr"), "0x1000");
}

}  // namespace
