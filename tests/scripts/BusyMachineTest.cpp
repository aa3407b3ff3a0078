// scripts/busy-machine.sh: the busy processes it starts and ends, its runs and its exit status.
#include "ProcessRunner.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::splitLines;
using testing_support::TempDir;

constexpr int kFactor = 2;

// Whether a process still runs: neither gone nor a zombie left to be reaped.
bool running(const std::string& pid)
{
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

struct BusyCase
{
    const char* name;
    const char* afterRecording;  // the rest of each run of the command
    int exitCode;                // the script's
    int runs;                    // of the command, of the 3 asked for
};

void PrintTo(const BusyCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusyMachine : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyMachine, RunsTheCommandBesideBusyProcessesThatEndWithIt)
{
    const ProcessResult nproc = runProcess({"/usr/bin/nproc"});
    ASSERT_EQ(nproc.exitCode, 0);
    const int busy = std::stoi(nproc.standardOutput) * kFactor;

    // Each run of the command records the script's children (the busy processes and
    // itself), then goes on as the case says.
    const TempDir dir;
    const std::string command =
        std::string(R"(cat /proc/$PPID/task/$PPID/children >> "$1/children"; echo >> "$1/children"; )")
        + GetParam().afterRecording;
    const ProcessResult result = runProcess({PRAVELLO_BUSY_MACHINE, "-f", std::to_string(kFactor), "-r", "3", "--",
                                             "/bin/sh", "-c", command, "sh", dir.string()});
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.standardError;

    const std::vector<std::string> runs = splitLines(readFile(dir.path() / "children"));
    ASSERT_EQ(static_cast<int>(runs.size()), GetParam().runs);
    std::vector<std::string> pids;
    for (const std::string& run : runs) {
        std::istringstream words(run);
        int children = 0;
        for (std::string pid; words >> pid; ++children)
            pids.push_back(pid);
        EXPECT_EQ(children, busy + 1);
    }
    // The script has ended them all by the time it exits.
    for (const std::string& pid : pids)
        EXPECT_FALSE(running(pid)) << pid;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BusyMachine,
    ::testing::Values(
        BusyCase{"EveryRunPasses", ":", 0, 3},
        BusyCase{"TheFirstFailureEndsTheRunsWithItsStatus", R"([ $(wc -l < "$1/children") -lt 2 ] || exit 7)", 7, 2},
        BusyCase{"StoppedByASignal", "kill -TERM $PPID", 143, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
