// The distress-signal throttle on an in-memory store, and with its clock set by
// faketime in a child process where the exact second matters.
#include "MemoryStorage.h"

#include "support/monitoring/distresssignal.h"

#include "ProcessRunner.h"
#include "TestFiles.h"

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace {

namespace fs = boost::filesystem;
using distress_test::MemoryStorage;
using Tesmora::Common::DistressSignal;
using Tesmora::Common::DistressStorage;
using Result = std::pair<bool, unsigned long>;

// One row of the interval table: a code as passed to ResendInterval and the number of seconds it
// must map to.
struct IntervalCase
{
    const char* code;
    std::uint32_t seconds;
};

// Codes are matched exactly. The lowercase minidump code and the exception code with a suffix both
// fall back to 86400, the same as the empty code.
TEST(ResendInterval, ByWholeCode)
{
    const IntervalCase cases[] = {
        {"", 86400},
        {"AGENT_LOGS_UPLOAD", 300},
        {"AGENT_UNHANDLED_EXCEPTION", 300},
        {"AGENT_UNHANDLED_EXCEPTION_0xC0000005", 86400},
        {"AGENT_MINIDUMP", 300},
        {"agent_minidump", 86400},
        {"KELTOPM_ENABLEMENT", 10},
        {"AGENT_UPGRADE_BLOCKED_BY_PROCESS", 21600},
        {"AGENT_START_BLOCKED_BY_PROCESS", 21600},
        {"COMPONENT_FAILED_TO_DOWNLOAD_", 86400},  // the prefix rule is the throttle's
    };
    // Streaming the code names the row that failed, since every row runs in this one test.
    for (const IntervalCase& c : cases)
        EXPECT_EQ(DistressSignal::ResendInterval(c.code), c.seconds) << c.code;
}

// A null store and a default-constructed base DistressStorage both answer (false, 1) on every
// call, so repeats are neither held back nor counted.
TEST(Throttle, WithoutAWorkingStoreNothingIsHeldBack)
{
    DistressStorage refusing;
    // The cast gives the initializer list a single element type, so nullptr and &refusing can
    // share one loop.
    for (DistressStorage* storage : {static_cast<DistressStorage*>(nullptr), &refusing}) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(DistressSignal::CheckThrottle(storage, "AGENT_MINIDUMP"), Result(false, 1));
    }
    // Without a store, UpdateCount reports (true, 1) for an occurrence that is held back.
    EXPECT_EQ(DistressSignal::UpdateCount(nullptr, "AGENT_MINIDUMP", true), Result(true, 1));
    EXPECT_EQ(DistressSignal::GetLastSentTime(&refusing, "AGENT_MINIDUMP"), 0);
}

// The first check writes the send time under the code and "1" under code + "_count". Later checks
// inside the interval return (true, n) and raise the stored count, but leave the send time alone.
TEST(Throttle, FirstOccurrencePassesThenTheNextAreCounted)
{
    MemoryStorage storage;
    // The stored time comes from the clock inside CheckThrottle, so it is bracketed by readings
    // taken before and after the call.
    const long before = std::time(nullptr);
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_LOGS_UPLOAD"), Result(false, 1));
    const long sent = std::stol(storage.entries.at("AGENT_LOGS_UPLOAD"));
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, std::time(nullptr));
    EXPECT_EQ(storage.entries.at("AGENT_LOGS_UPLOAD_count"), "1");

    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_LOGS_UPLOAD"), Result(true, 2));
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_LOGS_UPLOAD"), Result(true, 3));
    EXPECT_EQ(storage.entries.at("AGENT_LOGS_UPLOAD_count"), "3");
    EXPECT_EQ(storage.entries.at("AGENT_LOGS_UPLOAD"), std::to_string(sent));
    EXPECT_EQ(DistressSignal::GetLastSentTime(&storage, "AGENT_LOGS_UPLOAD"), sent);
}

