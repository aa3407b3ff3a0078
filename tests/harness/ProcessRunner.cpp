/*
 * Runs a program with its standard output and error captured through two pipes, under one
 * deadline. The child dups the pipes' write ends onto descriptors 1 and 2 and execs; the parent
 * closes its own copies, so drain sees end of file once the child's side closes. On time-out the
 * child is killed, and waitpid reaps it either way before the exit code is read.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

void closePipe(int fds[2])
{
    close(fds[0]);
    close(fds[1]);
}

[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options,
                            int out[2], int err[2])
{
    // The dup2 copies are not close-on-exec, so they survive execv while the originals close.
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    closePipe(out);
    closePipe(err);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
        _exit(127);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path; exit code 127 reports a failed chdir
    // or exec.
    execv(args[0], args.data());
    _exit(127);
}

// Reads both pipes until they close or the deadline passes; false on time-out.
bool drain(int outFd, int errFd, ProcessResult& result, Clock::time_point deadline)
{
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    int open = 2;
    while (open > 0) {
        // Recomputed each round so that poll never waits past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0)
            continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            // A hang-up or error also triggers a read, which gets 0 or -1 and marks that pipe
            // done; poll skips fds of -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    if (argv.empty())
        throw std::invalid_argument("runProcess: no program");
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("runProcess: pipe failed");

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("runProcess: fork failed");
    if (pid == 0)
        execChild(argv, options, out, err);

    // Without this, the parent's own write ends would keep drain from ever seeing end of file.
    close(out[1]);
    close(err[1]);
    ProcessResult result;
    result.timedOut = !drain(out[0], err[0], result, Clock::now() + options.timeout);
    if (result.timedOut)
        kill(pid, SIGKILL);
    close(out[0]);
    close(err[0]);

    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// An inherited "a=1" gives "ASAN_OPTIONS=a=1:verify_asan_link_order=0".
std::string preloadTolerantAsanOptions()
{
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (inherited ? std::string(inherited) + ":" : "") + "verify_asan_link_order=0";
}

}  // namespace testing_support
