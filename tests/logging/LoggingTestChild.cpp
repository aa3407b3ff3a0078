// A process of its own for the logging tests that need one: a faked clock, a crash, or a logger
// that no Init has touched yet.
//   logging_test_child midnight <dir>   logs before and after the next local midnight
//   logging_test_child frozen <dir>     a console sink before Init, one record, the file stamp
//   logging_test_child abort <dir>      logs with autoFlush on, then abort()
//   logging_test_child exit <dir>       logs from an exit handler that runs after the logger is gone
#include "logging/kt_logger.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

void init(const std::string& dir, const char* baseName, bool autoFlush, bool banners)
{
    GetLogger()->Init(dir, baseName, false, "9.8.7", 0, autoFlush, 0, 100, 0xFFFFFFFFu, TimeOnly, Timestamped,
                      banners);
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: logging_test_child midnight|frozen|abort|exit <dir>\n";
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
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}
