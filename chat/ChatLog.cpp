/*
 * Creates the chat client's log directory and starts the process-wide logger in it, using the same
 * rotation limits as the logging benchmark. initChatLogger must run first: it fills the shared
 * chatLogDirectory that ensureLogDirectoryUsable later checks. If that check moves the variable to
 * the temporary directory, a logger Init has already started keeps writing where it was.
 */
#include "chat/ChatLog.h"

#include "logging/kt_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

QString chatLogDirectory;

namespace {

constexpr std::uint32_t kRotationSize = 10'000'000;
constexpr std::uint32_t kMaxFiles = 30;
constexpr std::uint32_t kMaxTotalSize = 100'000'000;

// Writes `text` without a line end, flushed at once.
void note(FILE* stream, const QString& text)
{
    // The QTextStream is a temporary, so it is destroyed at the end of this statement, and that
    // flushes the text at once.
    QTextStream(stream) << text;
}

}  // namespace

void initChatLogger(const std::string& suffix)
{
    const std::string baseName = kChatLogBaseName + suffix;
    chatLogDirectory = kAgentLogDirectory + kChatLogSubdirectory;

    if (QDir(chatLogDirectory).exists()) {
        note(stdout, QStringLiteral("Directory already exists: ") + chatLogDirectory);
    } else if (QDir().mkpath(chatLogDirectory)) {
        note(stdout, QStringLiteral("Created directory: ") + chatLogDirectory);
    } else {
        note(stderr, QStringLiteral("Failed to create directory: ") + chatLogDirectory);
        // Init is skipped here, so the logger is left unstarted when the directory cannot be made.
        return;
    }

    GetLogger()->Init(chatLogDirectory.toStdString(), baseName, false, kChatLogVersion, 0, true, kRotationSize,
                      kMaxFiles, kMaxTotalSize, TimeOnly, Timestamped, false);
}

void ensureLogDirectoryUsable()
{
    const QFileInfo directory(chatLogDirectory);
    // The empty test comes first, because QFileInfo of an empty path names no file and the
    // variable stays empty until initChatLogger runs.
    if (!chatLogDirectory.isEmpty() && directory.isDir() && directory.exists() && directory.isWritable())
        return;
    chatLogDirectory = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QTextStream(stdout) << "Log path changed to: " << chatLogDirectory << '\n';
}
