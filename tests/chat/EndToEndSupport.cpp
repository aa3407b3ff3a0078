/*
 * Helpers that the end-to-end tests share: they run the x-window.py script under python3 and read
 * the chat's log directory. logLine builds a regular expression for one log line; hasLine and
 * timeOfLine search the combined log text with it in multiline mode, so ^ and $ match at each line
 * rather than at the ends of the whole text.
 */
#include "EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace end_to_end {

const QString kLockFile = QStringLiteral("/opt/TesmoraAgent/programfiles/chat_active_session.lock");
const QString kLogDirectory = QStringLiteral("/opt/TesmoraAgent/programdata/logs/ktchat");

testing_support::ProcessResult runXWindow(const std::vector<std::string>& arguments)
{
    // The script's arguments follow the interpreter and script path unchanged.
    std::vector<std::string> argv{"/usr/bin/python3", PRAVELLO_X_WINDOW};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing_support::runProcess(argv);
}

std::string xWindow(const std::vector<std::string>& arguments)
{
    const testing_support::ProcessResult result = runXWindow(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // Trimming drops the trailing newline, so callers can compare the output with a plain word.
    return QString::fromStdString(result.standardOutput).trimmed().toStdString();
}

QStringList logFiles()
{
    return QDir(kLogDirectory).entryList(QDir::Files, QDir::Name);
}

QString logText()
{
    QString text;
    // Files come in name order, so their texts are joined in that order.
    for (const QString& name : logFiles()) {
        QFile file(kLogDirectory + "/" + name);
        // A file that cannot be opened adds nothing, and the rest are still read.
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool hasLine(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

QTime timeOfLine(const QString& text, const QString& pattern)
{
    const QRegularExpressionMatch line =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    // The first twelve characters of the match are the time, e.g. "12:34:56.789"; this holds only
    // for patterns that start with that layout, as logLine's do.
    return line.hasMatch() ? QTime::fromString(line.captured().left(12), QStringLiteral("HH:mm:ss.zzz")) : QTime();
}

QString logLine(const char* severity, const char* file, const QString& message)
{
    // The file name and message are escaped so dots and brackets in them match literally; the
    // severity is inserted unescaped.
    return QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d{3} %1 .*\[ *%2:\d+\] %3$)")
        .arg(QLatin1String(severity), QRegularExpression::escape(QLatin1String(file)),
             QRegularExpression::escape(message));
}

}  // namespace end_to_end
