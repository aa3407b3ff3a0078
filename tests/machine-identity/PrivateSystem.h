#pragma once

// Test support for the machine identity: private mount and network namespaces in which
// the fixed system paths (/sys/class/net, the DMI product UUID, the device tree) and the
// network interfaces are prepared for a test without touching the real machine.

#include <string>
#include <vector>

namespace identity_test {

// Moves the calling process into a new mount namespace, with `network` also into a new
// network namespace with a sysfs of its own. Returns "" on success, else the reason
// (the caller skips its tests). Call it while the process has a single thread.
std::string enterPrivateNamespaces(bool network);

// A private mount namespace for the system UUID sources: "" on success, else the reason
// to skip, also when a real dmidecode is installed (a stand-in on PATH cannot hide it).
std::string enterSystemUuidNamespace();

void mountTmpfs(const std::string& where);
void unmount(const std::string& where);

// Writes a file, creating its folders.
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);

// A stand-in dmidecode in `folder` that prints `output` for "-s system-uuid".
void installDmidecode(const std::string& folder, const std::string& output);

// Runs a program found on PATH; throws when it does not exit with 0.
void run(const std::vector<std::string>& argv);

// Empty tmpfs mounts over /sys/class and /sys/firmware while it lives.
class EmptySystemFacts
{
public:
    EmptySystemFacts();
    ~EmptySystemFacts();
    EmptySystemFacts(const EmptySystemFacts&) = delete;
    EmptySystemFacts& operator=(const EmptySystemFacts&) = delete;
};

// Sets PATH while it lives.
class ScopedPath
{
public:
    explicit ScopedPath(const std::string& path);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string saved;
};

}  // namespace identity_test
