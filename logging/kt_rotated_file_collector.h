#pragma once

// The collector of RenamedOnRotation log files: it gives each rotated file its dated name and
// hands it to a Boost.Log collector, which keeps the rotated files within their limits.

#include <boost/filesystem/path.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <string_view>

// A file rotated at 09:05:03 on 5 January 2024 becomes base_20240105_090503.log. The name has a
// resolution of one second, so when it is taken the file becomes base_20240105_090503_1.log, then
// _2 and so on: no rotated file is ever replaced. The backend leaves the active file's name as it
// is and calls store_file and scan_for_files under its lock.
class RotatedFileCollector : public boost::log::sinks::file::collector
{
public:
    RotatedFileCollector(boost::shared_ptr<boost::log::sinks::file::collector> storage,
                         boost::filesystem::path dir, std::string baseName);

    void store_file(const boost::filesystem::path& activeFile) override;
    // Finds the rotated files of both forms; the pattern the backend passes is its active name.
    uintmax_t scan_for_files(boost::log::sinks::file::scan_method method, const boost::filesystem::path& pattern,
                             unsigned int* counter) override;

private:
    // base_<stamp>.log, or base_<stamp>_<counter>.log for a non-empty counter.
    boost::filesystem::path rotatedName(std::string_view stamp, std::string_view counter) const;
    boost::filesystem::path rotatedName(std::string_view stamp, unsigned counter) const;  // 0: none

    boost::shared_ptr<boost::log::sinks::file::collector> storage;
    boost::filesystem::path dir;
    std::string baseName;
    std::string lastStamp;     // of the latest rotation
    unsigned lastCounter = 0;  // the counter it took (0: none)
};
