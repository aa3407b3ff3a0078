// scripts/busy-machine.sh: the busy processes it starts, keeps busy and ends, its runs, its exit
// status, its usage, and how a signal or a kill ends it and what of it reaches the command.
#include "ProcessRunner.h"
#include "TerminalJob.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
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
using testing_support::writeFile;

constexpr int kFactor = 2;
// Far above what any wait here takes when the script does its part, and far below the
// minute the long command runs.
constexpr std::chrono::milliseconds kBound = 20s;
// The CPU time each busy process is to take while the command runs: several times what one
// spins between its looks at its parent, which on a machine loaded many times over takes
// ten seconds or more; and the bound on that wait, still well below the command's minute.
constexpr std::chrono::milliseconds kBusyTime = 1s;
constexpr std::chrono::milliseconds kBusyBound = 40s;

int cores()
{
    const ProcessResult nproc = runProcess({"/usr/bin/nproc"});
    return nproc.exitCode == 0 ? std::stoi(nproc.standardOutput) : -1;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string word; stream >> word;)
        all.push_back(word);
    return all;
}

// The fields of /proc/PID/stat after the name (state, parent, ...); none once it is gone.
std::vector<std::string> statFields(const std::string& pid)
{
    const std::string stat = readFile("/proc/" + pid + "/stat");
    const std::size_t name = stat.rfind(')');
    return name == std::string::npos ? std::vector<std::string>{} : words(stat.substr(name + 1));
}

// Whether a process still runs: neither gone nor a zombie left to be reaped.
bool running(const std::string& pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return !fields.empty() && fields[0] != "Z";
}

