/*
 * Builds the machine id from the system UUID and the MAC list, logging each stage at info. It
 * splits an id back into its parts by checking its shape by hand, and it matches two ids by those
 * parts. Any shape failure leaves the returned MachineIdParts empty and invalid.
 */
#include "machine-identity/kelto-machine-identity.h"

#include "logging/kt_logger.h"
#include "machine-identity/os/linux/macaddressutil.h"
#include "support/commonutils.h"

#include <algorithm>
#include <string_view>

namespace Tesmora::Common {

namespace {

constexpr char MACHINE_ID_VERSION_PREFIX[] = "V5;";
constexpr std::size_t MAX_UUID_LENGTH = 36;
constexpr char MACHINE_ID_SEPARATOR = ';';

}  // namespace

std::string GenerateMachineId()
{
    std::string id = MACHINE_ID_VERSION_PREFIX;
    LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Generating machine id.");
    id += GetSystemUuid();
    LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Generating machine id. Part 1 : " + id);
    id += MACHINE_ID_SEPARATOR;
    id += GetMacAddressList();
    LogMessage(boost::log::trivial::info, __FILE__, __LINE__, "Generating machine id. Part Final : " + id);
    return id;
}

MachineIdParts ParseMachineId(const std::string& machineId)
{
    // The shape ^V(\d+);([^;]{0,36});(.+)$ of an ECMAScript expression ("." stops at
    // line breaks), checked by hand: a regular-expression engine that backtracks
    // recursively overflows the stack on a long third field.
    MachineIdParts parts;
    const std::string_view id(machineId.c_str());  // only the text before a NUL byte counts
    if (id.empty() || id.front() != 'V')
        return parts;
    std::size_t versionEnd = 1;
    while (versionEnd < id.size() && id[versionEnd] >= '0' && id[versionEnd] <= '9')
        ++versionEnd;
    // Rejects a "V" without digits, an id that ends after the digits, and digits not followed by
    // ";". For example, "V5;u;m" passes with versionEnd 2.
    if (versionEnd == 1 || versionEnd == id.size() || id[versionEnd] != MACHINE_ID_SEPARATOR)
        return parts;
    const std::size_t uuidStart = versionEnd + 1;
    const std::size_t uuidEnd = id.find(MACHINE_ID_SEPARATOR, uuidStart);
    // The UUID field may be empty ("V5;;m" passes), but it holds at most 36 characters before the
    // next ";".
    if (uuidEnd == std::string_view::npos || uuidEnd - uuidStart > MAX_UUID_LENGTH)
        return parts;
    const std::string_view macList = id.substr(uuidEnd + 1);
    // The rest keeps any further ";" as MAC separators: "V5;u;a;;b" gives a, "" and b.
    if (macList.empty() || macList.find_first_of("\r\n") != std::string_view::npos)
        return parts;

    parts.formatVersion = id.substr(1, versionEnd - 1);
    parts.uuid = id.substr(uuidStart, uuidEnd - uuidStart);
    parts.macs = Split(std::string(macList), MACHINE_ID_SEPARATOR);
    parts.valid = true;
    return parts;
}

bool MachineIdsMatch(const std::string& first, const std::string& second)
{
    if (first == second)
        return true;
    const MachineIdParts firstParts = ParseMachineId(first);
    const MachineIdParts secondParts = ParseMachineId(second);
    // A text that does not parse has no MACs, so it matches only a text equal to it.
    if (firstParts.uuid != secondParts.uuid)
        return false;
    // MACs are compared as exact text, in any order: "V5;u;a;b" and "V5;u;c;a" match on a.
    return std::any_of(secondParts.macs.begin(), secondParts.macs.end(), [&](const std::string& mac) {
        return std::find(firstParts.macs.begin(), firstParts.macs.end(), mac) != firstParts.macs.end();
    });
}

}  // namespace Tesmora::Common
