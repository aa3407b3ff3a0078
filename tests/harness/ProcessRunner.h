#pragma once

// Runs a child process with a bounded wait and collects what it printed.

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult
{
    int exitCode = -1;      // the exit status, or -1 when the child did not exit normally
    bool timedOut = false;  // killed after the time-out
    std::string standardOutput;
    std::string standardError;
};

struct ProcessOptions
{
    std::string workingDirectory;  // empty: the caller's
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// "ASAN_OPTIONS=..." for a child that preloads a library (libfaketime, an interposer) ahead of
// the sanitizer runtime: the caller's options, without the check of the libraries' order.
std::string preloadTolerantAsanOptions();

}  // namespace testing_support
