// Makes one UUID with a random source taken away, for the identifier tests:
//     support_uuid_probe <log dir> guid|urandom [no-getrandom] [no-urandom-file|empty-urandom]
// "guid" prints GenerateGuid, "urandom" the text of GenerateURandomGuid, then the number of
// distress-signal files of UUID_FAILURE_CODE written meanwhile. no-getrandom makes
// the getrandom system call fail (a seccomp filter); no-urandom-file hides /dev/urandom
// under an empty tmpfs over /dev, empty-urandom puts /dev/null in its place (both in a
// private mount namespace). Exits 77 when the process cannot be set up so.
#include "support/commonutils.h"

#include "logging/kt_logger.h"

#include "monitoring/ScratchPrototype.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <boost/uuid/uuid_io.hpp>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kCannotSetUp = 77;

bool fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return false;
}

bool denyGetrandom()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail("no_new_privs");
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return fail("seccomp");
    return true;
}

bool replaceURandom(bool emptyFile)
{
    if (unshare(CLONE_NEWNS) != 0)
        return fail("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("making / private");
    if (emptyFile ? mount("/dev/null", "/dev/urandom", nullptr, MS_BIND, nullptr) != 0
                  : mount("no-urandom", "/dev", "tmpfs", 0, "mode=0755") != 0)
        return fail("hiding /dev/urandom");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    // Before the random sources go: making its folder name takes random bytes.
    const distress_test::ScratchPrototype signals([](auto&&...) { return true; });
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const bool ready = option == "no-getrandom"      ? denyGetrandom()
                           : option == "no-urandom-file" ? replaceURandom(false)
                           : option == "empty-urandom"   ? replaceURandom(true)
                                                         : false;
        if (!ready)
            return kCannotSetUp;
    }

    GetLogger()->Init(argv[1], "probe", true, "1", 0, true, 0, 10, 0xFFFFFFFFu, TimeOnly, FixedName, false);
    const std::string mode = argv[2];
    const std::string text =
        mode == "guid" ? Tesmora::Common::GenerateGuid() : boost::uuids::to_string(Tesmora::Common::GenerateURandomGuid());
    GetLogger()->Shutdown();
    long reports = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(signals.folder))
        reports += entry.path().filename().string().find(Tesmora::Common::UUID_FAILURE_CODE) != std::string::npos;
    std::printf("%s\n%ld\n", text.c_str(), reports);
    return 0;
}
