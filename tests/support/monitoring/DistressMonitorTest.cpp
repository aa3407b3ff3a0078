// The distress monitor as a host drives it, in a private /opt/TesmoraAgent: signals, log
// lines and the events that the crash reporter keeps in its database, the crash handler's
// installation, and the set-up of crash reporting with the computer's identity.
#include "support/monitoring/distressmonitor.h"

#include "MemoryStorage.h"
#include "ScratchPrototype.h"
#include "crashreport/crashreport.h"
#include "support/monitoring/distresssignal.h"

#include "ProcessRunner.h"
#include "tests/logging/LogTestSupport.h"

#include <boost/filesystem.hpp>
#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace {

namespace fs = boost::filesystem;
using distress_test::MemoryStorage;
using Json = nlohmann::ordered_json;
using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test here deletes and re-creates this folder, so it must be the scratch copy inside the
// harness's private mount namespace. FreshProgramData checks for that before touching it.
const fs::path kProgramData = "/opt/TesmoraAgent/programdata";
const fs::path kHandler = kProgramData / "crashpad_handler";
// StoredEvents reads the crash reporter's stored events from this folder, and one test puts a
// plain file here so that crash reporting cannot start.
const fs::path kDatabase = SENTRY_DATABASE_PATH;
const QString kHandlerPath = QString::fromStdString(kHandler.string());
// Read and execute for owner and group, nothing for others. The HandlerCase comment writes this as
// 0550.
constexpr auto kHandlerMode = fs::owner_read | fs::owner_exe | fs::group_read | fs::group_exe;

// An empty program-data directory. Only in the harness's private mount namespace, where
// /opt/TesmoraAgent is a scratch file system.
void FreshProgramData()
{
    // A failed ASSERT returns only from this helper, so remove_all below is skipped outside the
    // sandbox, while the calling SetUp carries on with the test already marked failed.
    ASSERT_NE(std::getenv("PRAVELLO_IN_AGENT_SANDBOX"), nullptr)
        << "run under tests/harness/run-test.sh --agent-sandbox";
    // Removing and re-creating leaves an empty folder, whatever handler or files an earlier test
    // left behind.
    fs::remove_all(kProgramData);
    fs::create_directories(kProgramData);
}

// The events in the crash reporter's database, oldest first.
std::vector<Json> StoredEvents()
{
    // An absent database folder means crash reporting was never set up. It yields no events rather
    // than an error from the iterator.
    std::vector<Json> events;
    if (!fs::is_directory(kDatabase))
        return events;
    for (const fs::directory_entry& entry : fs::directory_iterator(kDatabase)) {
        const std::string envelope = testing_support::readFile(entry.path().string());
        // The JSON payload starts after the second newline. For "a\nb\n{...}", the first find
        // gives 1, the second gives 3, and the payload starts at 4.
        const std::size_t payload = envelope.find('\n', envelope.find('\n') + 1) + 1;
        events.push_back(Json::parse(envelope.substr(payload)));
    }
    // Timestamps are compared as strings, which gives the oldest-first order only while every
    // event writes them in the same fixed-width form.
    std::sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
        return a.at("timestamp").get<std::string>() < b.at("timestamp").get<std::string>();
    });
    return events;
}

// Returns the breadcrumb messages in stored order. An event without a "breadcrumbs" member gives
// an empty list, which the empty-message test relies on.
std::vector<std::string> BreadcrumbMessages(const Json& event)
{
    std::vector<std::string> messages;
    if (event.contains("breadcrumbs")) {
        for (const Json& breadcrumb : event.at("breadcrumbs").at("values"))
            messages.push_back(breadcrumb.at("message"));
    }
    return messages;
}

// One entry per signal that reached the prototype's hook: its code, its "message" text ("" when
// absent) and the count passed with it.
struct Handover
{
    std::string code;
    std::string message;
    unsigned long count;
};

