/*
 * Answers command-line words that ask for a fact about the build, or for gzip copies of the
 * executable, instead of a chat. answer tells apart a missing argument, one of the four words, and
 * anything else, which it leaves to the chat start. The inner run picks the action by exact string
 * match; selfCompress uses Gzip's compressFile and plain copies. The version and pointer-size
 * answers are constants, not queried at run time.
 */
#include "chat/UtilityOptions.h"

#include "agentlib/buildinfo.h"
#include "chat/Gzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace UtilityOptions {
namespace {

// The answers are fixed facts of this build, not asked of the system at run time.
constexpr int kPointerBytes = 8;
// This is printed as given for -qt-version; it is not read from the linked library.
const QString kQtVersionText = QStringLiteral("5.12.8");

const QString kGzipSuffix = QStringLiteral(".gz");
const QString kExeSuffix = QStringLiteral(".exe");
const QString kReleaseDirName = QStringLiteral("release");
const QString kDebugDirName = QStringLiteral("debug");

void printLine(const QString& text)
{
    QTextStream out(stdout);
    out << text << Qt::endl;
}

QString appVersion()
{
    return QString::fromStdString(AGENT_VERSION_STRING).split(QLatin1Char('-')).first()
           + QStringLiteral(".0");
}

bool run(const QString& option, const QString& programPath)
{
    // Any other word returns false, so answer hands it on as a session URL.
    if (option == kSelfCompress)
        selfCompress(programPath);
    else if (option == kAppVersion)
        printLine(appVersion());
    else if (option == kBits)
        printLine(QString::number(kPointerBytes));
    else if (option == kQtVersion)
        printLine(kQtVersionText);
    else
        return false;
    return true;
}

}  // namespace

bool run(int argc, char* argv[])
{
    // argv[0] is decoded in the local 8-bit encoding because it is a file path; argv[1] is decoded
    // as UTF-8.
    return argc >= 2 && run(QString::fromUtf8(argv[1]), QString::fromLocal8Bit(argv[0]));
}

std::optional<int> answer(int argc, char* argv[])
{
    // With no argument the text goes out without a line end, and -1 is the exit code.
    if (argc < 2) {
        QTextStream(stdout) << "Params not provided!";
        return -1;
    }
    if (run(argc, argv))
        return 0;
    return std::nullopt;
}

void selfCompress(const QString& programPath)
{
    const QFileInfo program(programPath);
    const QString separator = QDir::separator();
    const QString directory = program.absolutePath();
    const QString gzipName = program.fileName() + kGzipSuffix;
    const QString gzipPath = directory + separator + gzipName;
    const QString up = QStringLiteral("..") + separator;
    // For example, with directory /a/b/release and name chat this gives
    // /a/b/release/../../../chat.gz, which resolves to /chat.gz.
    const QString upperPath = directory + separator + up + up + up + gzipName;

    // The result is not checked; the copies below go ahead even if compression failed.
    compressFile(program.absoluteFilePath(), gzipPath);

    // The directory as started, not resolved: "./program" gives ".".
    const QString startDirName = program.dir().dirName();
    // Only the last component of the directory as typed counts, so a program started as "./chat"
    // from inside release gives "." and no copies are made.
    if (startDirName == kReleaseDirName || startDirName == kDebugDirName) {
        QFile::copy(gzipPath, upperPath);
        // The executable is copied under the upper path with the gzip suffix replaced by the exe
        // suffix.
        QFile::copy(program.absoluteFilePath(), QString(upperPath).replace(kGzipSuffix, kExeSuffix));
    }
}

}  // namespace UtilityOptions
