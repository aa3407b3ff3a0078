#include "logging/kt_rotated_file_collector.h"

#include "logging/kt_local_time.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>

#include <utility>

namespace fs = boost::filesystem;
namespace sinks = boost::log::sinks;

namespace {

// The stamp of a rotated name, as a file-name pattern (for scans) and as written.
constexpr const char* STAMP_PATTERN = "%Y%m%d_%H%M%S";
constexpr const char* COUNTER_PATTERN = "%N";

std::string rotationStamp()
{
    const LocalTime now = LocalTimeNow();
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", now.year, now.month, now.day, now.hours, now.minutes,
                       now.seconds);
}

}  // namespace

RotatedFileCollector::RotatedFileCollector(boost::shared_ptr<sinks::file::collector> storage, fs::path dir,
                                           std::string baseName)
    : storage(std::move(storage)), dir(std::move(dir)), baseName(std::move(baseName))
{
}

fs::path RotatedFileCollector::rotatedName(std::string_view stamp, std::string_view counter) const
{
    return dir / (counter.empty() ? fmt::format("{}_{}.log", baseName, stamp)
                                  : fmt::format("{}_{}_{}.log", baseName, stamp, counter));
}

fs::path RotatedFileCollector::rotatedName(std::string_view stamp, unsigned counter) const
{
    return rotatedName(stamp, counter == 0 ? std::string() : std::to_string(counter));
}

void RotatedFileCollector::store_file(const fs::path& activeFile)
{
    const std::string stamp = rotationStamp();
    // The counters of this second up to the latest one have been used already.
    unsigned counter = stamp == lastStamp ? lastCounter + 1 : 0;
    // Only this sink rotates into these names, and it does so under its backend lock.
    while (fs::exists(rotatedName(stamp, counter)))
        ++counter;
    const fs::path rotated = rotatedName(stamp, counter);
    fs::rename(activeFile, rotated);
    lastStamp = stamp;
    lastCounter = counter;
    storage->store_file(rotated);
}

uintmax_t RotatedFileCollector::scan_for_files(sinks::file::scan_method method, const fs::path& /*pattern*/,
                                               unsigned int* counter)
{
    // The counters of rotated names are this collector's own, not the backend's file counter.
    return storage->scan_for_files(method, rotatedName(STAMP_PATTERN, ""), counter) +
           storage->scan_for_files(method, rotatedName(STAMP_PATTERN, COUNTER_PATTERN), nullptr);
}
