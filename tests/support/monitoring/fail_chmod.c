/* Preloaded into a probe: every change of a file's mode fails, as on a file system that
 * keeps no modes. */
#include <errno.h>
#include <sys/stat.h>

int chmod(const char *path, mode_t mode)
{
    (void)path;
    (void)mode;
    errno = EPERM;
    return -1;
}

int fchmod(int fd, mode_t mode)
{
    (void)fd;
    (void)mode;
    errno = EPERM;
    return -1;
}

int fchmodat(int dirfd, const char *path, mode_t mode, int flags)
{
    (void)dirfd;
    (void)path;
    (void)mode;
    (void)flags;
    errno = EPERM;
    return -1;
}
