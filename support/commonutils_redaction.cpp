#include "support/commonutils.h"

#include "agentlib/agentheaders.h"
#include "logging/kt_logger.h"
#include "support/jsonmasker.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace Tesmora::Common {

namespace {

constexpr std::size_t npos = std::string::npos;

// The keys masked before the secure-payload test: the redacted keys, then the keys never
// to log (held with their quotes) that are not among them.
const std::vector<std::string_view>& RedactedKeys()
{
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all(std::begin(REDACTED_JSON_KEYS), std::end(REDACTED_JSON_KEYS));
        for (const std::string& quoted : AgentLib::SENSITIVE_JSON_KEYS.utf8) {
            const std::string_view key = std::string_view(quoted).substr(1, quoted.size() - 2);
            if (!key.empty() && std::find(all.begin(), all.end(), key) == all.end())
                all.push_back(key);
        }
        return all;
    }();
    return keys;
}

// ----- Explicit logs ---------------------------------------------------------------

// A name or extension must not lead out of the explicit log's folder.
bool IsFileNamePart(const std::string& part)
{
    return part.find_first_of(std::string("/\0", 2)) == npos;
}

// The stamp of a millisecond after the one of `taken`, waited for.
std::string LaterTimestamp(const std::string& taken)
{
    std::string stamp;
    while ((stamp = LocalTimestamp()) == taken)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return stamp;
}

// Creates the explicit log file under a name that nothing has yet, never through a link. A name
// already taken, by another log of the same millisecond, a file or a link, gives way to the
// stamp of the next millisecond, so that the name keeps its form and tells when the file was
// made. Names planted ahead for a whole second make it give up rather than wait on. -1 when
// the file cannot be created.
int CreateExplicitLogFile(const std::string& location, const std::string& name, const std::string& extension)
{
    constexpr int kMaxNameAttempts = 1000;
    std::string stamp = LocalTimestamp();
    for (int attempt = 1;; ++attempt, stamp = LaterTimestamp(stamp)) {
        const std::string path = location + "/" + name + stamp + "." + extension;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == kMaxNameAttempts)
            return fd;
    }
}

}  // namespace

std::string MaskJsonValue(const std::string& key, const std::string& text)
{
    return JsonMasker::MaskMembers(text, {key});
}

std::string MaskSecurePayload(const std::string& text)
{
    static const std::vector<std::string_view> markers(std::begin(SECURE_PAYLOAD_MARKERS),
                                                       std::end(SECURE_PAYLOAD_MARKERS));
    return JsonMasker::HoldsAll(text, markers) ? SECURE_PAYLOAD_TEXT : text;
}

std::string RedactForLog(const std::string& text)
{
    static const std::vector<std::string_view> sessionKey{SESSION_KEY_NAME};
    return JsonMasker::MaskMembers(MaskSecurePayload(JsonMasker::MaskMembers(text, RedactedKeys())), sessionKey);
}

void WriteExplicitLog(const std::string& location, const std::string& extension, const std::string& text,
                      const std::string& name)
{
    if (location.empty()) {
        LogMessage(5, __FILE__, __LINE__, "Failed to capture explicit log due to empty location!");
        return;
    }
    try {
        if (!IsFileNamePart(name) || !IsFileNamePart(extension))
            throw std::invalid_argument("not a file name");
        if (boost::filesystem::status(location).type() == boost::filesystem::file_not_found)
            boost::filesystem::create_directory(location);
        const std::string redacted = RedactForLog(text);
        KT_LOG_DEBUG("Explicit Write: location[{}]", location);
        const int fd = CreateExplicitLogFile(location, name, extension);
        if (fd < 0)
            return;
        if (std::FILE* file = ::fdopen(fd, "wb")) {
            std::fwrite(redacted.data(), 1, redacted.size(), file);
            std::fclose(file);
        } else {
            ::close(fd);
        }
    } catch (...) {
        LogMessage(5, __FILE__, __LINE__, "Failed to capture explicit log for {}", location);
    }
}

void LogJobStatus(const std::string& uid, const std::string& name, const std::string& status,
                  const std::string& result, const JobDescriptor& job)
{
    std::string prefix = job.tag + " ";
    if (prefix.find(JOB_LINE_MARKER) == npos)
        prefix = fmt::format("{}:{} ", JOB_LINE_MARKER, job.tag);

    std::string body;
    const std::pair<const char*, const std::string*> fields[] = {
        {"uid", &uid}, {"name", &name}, {"status", &status}, {"result", &result}};
    for (const auto& [field, value] : fields) {
        if (!value->empty())
            fmt::format_to(std::back_inserter(body), "{}[{}] ", field, *value);
    }

    if (!body.empty())
        LogMessage(2, __FILE__, __LINE__, prefix + body);
    else
        LogMessage(4, __FILE__, __LINE__, prefix + "All job status params were empty!");
}

}  // namespace Tesmora::Common
