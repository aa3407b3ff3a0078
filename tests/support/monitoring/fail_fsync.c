/* Preloaded into a probe: syncing a file to disk fails, as on a disk that reports a write
 * error late. The first $FAIL_FSYNC_AFTER syncs (none when unset) still succeed.
 *
 * Every sync, whether it passes or fails, appends a line to the file $FSYNC_RECORDS when
 * that is set: what the descriptor was at that moment, as "<kind> <size> <path>", the kind
 * being regular, directory, other or closed (size -1 and an empty path). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *Kind(const struct stat *status)
{
    if (S_ISREG(status->st_mode))
        return "regular";
    if (S_ISDIR(status->st_mode))
        return "directory";
    return "other";
}

static void Record(int fd)
{
    const char *records = getenv("FSYNC_RECORDS");
    struct stat status;
    char link[64];
    char path[4096] = "";
    FILE *out;
    if (records == NULL || (out = fopen(records, "a")) == NULL)
        return;
    if (fstat(fd, &status) != 0) {
        fputs("closed -1 \n", out);
    } else {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        fprintf(out, "%s %lld %s\n", Kind(&status), (long long)status.st_size, path);
    }
    fclose(out);
}

int fsync(int fd)
{
    static long passed = 0;
    const char *after = getenv("FAIL_FSYNC_AFTER");
    Record(fd);
    if (after != NULL && passed < atol(after)) {
        ++passed;
        return 0;
    }
    errno = EIO;
    return -1;
}
