/*
 * Gathers the Linux facts behind the machine id. getifaddrs lists the interfaces, sysfs files give
 * each interface's label, MAC and details, and shell commands run through popen give the system
 * UUID. Sysfs reads go through ReadSysFile, whose error text IsMissing treats like an empty
 * result. Failures are logged and skipped; only RunShellCommand throws, and GetSystemUuid catches
 * it.
 */
#include "machine-identity/os/linux/macaddressutil.h"

#include "logging/kt_logger.h"
#include "support/commonutils.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace Tesmora::Common {

namespace {

constexpr char SYS_CLASS_NET[] = "/sys/class/net/";
// Uses dmidecode when the shell finds it, and otherwise reads the DMI product UUID file.
constexpr char SYSTEM_UUID_COMMAND[] =
    "if which dmidecode > /dev/null 2>&1 ; then dmidecode -s system-uuid ; "
    "else cat /sys/class/dmi/id/product_uuid; fi";
constexpr char DEVICE_TREE_SERIAL_COMMAND[] = "cat /sys/firmware/devicetree/base/serial-number 2> /dev/null";
constexpr char MAC_LIST_SEPARATOR = ';';

// The callers treat an empty file like one that cannot be read.
bool IsMissing(const std::string& value)
{
    return value.empty() || value == KELTO_READ_ERROR;
}

std::string InterfaceFile(const std::string& interfaceName, const char* file)
{
    // For example, "eth0" and "address" give /sys/class/net/eth0/address.
    return SYS_CLASS_NET + interfaceName + "/" + file;
}

// One step of ReadInterfaceDetails: prints a readable value and stores it as a number.
template <typename Field>
void ReadDetail(const std::string& interfaceName, const char* file, const char* middleText,
                const char* failureText, Field& field)
{
    const std::string value = ReadSysFile(InterfaceFile(interfaceName, file));
    if (IsMissing(value)) {
        LogMessage(boost::log::trivial::info, __FILE__, __LINE__, failureText);
        return;
    }
    std::cout << interfaceName << middleText << value << std::endl;
    // strtol takes the leading decimal number, so "1500" stores 1500 and a text without one stores
    // 0; the cast may cut a value too big for the field.
    field = static_cast<Field>(std::strtol(value.c_str(), nullptr, 10));
}

struct PipeCloser
{
    // Closes the pipe whenever the owning pointer is destroyed, also when reading throws.
    void operator()(FILE* pipe) const { pclose(pipe); }
};

}  // namespace

std::string ReadSysFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file.is_open()) {
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, "Unable to open file");
        // Only an open failure gives the marker; a read failure below returns what was read before
        // it, possibly nothing.
        return std::string(KELTO_READ_ERROR);
    }
    std::string text;
    try {
        // Some sysfs attributes open but fail to read (a link speed while the link is down).
        file.exceptions(std::ios::badbit);
        // Lines are joined without their line feeds: "a\nb\n" gives "ab".
        for (std::string line; std::getline(file, line);)
            text += line;
    } catch (const std::ios_base::failure&) {
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, "Unable to open");
    } catch (...) {
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, "Unknown error accessing");
    }
    return text;
}

void EnumerateAdapters(std::vector<NetworkAdapter>& adapters)
{
    ifaddrs* list = nullptr;
    // A failed or empty listing leaves `adapters` as it was.
    if (getifaddrs(&list) != 0 || list == nullptr)
        return;
    // Frees the list on every way out, including the exceptions caught below.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);

    try {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr)
                continue;
            const std::string name = entry->ifa_name != nullptr ? entry->ifa_name : "";
            // Only IPv4 entries count, so an interface with several IPv4 addresses gives several
            // records, and its MAC appears that many times in GetMacAddressList.
            if (name.empty() || entry->ifa_addr->sa_family != AF_INET) {
                LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "{}: network type is not supported!", name);
                continue;
            }

            NetworkAdapter adapter;
            adapter.interfaceName = Widen(name);
            adapter.label = ReadSysFile(InterfaceFile(name, "device/label"));
            // The label is read first, so an adapter without one is skipped before its MAC is
            // read.
            if (IsMissing(adapter.label)) {
                LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Virtual adapter detected, skipping...");
                continue;
            }
            adapter.mac = ReadSysFile(InterfaceFile(name, "address"));
            if (IsMissing(adapter.mac)) {
                LogMessage(boost::log::trivial::error, __FILE__, __LINE__, "mac address is empty");
                continue;
            }
            adapters.push_back(adapter);
        }
    } catch (...) {
        // Adapters appended before the failure stay in the list.
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, "Unknown error reading interface files");
    }
}

std::vector<NetworkAdapter> GetAdapters()
{
    std::vector<NetworkAdapter> adapters;
    EnumerateAdapters(adapters);
    return adapters;
}

std::string GetMacAddressList()
{
    std::vector<NetworkAdapter> adapters = GetAdapters();
    // Sorts by descending comparison of the MAC texts; duplicates are kept.
    std::sort(adapters.begin(), adapters.end(),
              [](const NetworkAdapter& a, const NetworkAdapter& b) { return a.mac > b.mac; });
    std::string list;
    for (const NetworkAdapter& adapter : adapters) {
        // The separator goes only between entries; with no adapters the list is empty.
        if (!list.empty())
            list += MAC_LIST_SEPARATOR;
        list += adapter.mac;
    }
    return list;
}

void ReadInterfaceDetails(const std::string& interfaceName, NetworkAdapter& adapter)
{
    ReadDetail(interfaceName, "mtu", " mtu is : ", "unable to get mtu", adapter.mtu);
    ReadDetail(interfaceName, "ifindex", " index is ", "unable to get interface index number", adapter.ifIndex);
    ReadDetail(interfaceName, "speed", " speed is ", "unable to get interface speed", adapter.speed);
}

std::string RunShellCommand(const char* command)
{
    const std::unique_ptr<FILE, PipeCloser> pipe(popen(command, "r"));
    if (!pipe)
        throw std::runtime_error("popen() failed!");
    std::string output;
    std::array<char, 128> chunk{};
    // fgets returns at most 127 characters per call; longer lines arrive in pieces that are joined
    // unchanged.
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe.get()) != nullptr)
        output += chunk.data();
    // Removes one final line feed only: "abc\n\n" keeps one, and a carriage return or blanks stay.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

std::string GetSystemUuid()
{
    std::string uuid;
    try {
        uuid = RunShellCommand(SYSTEM_UUID_COMMAND);
        // Empty output, also from a command that fails, falls back to the device-tree serial
        // number.
        if (uuid.empty())
            uuid = RunShellCommand(DEVICE_TREE_SERIAL_COMMAND);
    } catch (...) {
        // A command that cannot be started leaves what was found before it.
    }
    return uuid;
}

}  // namespace Tesmora::Common
