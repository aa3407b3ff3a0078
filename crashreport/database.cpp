/*
 * Keeps one envelope file per event in a folder, and lists, prunes and reads those files.
 * StoreEnvelope writes to a hidden temporary file and renames it into place, so the listing, which
 * skips hidden names, sees only complete envelopes. PendingEnvelopes orders files by modification
 * time, which StoreEnvelope sets from the fine clock, and both pruning and the client's start-up
 * rely on that oldest-first order. Filesystem errors are swallowed through error codes: a failed
 * step yields false, an empty path, an empty list or empty text.
 */
#include "crashreport/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace crashreport {
namespace {

namespace fs = std::filesystem;

constexpr char kEnvelopeExtension[] = ".envelope";

bool IsEnvelopeFile(const fs::directory_entry& entry)
{
    std::error_code error;
    const std::string name = entry.path().filename().string();
    // Hidden names are skipped so that StoreEnvelope's temporary files are never listed, sent or
    // pruned.
    return entry.is_regular_file(error) && name.front() != '.' && entry.path().extension() == kEnvelopeExtension;
}

}  // namespace

bool CreateDatabase(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

fs::path StoreEnvelope(const fs::path& folder, const std::string& eventId, const std::string& envelope)
{
    const fs::path file = folder / (eventId + kEnvelopeExtension);
    // Written under a hidden name and renamed, so that a reader never sees half an envelope.
    std::string partial = (folder / ("." + eventId + ".XXXXXX")).string();
    // mkostemp fills in the XXXXXX and creates the file exclusively, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    std::FILE* const stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (stream == nullptr) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(partial.c_str());
        }
        return {};
    }
    const bool written =
        std::fwrite(envelope.data(), 1, envelope.size(), stream) == envelope.size() && std::fflush(stream) == 0;
    // Envelopes are ordered by modification time, which the kernel may stamp only at its
    // coarse tick; the fine clock tells apart the events of one tick. Set after the last write.
    timespec now{};
    if (written && ::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        const timespec times[2] = {now, now};
        ::futimens(fd, times);
    }
    // fclose also closes fd. rename within the folder replaces the target in one step, so an id
    // stored twice keeps the newer content.
    if (std::fclose(stream) != 0 || !written || std::rename(partial.c_str(), file.c_str()) != 0) {
        ::unlink(partial.c_str());
        return {};
    }
    return file;
}

std::vector<fs::path> PendingEnvelopes(const fs::path& folder)
{
    struct Pending
    {
        fs::file_time_type time;
        fs::path file;
    };
    std::vector<Pending> pending;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (IsEnvelopeFile(entry))
            pending.push_back({entry.last_write_time(error), entry.path()});
    }
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        // Equal times fall back to the path, so every listing gives the same order.
        return a.time != b.time ? a.time < b.time : a.file < b.file;
    });
    std::vector<fs::path> files;
    for (Pending& entry : pending)
        files.push_back(std::move(entry.file));
    return files;
}

void PruneEnvelopes(const fs::path& folder, std::size_t keep)
{
    const std::vector<fs::path> files = PendingEnvelopes(folder);
    std::error_code ignored;
    // The condition is written as i + keep so that no unsigned subtraction underflows when there
    // are fewer files than keep. For example, 103 files with keep 100 remove the three oldest.
    for (std::size_t i = 0; i + keep < files.size(); ++i)
        fs::remove(files[i], ignored);
}

std::string ReadEnvelope(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

}  // namespace crashreport
