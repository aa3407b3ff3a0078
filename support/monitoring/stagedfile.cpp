/*
 * Writes a file under a temporary name in the target's folder and moves it onto its real name only
 * after every buffered write, the fsync and the close have succeeded. The class is its own
 * streambuf: writes to Stream() fill the buffer, and overflow and sync drain it to the descriptor
 * through WriteAll. The constructor opens the temporary file, and the caller then writes, calls
 * Complete and then Place. The destructor closes a descriptor that is still open and unlinks the
 * temporary name unless Place succeeded.
 */
#include "support/monitoring/stagedfile.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Tesmora::Common {
namespace {

// Names left behind by a process that died while writing may be met again.
constexpr int kMaxTemporaryNameAttempts = 100;

// The pid together with a process-wide atomic counter keeps the threads of one process from
// sharing a name. A name left behind by an earlier process with the same pid is caught by the
// O_EXCL open, which then moves on to the next counter value.
boost::filesystem::path TemporaryName(const boost::filesystem::path& folder)
{
    static std::atomic<unsigned long> counter{0};
    return folder / fmt::format(".staged-{}-{}.tmp", ::getpid(), counter++);
}

// write may take fewer bytes than asked, so the loop advances and retries. For example, if 8192
// bytes are asked and 4096 are taken, the other 4096 are written on the next pass. EINTR retries,
// and a return of 0 counts as failure so that the loop cannot spin.
bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A rename that never replaces an existing name. File systems that do not offer that
// flag get a hard link under the new name instead, which fails just as well on a taken
// name, and lose the old one.
int RenameWithoutReplacing(const char* from, const char* to)
{
    // EINVAL or ENOSYS mean the flag is not supported, so the code falls back to link. Any other
    // error returns -1 with errno kept, which lets Place see EEXIST.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

// setp hands the whole buffer to the stream before the first write. The loop tries a new name only
// on EEXIST, and any other open error ends it at once.
StagedFile::StagedFile(const boost::filesystem::path& folder) : m_stream(this)
{
    setp(m_buffer, m_buffer + sizeof m_buffer);
    for (int attempt = 0; m_fd < 0 && attempt < kMaxTemporaryNameAttempts; ++attempt) {
        m_temporary = TemporaryName(folder);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_temporary.clear();  // not ours to remove
}

StagedFile::~StagedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_placed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

// The flush drains the buffer through sync. good() is false if any earlier drain failed. close
// runs even when the sync failed, and m_fd is then set to -1 so that the destructor does not close
// it twice and a second Complete returns false.
bool StagedFile::Complete()
{
    if (m_fd < 0)
        return false;
    m_stream.flush();
    const bool synced = m_stream.good() && ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_complete = synced && closed;
    return m_complete;
}

StagedFile::Placement StagedFile::Place(const boost::filesystem::path& target, Existing existing)
{
    if (!m_complete || m_placed)
        return Failed;
    // std::rename replaces an existing target.
    const int renamed = existing == Replace ? std::rename(m_temporary.c_str(), target.c_str())
                                            : RenameWithoutReplacing(m_temporary.c_str(), target.c_str());
    if (renamed == 0) {
        m_placed = true;
        return Placed;
    }
    // On NameTaken m_placed stays false, so the temporary file remains and Place can be called
    // again with another target.
    return errno == EEXIST && existing == Keep ? NameTaken : Failed;
}

// This is called when the buffer is full. The buffer is drained first, then c goes into the
// emptied buffer. Returning eof makes the stream go bad.
int StagedFile::overflow(int c)
{
    if (!WriteBuffered())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int StagedFile::sync()
{
    return WriteBuffered() ? 0 : -1;
}

// The buffer is reset even when the write failed, because the stream has gone bad by then anyway.
bool StagedFile::WriteBuffered()
{
    const bool written = m_fd >= 0 && WriteAll(m_fd, pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(m_buffer, m_buffer + sizeof m_buffer);
    return written;
}

}  // namespace Tesmora::Common
