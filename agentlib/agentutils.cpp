/*
 * Fixes the agent's directory layout under /opt/TesmoraAgent. The data and program-file
 * directories are constant texts, and the logs directory is created on demand below the data
 * directory.
 */
#include "agentlib/agentutils.h"

#include <boost/filesystem.hpp>

namespace Tesmora::AgentLib {
namespace {

const wchar_t* const kDataDirectory = L"/opt/TesmoraAgent/programdata";
const char* const kProgramFilesDirectory = "/opt/TesmoraAgent/programfiles";
const wchar_t* const kLogsSuffix = L"/logs";
constexpr auto kLogsMode = static_cast<boost::filesystem::perms>(0775);

}  // namespace

bool GetDataPathW(std::wstring& path)
{
    path = kDataDirectory;
    return true;
}

std::string GetDataPath()
{
    std::wstring wide;
    GetDataPathW(wide);
    // The directory text is ASCII: keeping the low byte of each character is exact.
    std::string narrow;
    narrow.reserve(wide.size());
    for (const wchar_t c : wide)
        narrow.push_back(static_cast<char>(c & 0xFF));
    return narrow;
}

std::string GetProgramFilesPath()
{
    return kProgramFilesDirectory;
}

std::string GetLogsPath()
{
    boost::filesystem::path logs;
    std::wstring data;
    if (GetDataPathW(data)) {
        logs = data + kLogsSuffix;
        boost::filesystem::create_directories(logs);
        // Applied on every call, so a mode changed by hand is reset. Unlike the creation mode, the
        // umask does not narrow it.
        boost::filesystem::permissions(logs, kLogsMode);
    }
    return logs.string();
}

}  // namespace Tesmora::AgentLib