// A host: the store, an enabled-on-request monitor, the prototype writing into a scratch
// folder, and the logger writing into another.
class DistressMonitorTest : public logging_test::LoggerTest
{
protected:
    void SetUp() override
    {
        // A non-empty DSN would make any Enabled test send real reports, so the whole fixture is
        // skipped instead.
        if (std::strlen(DISTRESS_SENTRY_DSN) != 0)
            GTEST_SKIP() << "built with a crash-report DSN: the monitor would upload";
        FreshProgramData();
        // The hook records the hand-over and runs the callback before returning true.
        // SendDistressSignal's test relies on its callback arriving through this hook.
        prototype = std::make_unique<distress_test::ScratchPrototype>(
            [this](const std::string& code, const DistressSignal& signal, unsigned long count,
                   std::function<void()> callback) {
                handovers.push_back({code, signal.m_tree.get<std::string>("message", ""), count});
                callback();
                return true;
            });
        // The store must be set before the monitor is used. Throttling reads and writes
        // "<code>_count" entries in it, and without a store nothing is held back.
        DistressMonitor::SetStorage(&storage);
        init();
    }

    // The monitor is deleted while its store is still set. Instance() then makes a fresh, disabled
    // monitor for the next test, and the store is detached before the member it points to is
    // destroyed.
    void TearDown() override
    {
        delete DistressMonitor::Instance();
        DistressMonitor::SetStorage(nullptr);
        prototype.reset();
        LoggerTest::TearDown();
    }

    static DistressMonitor* monitor() { return DistressMonitor::Instance(); }

    // The host's order of calls, with the state it sets.
    static bool start(State state = Enabled, const std::string& host = "https://host.example.com/",
                      const std::string& patcherVersion = "3.1")
    {
        monitor()->SetState(state);
        monitor()->SetVersions("12.0.6844", patcherVersion, 42);
        return monitor()->SetIdentity(host, "", "node-1", "division-1", "client-1");
    }

    // Always level 2 with no stack trace. The event's category comes out as "worker.cpp:31",
    // without the directory.
    static void report(const std::string& code, const std::string& message, bool silent = false)
    {
        monitor()->ReportDistress(2, "/src/agent/worker.cpp", 31, code, message, false, silent);
    }

    // Counts every entry in the prototype's folder, so each signal adds one file.
    std::size_t signalFiles() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(prototype->folder), fs::directory_iterator()));
    }

    std::vector<std::string> logged() { return logging_test::severityAndText(loggedLines()); }

    MemoryStorage storage;
    std::unique_ptr<distress_test::ScratchPrototype> prototype;
    std::vector<Handover> handovers;
};

TEST(DistressMonitorState, Names)
{
    EXPECT_STREQ(StateName(Disabled), "disabled");
    EXPECT_STREQ(StateName(Enabled), "enabled");
    EXPECT_STREQ(StateName(static_cast<State>(2)), "???");
}

TEST_F(DistressMonitorTest, DisabledItWritesSignalsAndLogsButSendsNothing)
{
    EXPECT_EQ(monitor()->GetState(), Disabled);
    // SetIdentity while Disabled returns false, and no handler is extracted.
    EXPECT_FALSE(start(Disabled));
    // A breadcrumb added while Disabled is only logged. The later event's breadcrumbs hold just
    // "now reported".
    monitor()->AddBreadcrumb(1, "/src/agent/worker.cpp", 12, "while disabled", true);
    report("AGENT_CODE", "went wrong");

    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].code, "AGENT_CODE");
    EXPECT_EQ(handovers[0].message, "went wrong");
    EXPECT_EQ(signalFiles(), 1u);
    EXPECT_FALSE(fs::exists(kHandler)) << "nothing set up";
    EXPECT_THAT(StoredEvents(), IsEmpty());

    // Enabled later, the next report sets crash reporting up; the earlier note was no breadcrumb.
    monitor()->SetState(Enabled);
    // The first report after enabling runs the set-up: the handler appears and the event is
    // stored.
    report("OTHER_CODE", "now reported");
    EXPECT_TRUE(fs::exists(kHandler));
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("message").at("formatted"), "OTHER_CODE");
    EXPECT_THAT(BreadcrumbMessages(events[0]), ElementsAre("now reported"));

    EXPECT_THAT(logged(), ElementsAre("W while disabled", "E Distress Signal[AGENT_CODE]:(1) went wrong",
                                      "E Distress Signal[OTHER_CODE]:(1) now reported"));
}

