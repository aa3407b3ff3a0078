#include "TerminalJob.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

void resetSignals()
{
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        sigaction(number, &defaultAction, nullptr);  // fails harmlessly for KILL, STOP and the reserved
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Standard input: the terminal, made the controlling one of a new session, or /dev/null.
bool openInput(const std::string& terminal)
{
    if (terminal.empty()) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        return null >= 0 && dup2(null, STDIN_FILENO) >= 0;
    }
    if (setsid() < 0)
        return false;
    const int tty = open(terminal.c_str(), O_RDWR);
    return tty >= 0 && ioctl(tty, TIOCSCTTY, 0) == 0 && dup2(tty, STDIN_FILENO) >= 0;
}

[[noreturn]] void execChild(const std::vector<char*>& args, const char* output, const std::string& terminal)
{
    resetSignals();
    const int out = open(output, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0 || !openInput(terminal))
        _exit(127);
    execv(args[0], args.data());
    _exit(127);
}

}  // namespace

TerminalJob::TerminalJob(const std::vector<std::string>& argv, const std::filesystem::path& output,
                         const std::string& terminal)
{
    if (argv.empty())
        throw std::invalid_argument("TerminalJob: no program");
    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string outputName = output.string();

    child = fork();
    if (child < 0)
        throw std::runtime_error("TerminalJob: fork failed");
    if (child == 0)
        execChild(args, outputName.c_str(), terminal);
    if (terminal.empty())
        setpgid(child, child);  // as the child does, so that the group is there on return
}

TerminalJob::~TerminalJob()
{
    // The group too once the child is reaped: what it started may live on in it.
    kill(-child, SIGKILL);
    if (!reaped) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

void TerminalJob::signal(int number, To to) const
{
    kill(to == To::ProcessGroup ? -child : child, number);
}

std::optional<int> TerminalJob::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            reaped = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return exitCode;
}

}  // namespace testing_support
