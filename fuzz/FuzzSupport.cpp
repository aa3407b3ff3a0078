/*
 * Starts the logger for a fuzz target at fatal severity, writing into a fresh directory made by
 * mkdtemp under the system's temporary directory, which an exit handler removes; a failed mkdtemp
 * throws std::runtime_error.
 */
#include "FuzzSupport.h"

#include "logging/kt_logger.h"

#include <filesystem>
#include <stdexcept>

namespace fuzz_support {

void SilenceLogging()
{
    std::string dir = (std::filesystem::temp_directory_path() / "pravello-fuzz.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    static const std::string logDir = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(logDir, ignored);
    });
    GetLogger()->Init(logDir, "fuzz", false, "", boost::log::trivial::fatal, false, 0, 1, 1'000'000, TimeOnly,
                      Timestamped, false);
}

}  // namespace fuzz_support