TEST_F(DistressMonitorTest, AnyStateButDisabledRunsTheSetUpOnceButOnlyEnabledReports)
{
    // State 2 is not Disabled, so the set-up runs. It is not Enabled, so start returns false and
    // reports store no events.
    EXPECT_FALSE(start(static_cast<State>(2)));
    EXPECT_TRUE(fs::exists(kHandler)) << "set up";
    report("FIRST_CODE", "not sent");
    EXPECT_EQ(handovers.size(), 1u);
    EXPECT_THAT(StoredEvents(), IsEmpty());

    // The set-up does not run again: a removed handler stays removed.
    fs::remove(kHandler);
    monitor()->SetState(Enabled);
    EXPECT_TRUE(monitor()->SetIdentity("", "", "", "", ""));
    report("SECOND_CODE", "sent");
    EXPECT_FALSE(fs::exists(kHandler));
    ASSERT_EQ(StoredEvents().size(), 1u);

    // Back to Disabled: the signal is still handed over (three in all), but no second event is
    // stored.
    monitor()->SetState(Disabled);
    EXPECT_FALSE(monitor()->SetIdentity("", "", "", "", ""));
    report("THIRD_CODE", "not sent");
    EXPECT_EQ(handovers.size(), 3u);
    EXPECT_EQ(StoredEvents().size(), 1u);
}

struct EnvironmentCase
{
    const char* name;
    const char* host;
    const char* environment;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class DistressMonitorEnvironment : public DistressMonitorTest,
                                   public ::testing::WithParamInterface<EnvironmentCase>
{
};

TEST_P(DistressMonitorEnvironment, ComesFromTheHost)
{
    ASSERT_TRUE(start(Enabled, GetParam().host));
    report("AGENT_CODE", "message");
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("environment"), GetParam().environment);
    EXPECT_EQ(events[0].at("user").at("host"), GetParam().host);
}

const EnvironmentCase kEnvironmentCases[] = {
    {"HttpsAddress", "https://host.example.com/", "host.example.com"},
    {"HttpsWithoutSlashes", "https:host.example.com", "host.example.com"},
    {"HttpAddress", "http://host.example.com/", "http:host.example.com"},
    {"UpperCaseScheme", "HTTPS://host.example.com", "HTTPS:host.example.com"},
    {"BareName", "host.example.com", "host.example.com"},
    {"PathsLoseTheirSlashes", "https://host.example.com/agent/", "host.example.comagent"},
    {"Empty", "", "Unknown"},
};

// Each case is named after its name field, so failures show which host form broke.
INSTANTIATE_TEST_SUITE_P(Cases, DistressMonitorEnvironment, ::testing::ValuesIn(kEnvironmentCases),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

struct UserCase
{
    const char* name;
    const char* patcherVersion;
    const char* user;  // compact JSON, keys in order
};

void PrintTo(const UserCase& c, std::ostream* os)
{
    *os << c.name;
}

class DistressMonitorUser : public DistressMonitorTest, public ::testing::WithParamInterface<UserCase>
{
};

TEST_P(DistressMonitorUser, RecordsTheIdentity)
{
    ASSERT_TRUE(start(Enabled, "https://host.example.com/", GetParam().patcherVersion));
    report("AGENT_CODE", "message");
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("user").dump(), GetParam().user);
    EXPECT_EQ(events[0].at("tags"), (Json{{"device.uuid", "division-1:node-1"}}));
    EXPECT_EQ(events[0].at("release"), "12.0.6844");
}

