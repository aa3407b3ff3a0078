// scripts/busy-machine.sh: the busy processes it starts and ends, its runs, its exit status, its
// usage, and how a signal or a kill ends it.
#include "ProcessRunner.h"
#include "TerminalJob.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::ProcessResult;
using testing_support::readFile;
using testing_support::runProcess;
using testing_support::splitLines;
using testing_support::TempDir;
using testing_support::TerminalJob;

constexpr int kFactor = 2;
// Far above what any wait here takes when the script does its part, and far below the
// minute the long command runs.
constexpr std::chrono::milliseconds kBound = 20s;

int cores()
{
    const ProcessResult nproc = runProcess({"/usr/bin/nproc"});
    return nproc.exitCode == 0 ? std::stoi(nproc.standardOutput) : -1;
}

// Whether a process still runs: neither gone nor a zombie left to be reaped.
bool running(const std::string& pid)
{
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// Polls until none of `pids` runs, for up to kBound; those still running.
std::vector<std::string> stillRunningAfterAWhile(const std::vector<std::string>& pids)
{
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::vector<std::string> left;
    do {
        left.clear();
        std::copy_if(pids.begin(), pids.end(), std::back_inserter(left), running);
        if (left.empty() || std::chrono::steady_clock::now() >= deadline)
            return left;
        std::this_thread::sleep_for(50ms);
    } while (true);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string word; stream >> word;)
        all.push_back(word);
    return all;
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
    const int busy = cores() * kFactor;
    ASSERT_GT(busy, 0);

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
        const std::vector<std::string> children = words(run);
        EXPECT_EQ(static_cast<int>(children.size()), busy + 1);
        pids.insert(pids.end(), children.begin(), children.end());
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

// Each case's command records in "$1/pids", at once, its own pid and those of what it started
// (first line), then the script's children: the busy processes and itself.
constexpr const char* kMinuteCommand =
    R"(sleep 60 & echo $$ $! > "$1/p"; cat /proc/$PPID/task/$PPID/children >> "$1/p"; mv "$1/p" "$1/pids"; wait)";

struct Recorded
{
    std::vector<std::string> command;  // the command, then what it started
    std::vector<std::string> busy;
};

Recorded parseRecord(const std::string& text)
{
    const std::vector<std::string> lines = splitLines(text);
    Recorded pids;
    if (!lines.empty())
        pids.command = words(lines[0]);
    for (const std::string& pid : words(lines.size() > 1 ? lines[1] : ""))
        if (pids.command.empty() || pid != pids.command.front())
            pids.busy.push_back(pid);
    return pids;
}

// The script started as from a terminal, with a command that records its pids. Whatever a
// case leaves behind, failed or not, ends with it.
class BusyMachineJob : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The command, in a session of its own, outlives the script's process group.
        for (const std::string& pid : parseRecord(readFile(pidsFile())).command) {
            kill(-std::stoi(pid), SIGKILL);
            kill(std::stoi(pid), SIGKILL);
        }
        job.reset();
    }

    void start(const std::vector<std::string>& options, const std::string& command, const std::string& terminal = {})
    {
        std::vector<std::string> argv{PRAVELLO_BUSY_MACHINE};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", command, "sh", dir.string()});
        job.emplace(argv, dir.path() / "output", terminal);
    }

    // What the command records, once it has; nothing after kBound.
    std::optional<Recorded> recorded() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!std::filesystem::exists(pidsFile())) {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return parseRecord(readFile(pidsFile()));
    }

    std::string output() const { return readFile(dir.path() / "output"); }
    std::filesystem::path pidsFile() const { return dir.path() / "pids"; }

    TempDir dir;
    std::optional<TerminalJob> job;
};

