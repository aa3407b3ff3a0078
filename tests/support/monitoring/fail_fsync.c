/* Preloaded into a probe: syncing a file to disk fails, as on a disk that reports a write
 * error late. The first $FAIL_FSYNC_AFTER syncs (none when unset) still succeed. */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

int fsync(int fd)
{
    static long passed = 0;
    const char *after = getenv("FAIL_FSYNC_AFTER");
    (void)fd;
    if (after != NULL && passed < atol(after)) {
        ++passed;
        return 0;
    }
    errno = EIO;
    return -1;
}