// The user object's keys come out in this order. nodeId is the number 42 passed to SetVersions,
// and patcherVersion is left out when it is empty.
const UserCase kUserCases[] = {
    {"WithPatcherVersion", "3.1",
     R"({"host":"https://host.example.com/","nodeUid":"node-1","nodeId":42,"divisionUid":"division-1",)"
     R"("clientUid":"client-1","agentVersion":"12.0.6844","patcherVersion":"3.1"})"},
    {"WithoutPatcherVersion", "",
     R"({"host":"https://host.example.com/","nodeUid":"node-1","nodeId":42,"divisionUid":"division-1",)"
     R"("clientUid":"client-1","agentVersion":"12.0.6844"})"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DistressMonitorUser, ::testing::ValuesIn(kUserCases),
                         [](const ::testing::TestParamInfo<UserCase>& info) { return info.param.name; });

TEST_F(DistressMonitorTest, IdentityFieldsKeepWhatTheyHave)
{
    // While Disabled, SetIdentity returns false but still keeps the fields it is given.
    EXPECT_FALSE(monitor()->SetIdentity("host-1", "2.0", "node-1", "", ""));
    EXPECT_FALSE(monitor()->SetIdentity("", "2.5", "", "division-1", ""));  // the agent version stays
    // The expected user still has host-1 and division-1, so this call changes only the client,
    // which a later SetIdentity then overwrites.
    monitor()->SetMissingIdentity("division-x", "client-0", "host-x");      // only the client was empty
    monitor()->SetState(Enabled);
    monitor()->SetMissingIdentity("", "", "");
    // Enabling by SetState and calling SetMissingIdentity is not enough. Only SetIdentity or a
    // report runs the set-up.
    EXPECT_FALSE(fs::exists(kHandler)) << "SetMissingIdentity sets nothing up";
    // The agent version becomes 3.0 and nodeId becomes 7, as both the user object and "release"
    // show.
    monitor()->SetVersions("3.0", "", 7);  // replaces the agent version

    EXPECT_TRUE(monitor()->SetIdentity("", "", "", "", "client-1"));
    report("AGENT_CODE", "message");
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("user").dump(),
              R"({"host":"host-1","nodeUid":"node-1","nodeId":7,"divisionUid":"division-1",)"
              R"("clientUid":"client-1","agentVersion":"3.0"})");
    EXPECT_EQ(events[0].at("release"), "3.0");
}

struct ThrottleCase
{
    const char* name;
    bool silent;
    std::vector<std::string> lines;
};

void PrintTo(const ThrottleCase& c, std::ostream* os)
{
    *os << c.name;
}

class DistressMonitorThrottle : public DistressMonitorTest, public ::testing::WithParamInterface<ThrottleCase>
{
};

// Two reports of one code in quick succession: only the first is handed over, written and stored.
// The store still counts both ("2"), and the last signal time falls within the first report's
// seconds.
TEST_P(DistressMonitorThrottle, HeldBackReportsSendNothing)
{
    ASSERT_TRUE(start());
    const long before = std::time(nullptr);
    report("AGENT_LOGS_UPLOAD", "first", GetParam().silent);
    const long after = std::time(nullptr);
    report("AGENT_LOGS_UPLOAD", "second", GetParam().silent);

    EXPECT_EQ(handovers.size(), 1u);
    EXPECT_EQ(signalFiles(), 1u);
    EXPECT_EQ(StoredEvents().size(), 1u);
    EXPECT_EQ(storage.entries.at("AGENT_LOGS_UPLOAD_count"), "2");
    const long sent = monitor()->GetLastSignalTime("AGENT_LOGS_UPLOAD");
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);
    // Silent drops the log line of the held-back report. Otherwise it is logged with its count,
    // "(2) second".
    EXPECT_EQ(logged(), GetParam().lines);
}

const ThrottleCase kThrottleCases[] = {
    {"Silent", true, {"E Distress Signal[AGENT_LOGS_UPLOAD]:(1) first"}},
    {"NotSilent",
     false,
     {"E Distress Signal[AGENT_LOGS_UPLOAD]:(1) first", "E Distress Signal[AGENT_LOGS_UPLOAD]:(2) second"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DistressMonitorThrottle, ::testing::ValuesIn(kThrottleCases),
                         [](const ::testing::TestParamInfo<ThrottleCase>& info) { return info.param.name; });

TEST_F(DistressMonitorTest, SendDistressSignalTellsWhetherItWasHeldBack)
{
    bool throttled = true;
    int called = 0;
    // A null code is handed over as "", and the callback passed here reaches the hook.
    monitor()->SendDistressSignal(false, nullptr, "no code", throttled, "worker.cpp:1", [&] { ++called; });
    EXPECT_FALSE(throttled);
    EXPECT_EQ(called, 1) << "the callback reaches the host's hook";
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].code, "");
    EXPECT_EQ(handovers[0].count, 1u);

    // The same (empty) code again is held back: the throttled flag is set, and neither the
    // callback nor the hook runs.
    monitor()->SendDistressSignal(false, "", "again", throttled, "worker.cpp:2", [&] { ++called; });
    EXPECT_TRUE(throttled);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(handovers.size(), 1u);

    // Without a store nothing is held back.
    DistressMonitor::SetStorage(nullptr);
    EXPECT_EQ(DistressMonitor::GetStorage(), nullptr);
    // With no store, the repeat is sent, and GetLastSignalTime has nothing to read, so it returns
    // 0.
    monitor()->SendDistressSignal(true, "", "third", throttled, "worker.cpp:3");
    EXPECT_FALSE(throttled);
    EXPECT_EQ(handovers.size(), 2u);
    EXPECT_EQ(monitor()->GetLastSignalTime(""), 0);
}

