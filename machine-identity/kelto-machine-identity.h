#pragma once

// The machine id: one text that identifies a computer by its system UUID and the MAC
// addresses of its labelled network adapters:
//     "V5;" <system UUID> ";" <MAC list, greatest first, joined by ";">

#include <string>
#include <vector>

namespace Tesmora::Common {

struct MachineIdParts
{
    std::string formatVersion;       // the digits after "V"
    std::string uuid;                // between the first and the second ";"
    std::vector<std::string> macs;   // the rest, split at ";"
    bool valid = false;              // the whole text had the machine-id shape
};

// Reads the hardware afresh on every call; missing facts leave their piece empty.
std::string GenerateMachineId();
// Never fails: a text of another shape gives `valid` false and empty fields.
MachineIdParts ParseMachineId(const std::string& machineId);
// Equal texts, or the same UUID part and at least one MAC in common.
bool MachineIdsMatch(const std::string& first, const std::string& second);

}  // namespace Tesmora::Common
