// A process of its own for the logging tests that need one: a faked clock, a crash, or a logger
// that no Init has touched yet.
//   logging_test_child midnight <dir>   logs before and after the next local midnight
//   logging_test_child frozen <dir>     a console sink before Init, one record, the file stamp
//   logging_test_child abort <dir>      logs with autoFlush on, then abort()
//   logging_test_child exit <dir>       logs from an exit handler that runs after the logger is gone
//   logging_test_child renamed <dir>    four records through 200-byte RenamedOnRotation files
//   logging_test_child fallback <dir>   four threads log while the logger is initialised and shut down
#include "logging/kt_logger.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

void init(const std::string& dir, const char* baseName, bool autoFlush, bool banners,
          std::int32_t fileNaming = Timestamped, std::uint32_t rotationSize = 0)
{
    GetLogger()->Init(dir, baseName, false, "9.8.7", 0, autoFlush, rotationSize, 100, 0xFFFFFFFFu, TimeOnly,
                      fileNaming, banners);
}

int midnight(const std::string& dir)
{
    init(dir, "midnight", false, true);
    // The midnight check starts its clock at the first record written into an open file.
    LogMessage(2, "child.cpp", 1, "opening");
    LogMessage(2, "child.cpp", 1, "before midnight");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    LogMessage(2, "child.cpp", 2, "after midnight");
    GetLogger()->Shutdown();
    return 0;
}

int frozen(const std::string& dir)
{
    AddConsoleLog(0);
    init(dir, "frozen", false, false);
    LogMessage(2, "child.cpp", 3, "frozen in time");
    std::cout << FileTimestamp() << std::endl;
    return 0;
}

[[noreturn]] void crash(const std::string& dir)
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    init(dir, "crash", true, false);
    LogMessage(2, "child.cpp", 4, "first words");
    LogMessage(4, "child.cpp", 5, "last words before abort");
    std::abort();
}

void logAtExit()
{
    LogMessage(2, "child.cpp", 6, "from an exit handler");
    LogErrorCode(1, "child.cpp", 7, "from an exit handler {}", 2);
}

int exitHandler(const std::string& dir)
{
    // Registered before the logger exists, so it runs after the logger's own exit handler.
    std::atexit(&logAtExit);
    init(dir, "exit", true, false);
    LogMessage(2, "child.cpp", 8, "before exit");
    return 0;
}

int renamed(const std::string& dir)
{
    init(dir, "renamed", false, false, RenamedOnRotation, 200);  // two records to a file
    for (int i = 0; i < 4; ++i)
        LogMessage(2, "child.cpp", 9, "renamed record {}", i);
    GetLogger()->Shutdown();
    return 0;
}

// Every form of the log call, on standard error while the logger is not running; the formatted
// forms lack an argument, so that they fail while it runs.
void logEveryFallback(int thread)
{
    LogMessage(2, "child.cpp", 10, fmt::format("thread {} text", thread));
    LogMessage(2, "child.cpp", 11, "thread {} {}", thread);
    LogErrorCode(1, "child.cpp", 12, "thread {} {}", thread);
}

int fallback(const std::string& dir)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &done] {
            while (!done) {
                logEveryFallback(t);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    for (int cycle = 0; cycle < 4; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        init(dir, "fallback", false, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        GetLogger()->Shutdown();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: logging_test_child midnight|frozen|abort|exit|renamed|fallback <dir>\n";
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "midnight")
        return midnight(argv[2]);
    if (mode == "frozen")
        return frozen(argv[2]);
    if (mode == "abort")
        crash(argv[2]);
    if (mode == "exit")
        return exitHandler(argv[2]);
    if (mode == "renamed")
        return renamed(argv[2]);
    if (mode == "fallback")
        return fallback(argv[2]);
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}
