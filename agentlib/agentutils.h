#pragma once

// Agent utilities: the agent's directory layout under /opt/TesmoraAgent, and the
// component files that the program carries as Qt resources.

#include <boost/filesystem/path.hpp>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QStringList>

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

}  // namespace Tesmora::AgentLib