TEST(Throttle, EntriesThatAreNoNumbers)
{
    MemoryStorage storage;
    // A send time that is no number is replaced by the next send, not thrown every time.
    storage.entries = {{"AGENT_LOGS_UPLOAD", "soon"}, {"AGENT_PROCESS_KILLED_BY_PATCHER", "x"}};
    // "soon" is treated as no earlier send, and the entry is overwritten with a number that
    // lexical_cast accepts.
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_LOGS_UPLOAD"), Result(false, 1));
    EXPECT_NO_THROW(boost::lexical_cast<long>(storage.entries.at("AGENT_LOGS_UPLOAD")));
    // An unparsable entry under the patcher code does not hold back AGENT_MINIDUMP.
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_MINIDUMP"), Result(false, 1));

    // A counter that is no number counts as 0.
    storage.entries["AGENT_LOGS_UPLOAD_count"] = "many";
    // The send time written at 85 holds this call back, and the counter goes from 0 to 1.
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "AGENT_LOGS_UPLOAD"), Result(true, 1));
    EXPECT_EQ(storage.entries.at("AGENT_LOGS_UPLOAD_count"), "1");

    // Numbers at the ends of the range are times long past or far ahead.
    storage.entries = {{"A", "-9223372036854775808"}, {"B", "9223372036854775807"}};
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "A"), Result(false, 1));
    // B lies far ahead but still passes, whereas ClockSetBackHoldsOnlyWithinTheInterval holds a
    // time at most one interval away.
    EXPECT_EQ(DistressSignal::CheckThrottle(&storage, "B"), Result(false, 1));
}

// GetLastSentTime, unlike CheckThrottle, does not tolerate bad entries: a missing key or a null
// store gives 0, but "12a" and "" throw.
TEST(Throttle, StoredTimes)
{
    MemoryStorage storage;
    EXPECT_EQ(DistressSignal::GetLastSentTime(&storage, "A"), 0);
    EXPECT_EQ(DistressSignal::GetLastSentTime(nullptr, "A"), 0);
    storage.entries = {{"A", "1772813132"}, {"B", "12a"}, {"C", ""}};
    EXPECT_EQ(DistressSignal::GetLastSentTime(&storage, "A"), 1772813132);
    EXPECT_THROW(DistressSignal::GetLastSentTime(&storage, "B"), boost::bad_lexical_cast);
    EXPECT_THROW(DistressSignal::GetLastSentTime(&storage, "C"), boost::bad_lexical_cast);

    const long before = std::time(nullptr);
    DistressSignal::SetLastSentTime(&storage, "D");
    EXPECT_GE(DistressSignal::GetLastSentTime(&storage, "D"), before);
    EXPECT_LE(DistressSignal::GetLastSentTime(&storage, "D"), std::time(nullptr));
    // This has no expectation; the test passes as long as the call returns.
    DistressSignal::SetLastSentTime(nullptr, "D");
}

// 2026-03-06 16:05:32 UTC.
constexpr long kStart = 1772813132;

// This formats an epoch second as UTC "YYYY-MM-DD HH:MM:SS" for faketime -f, and gmtime_r keeps
// the result independent of this process's TZ. For example, kStart gives "2026-03-06 16:05:32".
std::string FakeTimeSpec(long seconds)
{
    const std::time_t time = seconds;
    std::tm broken {};
    gmtime_r(&time, &broken);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &broken);
    return text;
}

// Runs the probe in a child process whose clock stands still at `seconds` (UTC, or the
// local time of `tz` when given).
testing_support::ProcessResult RunProbeAt(long seconds, const std::vector<std::string>& arguments,
                                          const std::string& tz = "UTC")
{
    // faketime reads the spec in the child's TZ, so `seconds` is the true epoch time only when tz
    // is UTC.
    std::vector<std::string> argv{"/usr/bin/env",
                                  "TZ=" + tz,
                                  testing_support::preloadTolerantAsanOptions(),
                                  PRAVELLO_FAKETIME,
                                  "-f",
                                  FakeTimeSpec(seconds),
                                  PRAVELLO_DISTRESS_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing_support::runProcess(argv);
}

// One probe run: its codes are checked in order within one process, and one (held, count) pair is
// expected per code.
struct Step
{
    long offset;  // seconds after kStart
    std::vector<std::string> codes;
    std::vector<Result> results;
};

class ThrottleClock : public ::testing::Test
{
protected:
    // This creates an empty store file for the first step's probe.
    void SetUp() override
    {
        std::ofstream(store.string()).flush();
    }

    // Each step is a new process, so throttle state carries over between steps only through the
    // store file.
    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            std::vector<std::string> arguments{"throttle", store.string()};
            arguments.insert(arguments.end(), step.codes.begin(), step.codes.end());
            const testing_support::ProcessResult result = RunProbeAt(kStart + step.offset, arguments);
            // A failing ASSERT returns from run, so the remaining steps are skipped.
            ASSERT_EQ(result.exitCode, 0) << result.standardError;
            std::istringstream lines(result.standardOutput);
            std::vector<Result> results;
            Result r;
            // Each pair reads as "0/1 count", and parsing stops at the first token that does not
            // fit.
            while (lines >> r.first >> r.second)
                results.push_back(r);
            EXPECT_EQ(results, step.results) << "at +" << step.offset << " s";
        }
    }

    std::string stored() const
    {
        std::ifstream in(store.string());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const testing_support::TempDir scratch;
    // scratch is declared before store, so it exists by the time store's initializer calls
    // scratch.string().
    const fs::path store = fs::path(scratch.string()) / "store";
};

