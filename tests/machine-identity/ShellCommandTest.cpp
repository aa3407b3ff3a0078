#include "machine-identity/os/linux/macaddressutil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Tesmora::Common;

namespace {

struct CommandCase
{
    const char* name;
    std::string command;
    std::string output;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShellCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ShellCommand, GivesTheOutputLessOneFinalLineFeed)
{
    EXPECT_EQ(RunShellCommand(GetParam().command.c_str()), GetParam().output);
}

const std::string kLongLine(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Commands, ShellCommand,
    ::testing::Values(CommandCase{"oneLine", "echo uuid", "uuid"},
                      CommandCase{"noLineFeed", "printf uuid", "uuid"},
                      CommandCase{"twoLineFeeds", "printf 'a\\n\\n'", "a\n"},
                      CommandCase{"crLf", "printf 'a\\r\\n'", "a\r"},
                      CommandCase{"severalLines", "printf 'a\\nb\\n'", "a\nb"},
                      CommandCase{"longerThanOneChunk", "printf '%s\\n%s\\n' " + kLongLine + " " + kLongLine,
                                  kLongLine + "\n" + kLongLine},
                      CommandCase{"noOutput", "true", ""},
                      CommandCase{"exitStatusIgnored", "echo out; exit 3", "out"},
                      CommandCase{"standardErrorNotCaptured", "echo err >&2; echo out", "out"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process that can open no further file descriptor, so that popen
// fails there; returns the child's exit status.
int runWithoutFreeDescriptors(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int lowestFree = dup(0);
        close(lowestFree);
        const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
        setrlimit(RLIMIT_NOFILE, &limit);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when the command cannot be started and the failure is popen's. Not under UBSan's type
// check, which probes memory through a pipe and so needs free descriptors itself.
__attribute__((no_sanitize("undefined"))) int startFailure()
{
    try {
        RunShellCommand("echo never");
    } catch (const std::runtime_error& error) {
        return std::string(error.what()) == "popen() failed!" ? 0 : 1;
    }
    return 2;
}

TEST(ShellCommandStart, FailureThrowsAndLeavesTheUuidEmpty)
{
    EXPECT_EQ(runWithoutFreeDescriptors(startFailure), 0);
    EXPECT_EQ(runWithoutFreeDescriptors([] { return GetSystemUuid().empty() ? 0 : 1; }), 0);
}

}  // namespace
