/* Preloaded into a probe: a rename that must not replace its target is refused, as on a
 * file system that does not offer that flag (EINVAL), or, when $NO_RENAME_NOREPLACE is
 * "ENOSYS", as on a kernel without the call. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    const char *reason = getenv("NO_RENAME_NOREPLACE");
    (void)olddirfd, (void)oldpath, (void)newdirfd, (void)newpath, (void)flags;
    errno = reason != NULL && strcmp(reason, "ENOSYS") == 0 ? ENOSYS : EINVAL;
    return -1;
}
