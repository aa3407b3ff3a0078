#pragma once

// What the end-to-end tests of the real pravello-chat share: the agent paths it writes,
// x-window.py (see tests/harness) and its log files.

#include "ProcessRunner.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <string>
#include <vector>

namespace end_to_end {

extern const QString kLockFile;
extern const QString kLogDirectory;

// Runs x-window.py with these arguments.
testing_support::ProcessResult runXWindow(const std::vector<std::string>& arguments);
// Runs x-window.py, expects it to succeed and returns what it printed, trimmed.
std::string xWindow(const std::vector<std::string>& arguments);

// The names of the files in the chat log directory, and their text one after another.
QStringList logFiles();
QString logText();

// Whether a line of `text` matches `pattern`.
bool hasLine(const QString& text, const QString& pattern);
// The time of day that begins the first line of `text` matching `pattern`; invalid without one.
QTime timeOfLine(const QString& text, const QString& pattern);
// The pattern of a log line in the time-of-day layout, logged from `file`.
QString logLine(const char* severity, const char* file, const QString& message);

}  // namespace end_to_end
