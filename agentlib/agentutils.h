#pragma once

// Agent utilities: the agent's directory layout under /opt/TesmoraAgent, the component
// files that the program carries as Qt resources, the record of the environment variables
// the agent sets for itself, and functions run once per name.

#include <boost/filesystem/path.hpp>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

// ---- Component files (agentutils_components.cpp) ----

// The whole content of a file, byte for byte; "" when it cannot be opened.
std::string ReadFileToString(const boost::filesystem::path& file);

// Reads a component descriptor, a JSON object with the optional string members "URL",
// "fileName" and "sha256". Each out-parameter is assigned only when its member is
// present; a "fileName" that is not a plain file name (empty, ".", "..", or holding a
// "/") is logged and not assigned. A file that is empty or not one JSON value is
// logged. Throws nlohmann::json::type_error for a member that is not a string; the
// members before it stay assigned.
void ReadComponentDescriptor(const boost::filesystem::path& file, std::string& url, std::string& fileName,
                             std::string& sha256);

// The digest of a file's content; empty when the file cannot be read.
QByteArray ComputeFileHash(const QString& path, QCryptographicHash::Algorithm algorithm);

// Makes targetDir/name a copy of the resource ":/name" unless their SHA-256 digests
// already agree. A stale copy is replaced by renaming a complete new copy over it, so a
// failed copy leaves it in place. True when the target is up to date afterwards. The
// std::string form takes UTF-8, the std::wstring form one code point per character.
bool UpdateComponent(const QString& targetDir, const QString& name);
bool UpdateComponent(const std::string& targetDir, const std::string& name);
bool UpdateComponent(const std::wstring& targetDir, const std::wstring& name);

// Asks PowerShell ("powershell.exe" on PATH) for the three newest entries of the
// Windows event log `logName`; true when a line of its answer contains one of
// `patterns` and begins with a local time "yyyy-MM-dd HH:mm:ss" later than `since`.
// False where PowerShell is missing, after 30 s to start or 30 s to finish, and for a
// log name with other characters than ASCII letters, digits, blanks and "-_./".
// Blocks the calling thread meanwhile.
bool HasEventLogEntriesSince(const QDateTime& since, const QString& logName, const QStringList& patterns);

// ---- Environment and run-once functions (agentutils_environment.cpp) ----

// The environment variables that the agent has set in its own process.
class AgentEnvVariables
{
public:
    // Sets the process environment variable `name` to `value` and records it; an empty value
    // removes the variable and its record. Both texts are NUL-terminated and not null. Throws
    // std::range_error for a value that is no code point (a surrogate, or above U+10FFFF),
    // after the record has changed.
    AgentEnvVariables& Set(const wchar_t* name, const wchar_t* value);

    // Name to value, for the variables whose last Set had a value. Read under m_mutex.
    std::map<std::wstring, std::wstring> m_variables;
    std::mutex m_mutex;
};

// The process-wide record, created empty at start-up; never null unless a caller swapped in
// an empty pointer.
AgentEnvVariables* GetAgentEnvVariables();
// Exchanges `variables` with the process-wide record: afterwards the process uses the
// caller's object and the caller holds the previous one. Only while no other thread uses it.
void SetAgentEnvVariables(std::shared_ptr<AgentEnvVariables>& variables);

// Runs `function` unless the distress monitor's store says that `name` ran already: the store
// holds "1" under `name` from the moment it starts ("0" or nothing: not yet; anything else:
// never). True when it ran; false when it was skipped, the store refused the flag, or no
// store is set. Exceptions of the store or of `function` pass to the caller, the flag stored.
bool ExecuteOneTimeFunction(std::function<void()> function, const std::string& name);

}  // namespace Tesmora::AgentLib
