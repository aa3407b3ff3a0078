// ParseMachineId and MachineIdsMatch on arbitrary texts: no crash, no hang, and the
// parser agrees with the regular expression that defines the machine-id shape.
#include "machine-identity/kelto-machine-identity.h"

#include "FuzzSupport.h"

#include <cstring>
#include <regex>
#include <string>

using namespace Tesmora::Common;

namespace {

// The reference: std::regex recurses per character, so only short texts are compared.
constexpr std::size_t kReferenceLimit = 512;

// Checks the parsed parts against the regex: "V", a decimal version, up to 36 characters without a
// semicolon as the uuid, and a non-empty rest as the macs.
void CompareWithReference(const std::string& id, const MachineIdParts& parts)
{
    // Building from c_str stops at the first NUL, so the reference judges only the text before it.
    const std::string text(id.c_str());
    if (text.size() > kReferenceLimit)
        return;
    static const std::regex shape(R"(^V(\d+);([^;]{0,36});(.+)$)");
    std::smatch match;
    const bool valid = std::regex_match(text, match, shape);
    fuzz_support::Require(parts.valid == valid, "valid differs from the reference");
    if (!valid) {
        fuzz_support::Require(parts.formatVersion.empty() && parts.uuid.empty() && parts.macs.empty(),
                              "an invalid id has fields");
        return;
    }
    fuzz_support::Require(parts.formatVersion == match.str(1), "version differs from the reference");
    fuzz_support::Require(parts.uuid == match.str(2), "uuid differs from the reference");
    std::string joined;
    for (const std::string& mac : parts.macs)
        joined += mac + ";";
    const std::string macs = match.str(3);
    // Each mac is joined with a trailing ";", so a third field "aa;bb" passes when it is rebuilt
    // as "aa;bb;".
    fuzz_support::Require(joined == macs || joined == macs + ";", "macs do not rebuild the third field");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::SilenceLogging();
    return 0;
}

// The whole input is checked against the reference; it is then split into two ids to check that
// matching is symmetric and reflexive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string id(reinterpret_cast<const char*>(data), size);
    CompareWithReference(id, ParseMachineId(id));

    std::string first;
    std::string second;
    // E.g. bytes {5,'a','b','c'}: rest "abc", cut 5 % 4 = 1, so "a" and "bc".
    fuzz_support::SplitInput(data, size, first, second);
    const bool match = MachineIdsMatch(first, second);
    fuzz_support::Require(match == MachineIdsMatch(second, first), "matching is not symmetric");
    fuzz_support::Require(MachineIdsMatch(first, first), "an id does not match itself");
    return 0;
}