// The CPU time a running process has taken, in user and system mode; nothing once it no longer runs.
std::optional<std::chrono::milliseconds> cpuTime(const std::string& pid)
{
    const std::vector<std::string> fields = statFields(pid);
    constexpr std::size_t kSystemTime = 12;  // after the user time, counted from the state
    if (fields.size() <= kSystemTime || fields[0] == "Z")
        return std::nullopt;
    const long long ticks = std::stoll(fields[kSystemTime - 1]) + std::stoll(fields[kSystemTime]);
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Polls `done` until it holds, for up to `bound`; whether it holds then.
template <typename Done>
bool afterAWhile(const Done& done, std::chrono::milliseconds bound = kBound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> stillRunningAfterAWhile(const std::vector<std::string>& pids)
{
    std::vector<std::string> left;
    afterAWhile([&] {
        left.clear();
        std::copy_if(pids.begin(), pids.end(), std::back_inserter(left), running);
        return left.empty();
    });
    return left;
}

// Those of `pids` that have not, running, taken kBusyTime of CPU time after a while; once one
// no longer runs, at once.
std::vector<std::string> shortOfBusyTimeAfterAWhile(const std::vector<std::string>& pids)
{
    std::vector<std::string> left;
    afterAWhile(
        [&] {
            left.clear();
            bool gone = false;
            for (const std::string& pid : pids) {
                const std::optional<std::chrono::milliseconds> taken = cpuTime(pid);
                gone = gone || !taken;
                if (!taken || *taken < kBusyTime)
                    left.push_back(pid);
            }
            return left.empty() || gone;
        },
        kBusyBound);
    return left;
}

bool existsAfterAWhile(const std::filesystem::path& file)
{
    return afterAWhile([&file] { return std::filesystem::exists(file); });
}

// Shell text that sets `session` to the pid of the command's session leader, whatever runs
// the command in its session, and `script` to the script's, the leader's parent.
constexpr const char* kFindScript =
    R"(session=$(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f4); script=$(sed 's/.*) //' /proc/$session/stat | cut -d' ' -f2); )";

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

    // Each run of the command records the script's children (the busy processes and the
    // leader of the command's session), then goes on as the case says.
    const TempDir dir;
    const std::string command = std::string(kFindScript)
                                + R"(cat /proc/$script/task/$script/children >> "$1/children"; echo >> "$1/children"; )"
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
        BusyCase{"StoppedByASignal", "kill -TERM $script", 143, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Records in "$1/pids", at once, the command's session (first line: its leader, the command and
// the minute it started), then the script's children: the busy processes and the leader.
constexpr const char* kMinuteCommand =
    R"(sleep 60 & echo $session $$ $! > "$1/p"; cat /proc/$script/task/$script/children >> "$1/p"; mv "$1/p" "$1/pids"; wait)";

// Shell text: each signal that stops the script, as the command gets it, recorded by name in
// "$1/signals"; then `during` runs, and a tenth of a second of cleaning up ends with "ended"
// and the command's end.
std::string recordingSignals(const std::string& during = ":")
{
    return R"(for s in TERM INT HUP QUIT; do trap "echo $s >> '$1/signals'; )" + during
           + R"(; sleep 0.1; echo ended >> '$1/signals'; exit" $s; done; )";
}

struct Recorded
{
    std::vector<std::string> command;  // the command's session: its leader, the command, what it started
    std::vector<std::string> busy;

    std::vector<std::string> all() const
    {
        std::vector<std::string> pids = command;
        pids.insert(pids.end(), busy.begin(), busy.end());
        return pids;
    }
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
        // The command's session is not in the script's process group.
        for (const std::string& pid : parseRecord(readFile(pidsFile())).command) {
            kill(-std::stoi(pid), SIGKILL);
            kill(std::stoi(pid), SIGKILL);
        }
        job.reset();
    }

    // The script, run by `bash` when given rather than by its own first line, with options and
    // the shell text of a command, which gets the case's directory as $1.
    void start(const std::vector<std::string>& options, const std::string& command, const std::string& terminal = {},
               const std::filesystem::path& bash = {})
    {
        std::vector<std::string> argv;
        if (!bash.empty())
            argv.push_back(bash.string());
        argv.push_back(PRAVELLO_BUSY_MACHINE);
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--", "/bin/sh", "-c", command, "sh", dir.string()});
        job.emplace(argv, dir.path() / "output", terminal);
    }

    // What the command records, once it has; nothing after kBound.
    std::optional<Recorded> recorded() const
    {
        if (!existsAfterAWhile(pidsFile()))
            return std::nullopt;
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
    const char* during;  // what the command does as it gets the signal
};

void PrintTo(const SignalCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedBy : public BusyMachineJob, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StoppedBy, EndsTheCommandAndTheBusyProcessesAtOnce)
{
    start({"-f", "1", "-r", "2"}, kFindScript + recordingSignals(GetParam().during) + kMinuteCommand);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();
    ASSERT_EQ(static_cast<int>(pids->busy.size()), cores()) << output();

    job->signal(GetParam().number, GetParam().to);
    // Within kBound, not after the command's minute nor its second run.
    const std::optional<int> status = job->waitForExit(kBound);
    ASSERT_TRUE(status) << "still running " << kBound.count() << " ms after the signal\n" << output();
    EXPECT_EQ(*status, 128 + GetParam().number) << output();

    EXPECT_EQ(stillRunningAfterAWhile(pids->all()), std::vector<std::string>{});
    // The command got the signal itself, and the time to clean up before it ended.
    EXPECT_EQ(readFile(dir.path() / "signals"), std::string(sigabbrev_np(GetParam().number)) + "\nended\n");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedBy,
    ::testing::Values(SignalCase{"Term", SIGTERM, TerminalJob::To::Process, ":"},
                      SignalCase{"Int", SIGINT, TerminalJob::To::Process, ":"},
                      SignalCase{"Hup", SIGHUP, TerminalJob::To::Process, ":"},
                      SignalCase{"Quit", SIGQUIT, TerminalJob::To::Process, ":"},
                      SignalCase{"IntToTheGroup", SIGINT, TerminalJob::To::ProcessGroup, ":"},
                      SignalCase{"TermToTheGroup", SIGTERM, TerminalJob::To::ProcessGroup, ":"},
                      // The stop goes on as the first signal began it.
                      SignalCase{"TermThenIntDuringTheStop", SIGTERM, TerminalJob::To::Process, "kill -INT $script"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusyMachineJob, ACommandThatIgnoresTheSignalIsKilledAfterASecond)
{
    start({"-f", "1"}, std::string(kFindScript) + "trap '' TERM; " + kMinuteCommand);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();

    const auto signalled = std::chrono::steady_clock::now();
    job->signal(SIGTERM);
    const std::optional<int> status = job->waitForExit(kBound);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status) << output();
    EXPECT_EQ(*status, 128 + SIGTERM) << output();
    // Given its second, and no more than a few.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(stillRunningAfterAWhile(pids->command), std::vector<std::string>{});
}

struct KillCase
{
    const char* name;
    TerminalJob::To to;  // the script alone, or its process group as timeout -s KILL and a CI runner's hard limit
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class KilledWith : public BusyMachineJob, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledWith, TheCommandAndTheBusyProcessesEnd)
{
    start({"-f", "1"}, std::string(kFindScript) + kMinuteCommand);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();
    ASSERT_EQ(static_cast<int>(pids->busy.size()), cores()) << output();

    job->signal(SIGKILL, GetParam().to);
    ASSERT_EQ(job->waitForExit(kBound), -1);
    EXPECT_EQ(stillRunningAfterAWhile(pids->all()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledWith,
                         ::testing::Values(KillCase{"TheScript", TerminalJob::To::Process},
                                           KillCase{"ItsProcessGroup", TerminalJob::To::ProcessGroup}),
                         [](const auto& info) { return std::string(info.param.name); });

// As a CI runner's hard limit that follows its time limit: the KILL comes while the script
// gives a command that outlasts the TERM its second.
TEST_F(BusyMachineJob, KilledWithItsProcessGroupWhileStoppingTheCommandEndsIt)
{
    start({"-f", "1"}, std::string(kFindScript) + R"(trap 'echo TERM >> "$1/signals"' TERM; )"
                           + R"(echo $session $$ > "$1/pids"; while :; do sleep 0.1; done)");
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();

    job->signal(SIGTERM);
    ASSERT_TRUE(existsAfterAWhile(dir.path() / "signals")) << output();
    job->signal(SIGKILL, TerminalJob::To::ProcessGroup);
    ASSERT_EQ(job->waitForExit(kBound), -1);
    EXPECT_EQ(stillRunningAfterAWhile(pids->command), std::vector<std::string>{});
}

TEST_F(BusyMachineJob, BusyProcessesTakeCpuTimeWhileTheCommandRuns)
{
    // The script run by bash under a name that holds ") ", as /proc/PID/stat shows it before
    // the fields that tell a busy process whether the script is still its parent.
    const std::filesystem::path bash = dir.path() / "busy) (bash";
    std::filesystem::create_symlink("/bin/bash", bash);
    start({"-f", "1"}, std::string(kFindScript) + kMinuteCommand, {}, bash);
    const std::optional<Recorded> pids = recorded();
    ASSERT_TRUE(pids) << output();
    ASSERT_EQ(static_cast<int>(pids->busy.size()), cores()) << output();

    EXPECT_EQ(shortOfBusyTimeAfterAWhile(pids->busy), std::vector<std::string>{});
    EXPECT_TRUE(running(pids->command.at(1)));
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
    start({"-f", "1"}, std::string(kFindScript) + R"(echo $session $$ > "$1/pids"; read -r line; echo "$line" > "$1/line")", terminal.device());
    ASSERT_TRUE(recorded()) << output();

    ASSERT_TRUE(terminal.type("hello\n"));
    ASSERT_EQ(job->waitForExit(kBound), 0) << output();
    EXPECT_EQ(readFile(dir.path() / "line"), "hello\n");
}

struct UsageCase
{
    const char* name;
    std::vector<std::string> arguments;  // COMMAND: a one-word command that leaves a mark
    int exitCode;                        // the command runs when it is 0
};

void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, RunsTheCommandOnlyWhenTheArgumentsAreRight)
{
    const TempDir dir;
    const std::filesystem::path command = dir.path() / "mark";
    writeFile(command, "#!/bin/sh\ntouch \"${0%/*}/ran\"\n");
    std::filesystem::permissions(command, std::filesystem::perms::owner_all);
    std::vector<std::string> argv{PRAVELLO_BUSY_MACHINE};
    for (const std::string& argument : GetParam().arguments)
        argv.push_back(argument == "COMMAND" ? command.string() : argument);

    const ProcessResult result = runProcess(argv);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.standardError;
    const bool ran = GetParam().exitCode == 0;
    EXPECT_EQ(std::filesystem::exists(dir.path() / "ran"), ran);
    EXPECT_EQ(result.standardError.rfind("usage: ", 0) == 0, !ran) << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Usage,
    ::testing::Values(UsageCase{"NoRuns", {"-r", "0", "--", "COMMAND"}, 2},
                      UsageCase{"RunsBelowZero", {"-r", "-1", "--", "COMMAND"}, 2},
                      UsageCase{"NoCommand", {"-f", "1", "--"}, 2},
                      UsageCase{"CommandWithoutTheSeparator", {"-f", "1", "COMMAND"}, 2},
                      UsageCase{"FactorNotANumber", {"-f", "x", "--", "COMMAND"}, 2},
                      UsageCase{"FactorEndingInALetter", {"-f", "1x", "--", "COMMAND"}, 2},
                      UsageCase{"FactorWithoutItsValue", {"-f"}, 2},
                      UsageCase{"OneWordCommand", {"-f", "1", "--", "COMMAND"}, 0},
                      UsageCase{"NoBusyProcesses", {"-f", "0", "--", "COMMAND"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
