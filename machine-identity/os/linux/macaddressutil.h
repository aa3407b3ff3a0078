#pragma once

// The Linux side of the machine identity: network adapters from getifaddrs and
// sysfs, shell commands, and the system UUID.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tesmora::Common {

// What ReadSysFile returns for a file it cannot open. A file holding this very text
// therefore counts as unreadable too.
inline constexpr std::string_view KELTO_READ_ERROR = "KELTO_READ_ERROR";

struct NetworkAdapter
{
    std::string label;            // /sys/class/net/<name>/device/label
    std::int32_t ifIndex = -1;    // set by ReadInterfaceDetails
    std::wstring interfaceName;   // each byte of the name widened (no decoding)
    std::int64_t speed = 0;       // set by ReadInterfaceDetails
    std::int32_t mtu = 0;         // set by ReadInterfaceDetails
    std::string mac;              // /sys/class/net/<name>/address, as the kernel writes it
};

// The file's lines joined without their line feeds, or KELTO_READ_ERROR.
std::string ReadSysFile(const std::string& path);

// Appends one record per IPv4 address of an interface whose device carries a sysfs
// label and whose MAC address can be read, in the order the system lists them.
void EnumerateAdapters(std::vector<NetworkAdapter>& adapters);
std::vector<NetworkAdapter> GetAdapters();

// The MACs of GetAdapters, greatest (byte order) first, joined by ";".
std::string GetMacAddressList();

// Prints and stores the interface's MTU, index and link speed; a value that cannot
// be read is logged and leaves its field unchanged.
void ReadInterfaceDetails(const std::string& interfaceName, NetworkAdapter& adapter);

// The standard output of a shell command, less one final line feed. Throws
// std::runtime_error when the command cannot be started.
std::string RunShellCommand(const char* command);

// From dmidecode or the DMI product UUID, else the device-tree serial number; ""
// when none is found. Not trimmed or validated.
std::string GetSystemUuid();

}  // namespace Tesmora::Common
