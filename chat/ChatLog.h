#pragma once

// The chat client's log: its directory and the set-up of the process-wide logger.

#include <QString>

#include <string>

inline const QString kAgentLogDirectory = QStringLiteral("/opt/TesmoraAgent/programdata/logs");
inline const QString kChatLogSubdirectory = QStringLiteral("/ktchat");
inline const std::string kChatLogBaseName = "PravelloChat";
inline const std::string kChatLogVersion = "v1.0";

// Empty until initChatLogger sets it.
extern QString chatLogDirectory;

// Sets chatLogDirectory, creates it when missing (noting that on standard output, or the
// failure on standard error) and, when it exists, starts the logger with timestamped
// file names "PravelloChat" + suffix.
void initChatLogger(const std::string& suffix);

// Replaces an unusable chatLogDirectory (empty, not a directory, missing, not writable)
// by the system's temporary directory. A running logger keeps its directory.
void ensureLogDirectoryUsable();
