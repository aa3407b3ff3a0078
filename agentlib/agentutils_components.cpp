/*
 * Implements the component-file helpers declared in agentutils.h. UpdateComponent compares SHA-256
 * digests, from ComputeFileHash, of a Qt resource ":/name" and its installed copy. On a mismatch
 * or a missing copy it calls CopyComponent, which logs around InstallCopy. InstallCopy streams the
 * resource into a hidden temporary file beside the target and renames it over the target.
 * HasEventLogEntriesSince runs one PowerShell query and scans its output lines for a pattern
 * paired with a newer leading time.
 */
#include "agentlib/agentutils.h"

#include "logging/kt_logger.h"

#include <boost/filesystem/operations.hpp>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace Tesmora::AgentLib {
namespace {

// Used twice in turn, once for the start and once for the finish, so a query can block for up to
// about 60 s.
constexpr int kEventLogWaitMs = 30000;
constexpr unsigned long kChecksumMismatchPauseMs = 300;
constexpr qint64 kCopyChunkSize = 64 * 1024;

// A name that stays inside the folder it is joined to.
bool IsPlainFileName(const std::string& name)
{
    // Rejects "", "." and ".." (which join to the folder itself or its parent), any '/', and an
    // embedded NUL, which C-string APIs would take as the end. Names such as "a.b" or "..x" pass.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// PowerShell treats several quote characters as the end of a single-quoted string;
// event log names need none of them.
bool IsSafeEventLogName(const QString& name)
{
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Checked per UTF-16 unit, so any non-ASCII character fails. An empty name passes and
        // yields -LogName ''.
        const bool alphanumeric = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alphanumeric && u != ' ' && u != '-' && u != '_' && u != '.' && u != '/')
            return false;
    }
    return true;
}

bool CopyContent(QFile& source, QFileDevice& target)
{
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunkSize);
        // An empty read before the end is a read error. A short write counts as failure, since
        // QIODevice::write returns the number of bytes it took.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            return false;
    }
    return target.flush();
}

// Writes a complete copy of `resource` next to `target` and renames it over `target`,
// so that `target` is either the old file or the whole new one. The copy gets the
// resource's permissions, as QFile::copy gives them.
bool InstallCopy(const QString& resource, const QString& target)
{
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo targetInfo(target);
    // Builds a hidden name in the target's own folder, e.g. "/d/.x.bin.A1b2C3" for "/d/x.bin", so
    // the rename stays on one file system. QTemporaryFile removes the file on any early return.
    QTemporaryFile copy(targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!copy.open() || !CopyContent(source, copy))
        return false;
    copy.close();
    // QTemporaryFile creates the file readable and writable only by its owner. This step gives it
    // the resource's permissions before it takes the target's place.
    if (!copy.setPermissions(source.permissions()))
        return false;
    // On POSIX, rename replaces an existing target in one step, so readers see the old file or the
    // new one, never a partial file.
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // The temporary name no longer exists after the rename. Turning auto-removal off keeps the
    // destructor from acting on it.
    copy.setAutoRemove(false);
    return true;
}

bool CopyComponent(const QString& name, const QString& resource, const QString& target)
{
    if (InstallCopy(resource, target)) {
        LogMessage(2, __FILE__, __LINE__, "Component {}' copied from {} to {}", name.toStdString(),
                   resource.toStdString(), target.toStdString());
        return true;
    }
    LogMessage(4, __FILE__, __LINE__, "Error: Error on access to {} component", name.toStdString());
    return false;
}

bool HashesMatch(const QByteArray& first, const QByteArray& second)
{
    // An empty digest means a file could not be read. Treating it as no match sends an unreadable
    // pair to a copy instead of counting it as up to date.
    return !first.isEmpty() && first == second;
}

// The local time at the start of an event line, as UTC; invalid when there is none.
QDateTime LeadingTime(const QString& line)
{
    // Takes the text up to the first double blank. With none, indexOf gives -1 and left(-1)
    // returns the whole line. The parsed local time is turned into UTC, keeping the instant, so
    // the comparison with `since` does not depend on its time spec.
    const QString text = line.left(line.indexOf(QStringLiteral("  ")));
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
}

}  // namespace

std::string ReadFileToString(const boost::filesystem::path& file)
{
    // A directory opens as a stream too, but reading it fails.
    boost::system::error_code error;
    if (boost::filesystem::is_directory(file, error))
        return {};
    std::ifstream stream(file.native());
    if (!stream.good())
        return {};
    std::string content;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size > 0)
        content.reserve(static_cast<std::size_t>(size));
    // Seeks back to the start after measuring the size; reading from the end position would give
    // an empty string.
    stream.seekg(0, std::ios::beg);
    try {
        content.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};  // a read error
    }
    return content;
}

