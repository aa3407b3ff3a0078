/*
 * Mounts a size-limited tmpfs over a folder, read-only when asked, and lazily detaches it on
 * destruction. fillLeaving sizes a filler file from the free space that statvfs reports.
 */
#include "SmallTmpfs.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace testing_support {

SmallTmpfs::SmallTmpfs(const std::filesystem::path& where, std::uintmax_t size, Access access) : where(where)
{
    const unsigned long flags = access == ReadOnly ? MS_RDONLY : 0;
    const std::string options = "size=" + std::to_string(size) + ",mode=0755";
    if (::mount("pravello-small", where.c_str(), "tmpfs", flags, options.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "mounting a tmpfs on " + where.string());
}

SmallTmpfs::~SmallTmpfs()
{
    ::umount2(where.c_str(), MNT_DETACH);
}

std::uintmax_t SmallTmpfs::freeBytes() const
{
    struct statvfs info {};
    if (::statvfs(where.c_str(), &info) != 0)
        return 0;
    // Blocks free to unprivileged users times the fragment size; 0 when statvfs fails.
    return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

bool SmallTmpfs::fillLeaving(std::uintmax_t room, const std::string& name) const
{
    const std::uintmax_t available = freeBytes();
    if (available < room)
        return false;
    std::ofstream(where / name, std::ios::binary) << std::string(available - room, 'f');
    // Measured again, since the space the file takes may differ from the bytes written.
    return freeBytes() == room;
}

}  // namespace testing_support
