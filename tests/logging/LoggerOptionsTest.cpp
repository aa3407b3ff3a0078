// Console sinks, severity names, exclusion by attribute, the log file accessors, thread tags
// and the scope tracer.
#include "LogTestSupport.h"

#include <boost/log/exceptions.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace logging_test {
namespace {

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

const char* const kFile = "options.cpp";

TEST(SeverityFromName, ExactNamesElseTrace)
{
    // Matching is exact and case-sensitive: "INFO", "info " with its trailing space, "warn" and
    // the empty name all fall back to trace (0), while "normal" and "info" share 2 and "critical"
    // and "fatal" share 5.
    const std::pair<const char*, int> cases[] = {
        {"trace", 0},   {"debug", 1}, {"normal", 2},   {"info", 2},  {"warning", 3}, {"error", 4},
        {"critical", 5}, {"fatal", 5}, {"INFO", 0},     {"", 0},      {"info ", 0},   {"warn", 0},
    };
    for (const auto& [name, severity] : cases)
        EXPECT_EQ(AgentLogger::SeverityFromName(name), severity) << '"' << name << '"';
}

TEST_F(LoggerTest, ConsoleSinksPrintEachPassingRecordOnceMore)
{
    init();
    CapturedStream out(std::cout);
    // This sink passes warning (3) and up and the one below passes every severity, so info prints
    // once and warning twice: three lines.
    GetLogger()->AddConsoleSink(3);
    AddConsoleLog(0);
    LogMessage(2, kFile, 1, "info");
    LogMessage(3, kFile, 1, "warning");
    const std::vector<std::string> lines = splitLines(out.str());
    ASSERT_THAT(lines, SizeIs(3));
    EXPECT_THAT(lines[0], EndsWith("] info"));
    EXPECT_THAT(lines[1], EndsWith("] warning"));
    EXPECT_EQ(lines[2], lines[1]);
    // The console sinks use the file's layout (each reads the clock itself).
    EXPECT_EQ(loggedLines()[0].substr(12), lines[0].substr(12));

    // loggedLines shut the logger down, which removed both console sinks, so after a fresh Init
    // the warning reaches only the file.
    init();
    LogMessage(3, kFile, 1, "after shutdown no console sink is left");
    EXPECT_THAT(splitLines(out.str()), SizeIs(3));
}

TEST_F(LoggerTest, EnableConsoleLogAddsASinkForEverySeverity)
{
    init();
    CapturedStream out(std::cout);
    // The argument only sets consoleEnabled: even with false a sink is added, and it passes trace.
    GetLogger()->EnableConsoleLog(false);
    EXPECT_FALSE(GetLogger()->consoleEnabled);
    LogMessage(0, kFile, 1, "trace");
    EXPECT_THAT(splitLines(out.str()), ElementsAre(EndsWith("] trace")));
    GetLogger()->EnableConsoleLog(true);
    EXPECT_TRUE(GetLogger()->consoleEnabled);
}

TEST_F(LoggerTest, ExcludedAttributesAreKeptOnceAndReplaceTheSeverityFilter)
{
    InitOptions options;
    options.minSeverity = 3;
    init(options);
    AgentLogger& logger = *GetLogger();
    // A name already listed is ignored and the list keeps first-addition order; removing an
    // unlisted name changes nothing.
    logger.AddExcludedAttribute("noisy");
    logger.AddExcludedAttribute("noisy");
    logger.AddExcludedAttribute("chatty");
    EXPECT_THAT(logger.excludedAttributes, ElementsAre("noisy", "chatty"));
    logger.RemoveExcludedAttribute("unknown");
    logger.RemoveExcludedAttribute("noisy");
    EXPECT_THAT(logger.excludedAttributes, ElementsAre("chatty"));

    // Changing the list rebuilt the filter from the exclusions alone, so Init's minimum of 3 no
    // longer holds and debug (1) is written.
    LogMessage(1, kFile, 1, "debug passes the rebuilt filter");
    // Thread attributes belong to the calling thread, so each is set on a fresh thread and the
    // main thread stays untagged; even an error (4) is dropped when its thread carries an excluded
    // name.
    std::thread([] {
        AgentLogger::AddThreadAttribute("chatty");
        LogMessage(4, kFile, 1, "dropped: the thread carries an excluded attribute");
    }).join();
    std::thread([] {
        AgentLogger::AddThreadAttribute("noisy");  // no longer excluded
        LogMessage(2, kFile, 1, "info from another thread");
    }).join();
    EXPECT_THAT(loggedLines(), ElementsAre(EndsWith("] debug passes the rebuilt filter"),
                                           EndsWith("] info from another thread")));
}

TEST_F(LoggerTest, RemovingAnUnlistedNameStillLetsEverySeverityThrough)
{
    InitOptions options;
    options.minSeverity = 3;
    init(options);
    LogMessage(2, kFile, 1, "info filtered by Init");
    // Removing a name that was never added still rebuilds the filter, so from here info and debug
    // pass.
    GetLogger()->RemoveExcludedAttribute("never added");
    LogMessage(2, kFile, 1, "info");
    LogMessage(1, kFile, 1, "debug");
    EXPECT_THAT(loggedLines(), ElementsAre(EndsWith("] info"), EndsWith("] debug")));
}

TEST_F(LoggerTest, UnreadableNameThrowsAfterChangingTheListAndKeepsTheFilter)
{
    InitOptions options;
    options.minSeverity = 3;
    init(options);
    AgentLogger& logger = *GetLogger();
    // The name joins the list before the parse error is thrown, and Init's filter, minimum 3,
    // stays in place, so only the warning below is written.
    EXPECT_THROW(logger.AddExcludedAttribute("bad name)"), boost::log::parse_error);
    EXPECT_THAT(logger.excludedAttributes, ElementsAre("bad name)"));
    LogMessage(2, kFile, 1, "info still filtered");
    LogMessage(3, kFile, 1, "warning");
    EXPECT_THAT(loggedLines(), ElementsAre(EndsWith("] warning")));
}

TEST_F(LoggerTest, LogFileNameIsKnownOnceARecordOpenedTheFile)
{
    EXPECT_EQ(CurrentLogFileName(), "");
    EXPECT_EQ(ActiveLogFileName(), "");
    InitOptions options;
    options.fileNaming = FixedName;
    init(options);
    // Init alone opens no file; the name stays empty until the first record and, with FixedName,
    // is then <dir>/test.log.
    EXPECT_EQ(CurrentLogFileName(), "");
    LogMessage(2, kFile, 1, "opens the file");
    EXPECT_EQ(CurrentLogFileName(), (logDir.path() / "test.log").string());
    EXPECT_EQ(ActiveLogFileName(), CurrentLogFileName());
    GetLogger()->Shutdown();
    EXPECT_EQ(CurrentLogFileName(), "");
}

TEST_F(LoggerTest, FlushLogFileWritesBufferedRecords)
{
    FlushLogFile();  // nothing to flush before Init
    InitOptions options;
    options.autoFlush = false;
    init(options);
    // With autoFlush off the record stays buffered, yet the file is already open: its name is
    // known and it reads empty until FlushLogFile.
    LogMessage(2, kFile, 1, "buffered");
    const std::string file = CurrentLogFileName();
    EXPECT_EQ(readFile(file), "");
    FlushLogFile();
    EXPECT_THAT(readFile(file), EndsWith("] buffered\n"));
}

TEST(FileTimestamp, IsTheLocalTimeInFileNameForm)
{
    EXPECT_THAT(FileTimestamp(), MatchesRegex("20[0-9]{6}T[0-2][0-9]\\.[0-5][0-9]\\.[0-5][0-9]\\.[0-9]{3}"));
}

TEST_F(LoggerTest, ThreadTagsAreAnnouncedAndReadBackTrimmed)
{
    init();
    // While paused only records that skip the enabled check reach the file, so the tag
    // announcement is the sole line.
    GetLogger()->Pause();
    std::string tag, untagged, label;
    std::thread([&] {
        GetLogger()->SetThreadTag("abc");
        tag = GetLogger()->GetThreadTag();
        label = ThreadLabel();
    }).join();
    std::thread([&] { untagged = GetLogger()->GetThreadTag(); }).join();
    GetLogger()->Resume();

    EXPECT_EQ(tag, "abc");
    EXPECT_EQ(untagged, "");
    // The tag reads back as given, while the label pads it to six columns before the colon and
    // thread number; a thread that never set a tag reads empty.
    EXPECT_THAT(label, MatchesRegex("abc   :[0-9]+"));
    // Written while paused: the announcement does not test the enabled flag.
    const std::vector<std::string> lines = loggedLines();
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_THAT(lines[0], MatchesRegex(".{13}I abc   :[0-9]+ +0x[0-9a-f]{6,} will be represented as <abc   >"));
}

TEST_F(LoggerTest, ScopeTracerEnclosesItsBlockWhileDebugIsOn)
{
    // The tracer writes its entry and exit lines at debug severity only when Init enabled debug,
    // and their location is the tracer's own source file, not the __FILE__ passed in.
    for (const bool debug : {false, true}) {
        InitOptions options;
        options.debugEnabled = debug;
        init(options);
        {
            ScopeTracer tracer(__FILE__, __LINE__, "SendDistressSignal");
            LogMessage(2, kFile, 1, "inside");
        }
        const std::vector<std::string> lines = loggedLines();
        // Emptying the directory keeps the first run's file out of the second read.
        std::filesystem::remove_all(logDir.path());
        std::filesystem::create_directory(logDir.path());
        if (!debug) {
            EXPECT_THAT(lines, ElementsAre(EndsWith("] inside")));
            continue;
        }
        EXPECT_THAT(lines, ElementsAre(MatchesRegex(".{13}D .*kt_scope_tracer\\.cpp:[0-9]+\\] -->SendDistressSignal"),
                                       EndsWith("] inside"),
                                       MatchesRegex(".{13}D .*kt_scope_tracer\\.cpp:[0-9]+\\] <--SendDistressSignal")));
    }
}

}  // namespace
}  // namespace logging_test
