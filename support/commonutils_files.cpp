#include "support/commonutils.h"

#include "agentlib/serverhosts.h"
#include "logging/kt_logger.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <string_view>
#include <thread>

namespace Tesmora::Common {

namespace {

namespace bfs = boost::filesystem;
namespace fs = std::filesystem;

constexpr std::size_t READ_BLOCK_SIZE = 64 * 1024;

// Copies a file beside `target` and renames the copy over it, so that an existing target
// is replaced in one step, as by a rename, and a failed copy leaves it untouched. Other
// kinds (directories) are copied recursively and never replace a target.
// (std::filesystem copies: Boost 1.74's copy_file fails across file systems.)
std::error_code CopyForMove(const fs::path& source, const fs::path& target)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(source, error))) {
        if (!error)
            fs::copy(source, target, fs::copy_options::recursive, error);
        return error;
    }
    const fs::path copy = target.parent_path()
                          / bfs::unique_path(target.filename().string() + ".%%%%-%%%%-%%%%.part").string();
    fs::copy_file(source, copy, fs::copy_options::none, error);
    if (!error)
        fs::rename(copy, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
    return error;
}

// The move that a rename across file systems cannot make: copy, then remove the source.
// Clear when the target is in place, even if the source stays; else the rename's error.
std::error_code MoveAcrossFileSystems(const std::string& source, const std::string& target,
                                      const std::error_code& renameError)
{
    LogErrorCode(renameError.value(), __FILE__, __LINE__,
                 "Failed to rename file {} to {}. The agent will proceed to copy the file and then remove the "
                 "original. Error: <{}>.",
                 source, target, renameError.message());
    const std::error_code copyError = CopyForMove(source, target);
    if (copyError) {
        LogErrorCode(copyError.value(), __FILE__, __LINE__, "Failed to copy file {} to {}. Error: <{}>.", source,
                     target, copyError.message());
        return renameError;
    }
    std::error_code removeError;
    fs::remove(source, removeError);
    if (removeError)
        LogErrorCode(removeError.value(), __FILE__, __LINE__, "Failed remove file {}. Error: <{}>.", source,
                     removeError.message());
    return {};
}

// One read of the whole file; false after an error, with `content` unchanged.
bool ReadWholeFile(std::string& content, const std::string& path)
{
    std::ifstream file;
    file.exceptions(std::ios::failbit | std::ios::badbit);
    try {
        file.open(path, std::ios::binary);
        std::string data;
        std::error_code noSize;
        const std::uintmax_t size = fs::file_size(path, noSize);
        if (!noSize)
            data.reserve(size + READ_BLOCK_SIZE);
        std::streambuf& buffer = *file.rdbuf();
        for (std::streamsize count = 1; count > 0;) {
            const std::size_t used = data.size();
            data.resize(used + READ_BLOCK_SIZE);
            count = std::max<std::streamsize>(buffer.sgetn(&data[used], READ_BLOCK_SIZE), 0);
            data.resize(used + static_cast<std::size_t>(count));
        }
        file.close();
        content = std::move(data);
        return true;
    } catch (const std::ios_base::failure& failure) {
        LogMessage(4, __FILE__, __LINE__, "Failed to read file. {}", failure.what());
    } catch (...) {
        LogMessage(4, __FILE__, __LINE__, "Failed to read file.");
    }
    return false;
}

// The three server host tables in one, a label kept from the first table that has it.
const AgentLib::ServerHostTable& MergedServerHosts()
{
    static const AgentLib::ServerHostTable merged = [] {
        AgentLib::ServerHostTable all = AgentLib::SERVER_HOST_TABLES.production;
        all.insert(AgentLib::SERVER_HOST_TABLES.test.begin(), AgentLib::SERVER_HOST_TABLES.test.end());
        all.insert(AgentLib::SERVER_HOST_TABLES.staging.begin(), AgentLib::SERVER_HOST_TABLES.staging.end());
        return all;
    }();
    return merged;
}