struct SignalCase
{
    const char* name;
    int number;
    TerminalJob::To to;  // the script alone, or its process group as a terminal's Ctrl-C or timeout(1)
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedBy : public BusyMachineJob, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StoppedBy, EndsTheCommandAndTheBusyProcessesAtOnce)
{
    start({"-f", "1", "-r", "2"}, kMinuteCommand);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();
    ASSERT_EQ(static_cast<int>(pids->busy.size()), cores()) << output();

    job->signal(GetParam().number, GetParam().to);
    // Within kBound, not after the command's minute nor its second run.
    const std::optional<int> status = job->waitForExit(kBound);
    ASSERT_TRUE(status) << "still running " << kBound.count() << " ms after the signal\n" << output();
    EXPECT_EQ(*status, 128 + GetParam().number) << output();

    std::vector<std::string> all = pids->command;
    all.insert(all.end(), pids->busy.begin(), pids->busy.end());
    EXPECT_EQ(stillRunningAfterAWhile(all), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedBy,
    ::testing::Values(SignalCase{"Term", SIGTERM, TerminalJob::To::Process},
                      SignalCase{"Int", SIGINT, TerminalJob::To::Process},
                      SignalCase{"Hup", SIGHUP, TerminalJob::To::Process},
                      SignalCase{"Quit", SIGQUIT, TerminalJob::To::Process},
                      SignalCase{"IntToTheGroup", SIGINT, TerminalJob::To::ProcessGroup},
                      SignalCase{"TermToTheGroup", SIGTERM, TerminalJob::To::ProcessGroup}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusyMachineJob, BusyProcessesEndByThemselvesWhenTheScriptIsKilled)
{
    start({"-f", "1"}, kMinuteCommand);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();
    ASSERT_EQ(static_cast<int>(pids->busy.size()), cores()) << output();

    job->signal(SIGKILL);
    ASSERT_EQ(job->waitForExit(kBound), -1);
    EXPECT_EQ(stillRunningAfterAWhile(pids->busy), std::vector<std::string>{});
}

// A pseudo-terminal whose device a job gets as its controlling terminal.
class PseudoTerminal
{
public:
    PseudoTerminal() : master(open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
    }
    ~PseudoTerminal() { close(master); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    std::string device() const { return ptsname(master); }
    bool type(const std::string& text) const
    {
        return write(master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    int master;
};

TEST_F(BusyMachineJob, TheCommandReadsTheTerminalTheScriptWasStartedAt)
{
    const PseudoTerminal terminal;
    start({"-f", "1"}, R"(echo $$ > "$1/pids"; read -r line; echo "$line" > "$1/line")", terminal.device());
    ASSERT_TRUE(recorded()) << output();

    ASSERT_TRUE(terminal.type("hello\n"));
    ASSERT_EQ(job->waitForExit(kBound), 0) << output();
    EXPECT_EQ(readFile(dir.path() / "line"), "hello\n");
}

struct UsageCase
{
    const char* name;
    std::vector<std::string> options;
    bool withCommand;
    int exitCode;  // the command runs when it is 0
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, RunsTheCommandOnlyWhenTheArgumentsAreRight)
{
    const TempDir dir;
    std::vector<std::string> argv{PRAVELLO_BUSY_MACHINE};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.push_back("--");
    if (GetParam().withCommand)
        argv.insert(argv.end(), {"/bin/sh", "-c", R"(touch "$1/ran")", "sh", dir.string()});

    const ProcessResult result = runProcess(argv);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.standardError;
    const bool ran = GetParam().exitCode == 0;
    EXPECT_EQ(std::filesystem::exists(dir.path() / "ran"), ran);
    EXPECT_EQ(result.standardError.rfind("usage: ", 0) == 0, !ran) << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    ::testing::Values(UsageCase{"NoRuns", {"-r", "0"}, true, 2}, UsageCase{"NoCommand", {"-f", "1"}, false, 2},
                      UsageCase{"FactorNotANumber", {"-f", "x"}, true, 2},
                      UsageCase{"NoBusyProcesses", {"-f", "0"}, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