void ReadComponentDescriptor(const boost::filesystem::path& file, std::string& url, std::string& fileName,
                             std::string& sha256)
{
    const std::string content = ReadFileToString(file);
    // accept validates without throwing, so the parse below raises no parse error. A valid
    // non-object such as [1] returns at the next check with no log line.
    if (content.empty() || !nlohmann::json::accept(content)) {
        LogMessage(4, __FILE__, __LINE__, "The {} is empty or or has an incorrect JSON format", file.string());
        return;
    }
    const nlohmann::json descriptor = nlohmann::json::parse(content);
    if (!descriptor.is_object())
        return;
    if (descriptor.contains("URL"))
        url = descriptor.at("URL").get<std::string>();
    if (descriptor.contains("fileName")) {
        std::string name = descriptor.at("fileName").get<std::string>();
        if (IsPlainFileName(name))
            fileName = std::move(name);
        else
            LogMessage(4, __FILE__, __LINE__, "The {} names a component file outside its folder: {}",
                       file.string(), name);
    }
    if (descriptor.contains("sha256"))
        sha256 = descriptor.at("sha256").get<std::string>();
}

QByteArray ComputeFileHash(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(algorithm);
    // addData reads the open device to its end and returns false on a read error, so a half-read
    // file gives an empty digest, not a partial one.
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

bool UpdateComponent(const QString& targetDir, const QString& name)
{
    if (!IsPlainFileName(name.toStdString())) {
        LogMessage(4, __FILE__, __LINE__, "Error: {} is not a component file name, component not updated",
                   name.toStdString());
        return false;
    }
    const QString target = targetDir + QStringLiteral("/") + name;
    const QString resource = QStringLiteral(":/") + name;
    bool result = false;

    // Four cases. Both files present: compare digests. Target missing and resource present: copy.
    // Both missing: log and fail. Target present but resource missing: neither branch runs, and
    // the result stays false with only the final log line.
    if (QFile::exists(target) && QFile::exists(resource)) {
        const QByteArray resourceHash = ComputeFileHash(resource, QCryptographicHash::Sha256);
        const QByteArray targetHash = ComputeFileHash(target, QCryptographicHash::Sha256);
        if (HashesMatch(resourceHash, targetHash)) {
            LogMessage(2, __FILE__, __LINE__, "The checksums are not empty and they are the same. No update needed");
            result = true;
        } else {
            QThread::msleep(kChecksumMismatchPauseMs);
            const QString text = QStringLiteral("CLI Error: Wrong checksum, remove and re-extract. Files: %1 (%2) != %3 (%4)")
                                     .arg(resource, QString::fromLatin1(resourceHash.toHex()), target,
                                          QString::fromLatin1(targetHash.toHex()));
            LogMessage(4, __FILE__, __LINE__, text.toStdString());
            result = CopyComponent(name, resource, target);
        }
    } else if (!QFile::exists(target)) {
        if (!QFile::exists(resource)) {
            LogMessage(4, __FILE__, __LINE__, "Error: {} not found. Possible path: {}.", target.toStdString(),
                       resource.toStdString());
        } else {
            result = CopyComponent(name, resource, target);
        }
    }

    LogMessage(2, __FILE__, __LINE__, "Update component result: {}", result);
    return result;
}

bool UpdateComponent(const std::string& targetDir, const std::string& name)
{
    return UpdateComponent(QString::fromStdString(targetDir), QString::fromStdString(name));
}

bool UpdateComponent(const std::wstring& targetDir, const std::wstring& name)
{
    return UpdateComponent(QString::fromStdWString(targetDir), QString::fromStdWString(name));
}

bool HasEventLogEntriesSince(const QDateTime& since, const QString& logName, const QStringList& patterns)
{
    if (!IsSafeEventLogName(logName)) {
        LogMessage(4, __FILE__, __LINE__, "Event log name not queried, it holds characters other than letters, "
                   "digits, blanks and \"-_./\": {}", logName.toStdString());
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString command = QStringLiteral("Get-WinEvent -LogName '%1' -MaxEvents 3").arg(logName);
    process.start(QStringLiteral("powershell.exe"), {QStringLiteral("-C"), command}, QIODevice::ReadWrite);
    QByteArray output;
    if (process.waitForStarted(kEventLogWaitMs) && process.waitForFinished(kEventLogWaitMs))
        output = process.readAllStandardOutput();
    else
        process.kill();
    process.close();

    for (const QByteArray& bytes : output.split('\n')) {
        const QString line = QString::fromUtf8(bytes);
        for (const QString& pattern : patterns) {
            if (!line.contains(pattern))
                continue;
            const QDateTime time = LeadingTime(line);
            // Requires a strictly later time, so an entry at exactly `since` does not count. With
            // merged channels PowerShell's error text is scanned too, but a line without a leading
            // time yields an invalid time and is skipped.
            if (time.isValid() && since < time)
                return true;
        }
    }
    return false;
}

}  // namespace Tesmora::AgentLib
