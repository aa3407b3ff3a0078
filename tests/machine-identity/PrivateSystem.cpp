/*
 * Implements the namespace and file helpers for the identity tests. The two namespace-entry
 * functions report failure as a returned reason string, so callers can skip their tests. The mount
 * helpers, writeFile's filesystem calls and run throw instead. EmptySystemFacts mounts in its
 * constructor and unmounts in reverse order in its destructor, and ScopedPath saves PATH and
 * restores it the same way.
 */
#include "PrivateSystem.h"

#include "ProcessRunner.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace identity_test {

namespace {

// Reads errno at call time, so it must be called directly after the failing call.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::string enterPrivateNamespaces(bool network)
{
    // CLONE_NEWNET is added only when network is true; the mount namespace is always new.
    if (unshare(CLONE_NEWNS | (network ? CLONE_NEWNET : 0)) != 0)
        return errnoText("unshare");
    // Nothing mounted from here on may reach the real machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("making / private");
    // A sysfs mounted in the new network namespace shows that namespace's interfaces.
    if (network && mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return errnoText("mounting sysfs");
    return {};
}

std::string enterSystemUuidNamespace()
{
    const std::string reason = enterPrivateNamespaces(false);
    if (!reason.empty())
        return reason;
    // Checked after entering the namespace, since a real dmidecode in these folders would be found
    // on the test PATH ahead of nothing.
    for (const char* folder : {"/usr/bin", "/bin"}) {
        if (std::filesystem::exists(std::string(folder) + "/dmidecode"))
            return std::string("a real dmidecode is installed in ") + folder;
    }
    return {};
}

void mountTmpfs(const std::string& where)
{
    if (mount("identity-test", where.c_str(), "tmpfs", 0, "mode=0755") != 0)
        throw std::runtime_error(errnoText("mounting a tmpfs on " + where));
}

// MNT_DETACH detaches the mount even while files under it are still open.
void unmount(const std::string& where)
{
    if (umount2(where.c_str(), MNT_DETACH) != 0)
        throw std::runtime_error(errnoText("unmounting " + where));
}

void writeFile(const std::string& path, const std::string& content, unsigned mode)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, before the
    // permissions are set.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

void installDmidecode(const std::string& folder, const std::string& output)
{
    writeFile(folder + "/dmidecode-output", output);
    // Prints the output only when the arguments are exactly "-s system-uuid"; otherwise the test
    // fails and the script exits with status 1, printing nothing.
    writeFile(folder + "/dmidecode",
              "#!/bin/sh\n[ \"$*\" = '-s system-uuid' ] && cat " + folder + "/dmidecode-output\n", 0755);
}

void run(const std::vector<std::string>& argv)
{
    // env looks argv's first word up on PATH, so callers need not give a full path.
    std::vector<std::string> command{"/usr/bin/env"};
    command.insert(command.end(), argv.begin(), argv.end());
    const testing_support::ProcessResult result = testing_support::runProcess(command);
    if (result.exitCode != 0)
        throw std::runtime_error(argv.front() + " failed: " + result.standardError);
}

EmptySystemFacts::EmptySystemFacts()
{
    mountTmpfs("/sys/class");
    mountTmpfs("/sys/firmware");
}

EmptySystemFacts::~EmptySystemFacts()
{
    // Reverse of the constructor's order.
    unmount("/sys/firmware");
    unmount("/sys/class");
}

ScopedPath::ScopedPath(const std::string& path)
{
    if (const char* old = std::getenv("PATH"))
        saved = old;
    setenv("PATH", path.c_str(), 1);
}

ScopedPath::~ScopedPath()
{
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace identity_test