// `name` is the domain (its leading dot left out) or ends in it after a dot; a domain
// met anywhere else, such as "host.<domain>.elsewhere.net", does not count.
bool IsWithinDomain(std::string_view name, std::string_view domain)
{
    if (!domain.empty() && domain.front() == '.')
        domain.remove_prefix(1);
    if (domain.empty() || name.size() < domain.size() || name.substr(name.size() - domain.size()) != domain)
        return false;
    return name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.';
}

std::string CompleteHostName(const std::string& name, const AgentLib::ServerHostEntry& entry)
{
    const bool suffix = !entry.domain.empty() && entry.domain.front() == '.';
    return name + (suffix ? "" : ".") + entry.domain;
}

// Where the host part of a server name ends: before a ":port" (the name's one colon,
// followed by nothing but digits) and before the one trailing dot of a fully qualified
// name.
std::size_t HostPartLength(std::string_view name)
{
    std::size_t end = name.size();
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos && name.find_first_not_of("0123456789", colon + 1) == std::string_view::npos)
        end = colon;
    if (end > 0 && name[end - 1] == '.')
        --end;
    return end;
}

// The host name of a lower-case host part without a trailing dot or a port.
std::string ResolveHostPart(const std::string& host)
{
    const AgentLib::ServerHostTable& hosts = MergedServerHosts();
    if (host.find('.') != std::string::npos) {
        for (const auto& [label, entry] : hosts) {
            if (IsWithinDomain(host, entry.domain))
                return host;
        }
    }
    if (const auto exact = hosts.find(host); exact != hosts.end())
        return CompleteHostName(host, exact->second);
    for (const auto& [label, entry] : hosts) {
        if (entry.prefixMatch && host.compare(0, label.size(), label) == 0)
            return CompleteHostName(host, entry);
    }
    return host + AgentLib::DEFAULT_SERVER_DOMAIN;
}

}  // namespace

bool EnsureDirectory(const std::wstring& path)
{
    const bfs::path directory(path);
    const bfs::file_type type = bfs::status(directory).type();
    if (type != bfs::file_not_found)
        return type == bfs::directory_file;
    return bfs::create_directories(directory);
}

std::tuple<bool, int> RenameWithRetry(const std::string& source, const std::string& target, int attempts,
                                      unsigned int delayMs)
{
    const int total = std::max(attempts, 1);
    for (int attempt = 1; attempt <= total; ++attempt) {
        std::error_code error;
        try {
            fs::rename(source, target, error);
            if (error == std::errc::cross_device_link)
                error = MoveAcrossFileSystems(source, target, error);
            if (!error)
                return {true, 0};
            if (attempt == total) {
                LogErrorCode(error.value(), __FILE__, __LINE__, "Failed to rename file {} to {}. Error: <{}>.",
                             source, target, error.message());
                break;
            }
            LogErrorCode(error.value(), __FILE__, __LINE__, "Failed to rename file {} to {}. Error: <{}>. Retry in {} s.",
                         source, target, error.message(), static_cast<int>(delayMs / 1000));
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        } catch (...) {
            LogErrorCode(error.value(), __FILE__, __LINE__, "Failed to rename file {} to {}. Error: <{}>.", source,
                         target, error.message());
        }
    }
    return {false, 0};
}

bool ReadFileWithRetries(std::string& content, const std::string& path, int attempts)
{
    bool read = false;
    for (int left = std::max(attempts, 1); !read && left > 0; --left)
        read = ReadWholeFile(content, path) && !content.empty();
    return read;
}

std::string ResolveServerHost(const std::string& serverName)
{
    std::string name = serverName;
    std::use_facet<std::ctype<char>>(std::locale()).tolower(name.data(), name.data() + name.size());
    // The trailing dot and the port stay as written, after the resolved host.
    const std::size_t hostLength = HostPartLength(name);
    return ResolveHostPart(name.substr(0, hostLength)) + name.substr(hostLength);
}

bool IsRetryableHttpStatus(int status)
{
    return std::find(std::begin(RETRYABLE_HTTP_STATUSES), std::end(RETRYABLE_HTTP_STATUSES), status)
           != std::end(RETRYABLE_HTTP_STATUSES);
}

bool IsServerFailureStatus(int status)
{
    return status <= 0 || status >= 500;
}

std::vector<std::string> EmptyResult()
{
    return {};
}

}  // namespace Tesmora::Common
