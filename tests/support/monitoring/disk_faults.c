/* Preloaded into a probe: the disk under the folder $DISK_FAULT_FOLDER (a canonical path)
 * fails, for the regular files in that folder, in the way $DISK_FAULT names:
 *   close            every close closes the file but reports EIO, as a network file system
 *                    does that meets a write error only then;
 *   rename           every rename onto a name in the folder fails with EIO;
 *   rename-noreplace the $DISK_FAULT_AT-th (counted from 1) rename that must not replace,
 *                    onto a name in the folder, fails with EIO, the others succeed;
 *   link             the $DISK_FAULT_AT-th hard link onto a name in the folder fails with EIO
 *                    (preloaded after no_rename_noreplace, whose refusal makes the placement
 *                    link);
 *   write-error      the $DISK_FAULT_AT-th write fails with EIO, the others succeed, as on
 *                    a disk that fails for a moment;
 *   write-interrupt  the $DISK_FAULT_AT-th write is interrupted by a signal (EINTR) before it
 *                    writes anything. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int Fault(const char *name)
{
    const char *fault = getenv("DISK_FAULT");
    return fault != NULL && strcmp(fault, name) == 0;
}

/* Whether `path` names an entry of the folder itself. */
static int InFolder(const char *path)
{
    const char *folder = getenv("DISK_FAULT_FOLDER");
    const size_t length = folder == NULL ? 0 : strlen(folder);
    return length > 0 && strncmp(path, folder, length) == 0 && path[length] == '/'
           && strchr(path + length + 1, '/') == NULL;
}

static int RegularFileInFolder(int fd)
{
    struct stat status;
    char link[64];
    char path[4096];
    ssize_t length;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    length = readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return 0;
    path[length] = '\0';
    return InFolder(path);
}

/* Counts a call that may fail in `calls`: whether it is the $DISK_FAULT_AT-th. */
static int FailsNow(long *calls)
{
    const char *at = getenv("DISK_FAULT_AT");
    return at != NULL && ++*calls == atol(at);
}

ssize_t write(int fd, const void *data, size_t size)
{
    static long writes = 0;
    const int interrupt = Fault("write-interrupt");
    if ((interrupt || Fault("write-error")) && RegularFileInFolder(fd) && FailsNow(&writes)) {
        errno = interrupt ? EINTR : EIO;
        return -1;
    }
    return syscall(SYS_write, fd, data, size);
}

int close(int fd)
{
    const int failing = Fault("close") && RegularFileInFolder(fd);
    const int closed = (int)syscall(SYS_close, fd);
    if (closed != 0 || !failing)
        return closed;
    errno = EIO;
    return -1;
}

int rename(const char *from, const char *to)
{
    if (Fault("rename") && InFolder(to)) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_rename, from, to);
}

int renameat2(int fromfd, const char *from, int tofd, const char *to, unsigned int flags)
{
    static long placements = 0;
    if (Fault("rename-noreplace") && (flags & RENAME_NOREPLACE) && InFolder(to) && FailsNow(&placements)) {
        errno = EIO;
        return -1;
    }
    return (int)syscall(SYS_renameat2, fromfd, from, tofd, to, flags);
}

int link(const char *from, const char *to)
{
    static long links = 0;
    if (Fault("link") && InFolder(to) && FailsNow(&links)) {
        errno = EIO;
        return -1;
    }
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}