struct BreadcrumbCase
{
    int level;
    bool log;
    const char* name;  // of the breadcrumb
    const char* line;  // logged; "" for none
};

TEST_F(DistressMonitorTest, BreadcrumbLevelsAndTheirLogLines)
{
    // Levels map to names -1 debug, 0 info, 1 warning, 2 error, 3 fatal, and anything else (7, -2)
    // info. Each breadcrumb is kept whether or not it logs, and a log flag of false adds no line.
    const BreadcrumbCase cases[] = {
        {-1, true, "debug", ""},  // debug lines are off
        {0, true, "info", "I level 0"},
        {1, true, "warning", "W level 1"},
        {2, true, "error", "E level 2"},
        {3, true, "fatal", "F level 3"},
        {7, true, "info", "I level 7"},
        {-2, true, "info", "I level -2"},
        {2, false, "error", ""},
    };
    ASSERT_TRUE(start());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string message = "level " + std::to_string(cases[i].level);
        // Line numbers 10, 11, … let each breadcrumb's category "steps.cpp:<line>" be checked
        // against its index.
        monitor()->AddBreadcrumb(cases[i].level, "/src/agent/steps.cpp", static_cast<int>(10 + i), message,
                                 cases[i].log);
    }
    report("AGENT_CODE", "the report");

    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    const Json& breadcrumbs = events[0].at("breadcrumbs").at("values");
    // One more than the cases, because the report adds its message as the last breadcrumb.
    ASSERT_EQ(breadcrumbs.size(), std::size(cases) + 1);
    std::vector<std::string> expectedLines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].level);
        EXPECT_EQ(breadcrumbs[i].at("message"), "level " + std::to_string(cases[i].level));
        EXPECT_EQ(breadcrumbs[i].at("level"), cases[i].name);
        EXPECT_EQ(breadcrumbs[i].at("category"), "steps.cpp:" + std::to_string(10 + i));
        if (*cases[i].line != '\0')
            expectedLines.push_back(cases[i].line);
    }
    // The report's message is the last breadcrumb, before the event.
    EXPECT_EQ(breadcrumbs.back().at("message"), "the report");
    EXPECT_EQ(breadcrumbs.back().at("category"), "worker.cpp:31");
    EXPECT_EQ(breadcrumbs.back().at("level"), "error");
    expectedLines.push_back("E Distress Signal[AGENT_CODE]:(1) the report");
    EXPECT_EQ(logged(), expectedLines);
}

TEST_F(DistressMonitorTest, DebugBreadcrumbsAreLoggedWhileDebugLinesAreOn)
{
    // The logger is shut down and initialised again, now with debug lines on, so the level -1
    // breadcrumb is logged as "D".
    GetLogger()->Shutdown();
    logging_test::InitOptions options;
    options.debugEnabled = true;
    init(options);
    monitor()->AddBreadcrumb(-1, "/src/agent/steps.cpp", 3, "a debug note", true);
    EXPECT_THAT(logged(), ElementsAre("D a debug note"));
}

TEST_F(DistressMonitorTest, EmptyMessages)
{
    ASSERT_TRUE(start());
    // Empty texts are not kept as breadcrumbs, from AddBreadcrumb or from the report. The
    // hand-over and the log line still happen, with an empty message.
    monitor()->AddBreadcrumb(2, "/src/agent/steps.cpp", 3, "", true);
    report("AGENT_CODE", "");

    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].message, "");
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(BreadcrumbMessages(events[0]), IsEmpty());
    EXPECT_THAT(logged(), ElementsAre("E Distress Signal[AGENT_CODE]:(1) "));
}