const std::string kUpload = "AGENT_LOGS_UPLOAD";  // 300 s

// The hold covers exactly 300 s: +300 is held (5) and +301 passes, reporting 5 and restarting the
// clock. +601 is then held with 2, and +602 passes. The store ends with the time of +602 and a
// count of 1.
TEST_F(ThrottleClock, HeldBackUpToTheIntervalAndCountedUntilTheNextSend)
{
    run({{0, {kUpload}, {{false, 1}}},
         {10, {kUpload}, {{true, 2}}},
         {20, {kUpload}, {{true, 3}}},
         {30, {kUpload}, {{true, 4}}},
         {300, {kUpload}, {{true, 5}}},
         {301, {kUpload}, {{false, 5}}},
         {601, {kUpload}, {{true, 2}}},
         {602, {kUpload}, {{false, 2}}}});
    // The store file is written as tab-separated key/value lines.
    EXPECT_EQ(stored(), kUpload + "\t" + std::to_string(kStart + 602) + "\n" + kUpload + "_count\t1\n");
}

// A send time in the future also holds: 300 s ahead is held, 301 s ahead passes.
TEST_F(ThrottleClock, ClockSetBackHoldsOnlyWithinTheInterval)
{
    run({{0, {kUpload}, {{false, 1}}},
         {-300, {kUpload}, {{true, 2}}},
         {-301, {kUpload}, {{false, 2}}}});
}

// After the kill at +0, crash codes that were never sent are held with count 2: AGENT_MINIDUMP up
// to +300, and the suffixed exception code until +86401. The upload code at +0 shows that the kill
// does not hold other codes back.
TEST_F(ThrottleClock, KillByThePatcherHoldsCrashCodesBack)
{
    run({{0, {"AGENT_PROCESS_KILLED_BY_PATCHER", kUpload}, {{false, 1}, {false, 1}}},
         {300, {"AGENT_MINIDUMP", "AGENT_UNHANDLED_EXCEPTION_X"}, {{true, 2}, {true, 2}}},
         {301, {"AGENT_MINIDUMP", "AGENT_UNHANDLED_EXCEPTION_X"}, {{false, 2}, {true, 3}}},
         {86401, {"AGENT_UNHANDLED_EXCEPTION_X"}, {{false, 3}}}});
}

// Each code passes once at +0, so each keeps its own send time and count. At +301 only the code
// without the trailing underscore is still held, so that code is outside the prefix rule.
TEST_F(ThrottleClock, ComponentDownloadCodesShareAShortInterval)
{
    const std::vector<std::string> codes{"COMPONENT_FAILED_TO_DOWNLOAD_", "COMPONENT_FAILED_TO_DOWNLOAD_agent.zip",
                                         "COMPONENT_FAILED_TO_DOWNLOAD"};
    run({{0, codes, {{false, 1}, {false, 1}, {false, 1}}},
         {300, codes, {{true, 2}, {true, 2}, {true, 2}}},
         {301, codes, {{false, 2}, {false, 2}, {true, 3}}}});
}

// The clock is set to local 18:05:32, so the file name carries 1772820332000, that is (kStart +
// 7200) × 1000, while signalTime is the true UTC 16:05:32.
TEST(SignalClock, FileNameIsLocalMillisecondsAndSignalTimeIsUtc)
{
    const testing_support::TempDir scratch;
    const fs::path folder(scratch.string());
    // Two hours east of UTC: the local 18:05:32 is 16:05:32 UTC.
    const testing_support::ProcessResult result =
        RunProbeAt(kStart + 7200, {"signal", folder.string(), "AGENT_MINIDUMP"}, "XXX-2");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The name is "_ws_agent_signal", then the milliseconds, "-", the code, and ".json".
    const fs::path file = folder / "_ws_agent_signal1772820332000-AGENT_MINIDUMP.json";
    EXPECT_EQ(result.standardOutput, file.string() + "\n");
    const std::string json = testing_support::readFile(file.string());
    // The search includes the four-space indentation and the newline, so this checks the exact
    // layout the writer produces.
    EXPECT_NE(json.find("    \"signalTime\": \"2026-03-06T16:05:32Z\",\n"), std::string::npos) << json;
}

}  // namespace
