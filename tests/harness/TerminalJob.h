#pragma once

// A child started as a shell at a terminal starts a job: every signal at its default action
// and none blocked, in a process group of its own, or in a session of its own whose
// controlling terminal, a pseudo-terminal's device, is its standard input. Signalled and
// waited for with a bound; killed with its process group when it goes out of scope.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class TerminalJob
{
public:
    // Standard output and error go to `output`; standard input is `terminal`, or /dev/null
    // when that is empty. Throws std::runtime_error when the fork fails.
    TerminalJob(const std::vector<std::string>& argv, const std::filesystem::path& output,
                const std::string& terminal = {});
    ~TerminalJob();
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;

    enum class To { Process, ProcessGroup };

    pid_t pid() const { return child; }
    void signal(int number, To to = To::Process) const;
    // The exit status (-1 when a signal ended it), or nothing while it still runs after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    pid_t child;
    bool reaped = false;
    std::optional<int> exitCode;
};

}  // namespace testing_support