struct EventCase
{
    const char* name;
    int level;
    bool stackTrace;
    const char* eventLevel;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class DistressMonitorEvent : public DistressMonitorTest, public ::testing::WithParamInterface<EventCase>
{
};

TEST_P(DistressMonitorEvent, CarriesTheCodeTheLocationAndTheMessage)
{
    ASSERT_TRUE(start());
    // 26 bytes: "could not generate" (18), a NUL, then " a UUID" (7). The explicit length keeps
    // the tail that the monitor is expected to cut off.
    const std::string message("could not generate\0 a UUID", 26);
    monitor()->ReportDistress(GetParam().level, "/src/support/uuid.cpp", 77, "AGENT_LINUX_UUID_FAILURE", message,
                              GetParam().stackTrace, false);

    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].message, "could not generate") << "cut at the NUL";
    const std::vector<Json> events = StoredEvents();
    ASSERT_EQ(events.size(), 1u);
    const Json& event = events[0];
    EXPECT_EQ(event.at("level"), GetParam().eventLevel);
    EXPECT_EQ(event.at("logger"), "uuid.cpp:77");
    EXPECT_EQ(event.at("message").at("formatted"), "AGENT_LINUX_UUID_FAILURE");
    EXPECT_THAT(BreadcrumbMessages(event), ElementsAre("could not generate"));
    // The event gets a "threads" member only when a stack trace was requested.
    EXPECT_EQ(event.contains("threads"), GetParam().stackTrace);
}

// Event levels use the same mapping as breadcrumb levels, with 7 falling back to "info".
const EventCase kEventCases[] = {
    {"Error", 2, false, "error"},
    {"ErrorWithStackTrace", 2, true, "error"},
    {"Debug", -1, false, "debug"},
    {"Fatal", 3, true, "fatal"},
    {"OutOfRange", 7, false, "info"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DistressMonitorEvent, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return info.param.name; });

TEST_F(DistressMonitorTest, CrashReporterThatCannotStartIsReportedAndNotUsed)
{
    // A plain file where the database folder should be makes crash reporting fail to start. The
    // failure is logged once, SetIdentity does not try again, and signals still go out.
    std::ofstream(kDatabase.string()) << "not a folder";
    EXPECT_FALSE(start());
    EXPECT_FALSE(monitor()->SetIdentity("", "", "", "", "")) << "not tried again";
    report("AGENT_CODE", "still a signal");
    EXPECT_EQ(handovers.size(), 1u);
    EXPECT_THAT(logged(), ElementsAre("E Crash reporting could not be started (error 1)",
                                      "E Distress Signal[AGENT_CODE]:(1) still a signal"));
}

TEST_F(DistressMonitorTest, DeletingTheMonitorClosesTheCrashReporter)
{
    ASSERT_TRUE(start());
    delete monitor();
    const sentry_uuid_t id =
        sentry_capture_event(sentry_value_new_message_event(SENTRY_LEVEL_ERROR, nullptr, "AFTER_CLOSE"));
    EXPECT_EQ(std::string(id.bytes, sizeof id.bytes), std::string(sizeof id.bytes, '\0'));
    // The next Instance() is a new monitor, disabled.
    EXPECT_EQ(monitor()->GetState(), Disabled);
    EXPECT_FALSE(monitor()->SetIdentity("", "", "", "", ""));
}

// ---- Installing the crash handler ----

QDateTime ResourceTime()
{
    // The resource's modification time is the reference that decides whether an installed handler
    // counts as older.
    return QFileInfo(QString::fromLatin1(CRASHPAD_HANDLER_RESOURCE)).lastModified();
}

std::string ResourceBytes()
{
    QFile resource(QString::fromLatin1(CRASHPAD_HANDLER_RESOURCE));
    // EXPECT, not ASSERT, because this helper returns a value. A failed open returns empty bytes,
    // and the comparison fails.
    EXPECT_TRUE(resource.open(QIODevice::ReadOnly));
    return resource.readAll().toStdString();
}

