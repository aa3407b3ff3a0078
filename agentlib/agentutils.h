#pragma once

// Agent utilities: the agent's directory layout under /opt/TesmoraAgent.

#include <string>

namespace Tesmora::AgentLib {

// Sets `path` to the agent data directory; always true.
bool GetDataPathW(std::wstring& path);

// "/opt/TesmoraAgent/programdata"
std::string GetDataPath();

// "/opt/TesmoraAgent/programfiles"
std::string GetProgramFilesPath();

// "/opt/TesmoraAgent/programdata/logs", created when missing and given mode 0775 on
// every call. Throws boost::filesystem::filesystem_error when that fails.
std::string GetLogsPath();

}  // namespace Tesmora::AgentLib