void SetModified(const fs::path& file, const QDateTime& time)
{
    // Milliseconds split into seconds and nanoseconds. For example, 1500 ms gives {1, 500000000}.
    // Access and modification times are both set.
    const qint64 ms = time.toMSecsSinceEpoch();
    const timespec when{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Makes a folder read-only for everyone, root included, while it lives.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const fs::path& folder) : folder(folder)
    {
        // A bind mount of the folder onto itself, then a read-only remount, so even root cannot
        // write. readOnly stays false if either step fails, and the test then skips.
        mounted = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        readOnly =
            mounted && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        // Detaches only what was bound, even if the read-only remount failed.
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool readOnly = false;

private:
    fs::path folder;
    bool mounted = false;
};

// How the installed handler's modification time compares with the resource's.
enum class Installed { None, Older, Equal, Newer };

struct HandlerCase
{
    const char* name;
    Installed installed;
    bool readOnlyFolder;
    bool result;
    bool replaced;  // the resource's bytes with mode 0550 afterwards
};

void PrintTo(const HandlerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashpadHandler : public ::testing::Test
{
protected:
    void SetUp() override { FreshProgramData(); }
};

class CrashpadHandlerCases : public CrashpadHandler, public ::testing::WithParamInterface<HandlerCase>
{
};

TEST_P(CrashpadHandlerCases, IsInstalledWhenMissingOrOlder)
{
    const HandlerCase& c = GetParam();
    const auto oldMode = fs::owner_all;
    if (c.installed != Installed::None) {
        // A pre-existing handler with different bytes and mode 0700, so a replacement shows in
        // both its content and its mode.
        std::ofstream(kHandler.string()) << "installed before";
        fs::permissions(kHandler, oldMode);
        // One hour before, one hour after, or exactly the resource's time.
        const int offset = c.installed == Installed::Older ? -3600 : c.installed == Installed::Newer ? 3600 : 0;
        SetModified(kHandler, ResourceTime().addSecs(offset));
    }
    // The folder is made read-only only after the old handler is in place.
    const std::unique_ptr<ReadOnlyFolder> readOnly =
        c.readOnlyFolder ? std::make_unique<ReadOnlyFolder>(kProgramData) : nullptr;
    if (readOnly && !readOnly->readOnly)
        GTEST_SKIP() << "no read-only mount here";

    EXPECT_EQ(DistressMonitor::ExtractCrashpadHandler(kHandlerPath), c.result);
    if (c.replaced) {
        EXPECT_EQ(testing_support::readFile(kHandler.string()), ResourceBytes());
        EXPECT_EQ(fs::status(kHandler).permissions(), kHandlerMode);
    } else if (c.installed != Installed::None) {
        EXPECT_EQ(testing_support::readFile(kHandler.string()), "installed before");
        EXPECT_EQ(fs::status(kHandler).permissions(), oldMode) << "not touched";
    } else {
        EXPECT_FALSE(fs::exists(kHandler));
    }
}

// Only a missing or older handler is replaced. A read-only folder keeps an older one and still
// returns true. A missing handler in a read-only folder returns false.
const HandlerCase kHandlerCases[] = {
    {"Missing", Installed::None, false, true, true},
    {"Older", Installed::Older, false, true, true},
    {"AsNew", Installed::Equal, false, true, false},
    {"Newer", Installed::Newer, false, true, false},
    {"OlderButNotRemovable", Installed::Older, true, true, false},
    {"MissingAndNotWritable", Installed::None, true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CrashpadHandlerCases, ::testing::ValuesIn(kHandlerCases),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) { return info.param.name; });

TEST(CrashpadHandlerResource, HoldsTheStandInHandlerExecutable)
{
    const std::string bytes = ResourceBytes();
    // The resource starts with the ELF magic and has the same bytes as the file named by
    // PRAVELLO_CRASHPAD_HANDLER.
    EXPECT_EQ(bytes.substr(0, 4), "\x7f" "ELF");
    EXPECT_EQ(bytes, testing_support::readFile(PRAVELLO_CRASHPAD_HANDLER));
    EXPECT_TRUE(ResourceTime().isValid());
}

TEST_F(CrashpadHandler, ACopyWhoseModeCannotBeSetIsNotInstalled)
{
    // A separate process, so that the preloaded library, which makes setting the mode fail,
    // affects only the probe. The probe prints the extraction result.
    const testing_support::ProcessResult result = testing_support::runProcess(
        {"/usr/bin/env", std::string("LD_PRELOAD=") + PRAVELLO_FAIL_CHMOD,
         testing_support::preloadTolerantAsanOptions(), PRAVELLO_DISTRESS_PROBE, "extract", kHandler.string()});
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "false\n");
    // The copy whose mode could not be set is not left behind.
    EXPECT_FALSE(fs::exists(kHandler));
}

}  // namespace
