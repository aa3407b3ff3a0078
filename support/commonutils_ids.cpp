/*
 * Produces random version-4 UUIDs, machine identifiers and random integers. GenerateGuid fills a
 * UUID from getrandom. If that throws, it falls back to GenerateURandomGuid, which reads
 * URANDOM_PATH and, on failure, reports distress and yields the nil UUID, which becomes an empty
 * string. GetMachineId consults an override hook before GenerateMachineId.
 * GetSystemUuidFromMachineId pulls a lower-cased UUID out of the machine id by regex.
 */
#include "support/commonutils.h"

#include "logging/kt_logger.h"
#include "machine-identity/kelto-machine-identity.h"
#include "support/monitoring/distressmonitor.h"

#include <sys/random.h>

#include <boost/uuid/entropy_error.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <random>
#include <regex>

namespace Tesmora::Common {

namespace {

// Version 4 (random) and the RFC 4122 variant.
void MarkVersion4(boost::uuids::uuid& uuid)
{
    // Byte 6 keeps its low nibble with a high nibble of 4, so 0xFF becomes 0x4F. Byte 8 gets its
    // top two bits set to 10, so 0xFF becomes 0xBF.
    uuid.data[6] = static_cast<std::uint8_t>((uuid.data[6] & 0x0F) | 0x40);
    uuid.data[8] = static_cast<std::uint8_t>((uuid.data[8] & 0x3F) | 0x80);
}

// Fills `uuid` from the kernel's random source, asking again after short answers and
// interruptions. Throws boost::uuids::entropy_error when the source fails.
void FillFromKernel(boost::uuids::uuid& uuid)
{
    std::size_t filled = 0;
    while (filled < uuid.size()) {
        // Flags 0 use the urandom source and block until it is initialised. A short count only
        // advances filled, and EINTR goes round again.
        const ssize_t count = ::getrandom(uuid.data + filled, uuid.size() - filled, 0);
        if (count >= 0)
            filled += static_cast<std::size_t>(count);
        else if (errno != EINTR)
            throw boost::uuids::entropy_error(errno, "getrandom");
    }
}

// Reads a version-4 UUID from URANDOM_PATH; false, logged, when it cannot.
bool ReadURandomUuid(boost::uuids::uuid& uuid)
{
    std::ifstream source(URANDOM_PATH, std::ios::binary);
    if (!source) {
        LogMessage(4, __FILE__, __LINE__, "GenerateURandomGuid: Failed to open /dev/urandom");
        return false;
    }
    // A short read fails here and may leave the UUID partly filled.
    if (!source.read(reinterpret_cast<char*>(uuid.data), static_cast<std::streamsize>(uuid.size()))) {
        LogMessage(4, __FILE__, __LINE__, "GenerateURandomGuid: Failed to read from /dev/urandom");
        return false;
    }
    MarkVersion4(uuid);
    KT_LOG_DEBUG("Generated UUID: {}", boost::uuids::to_string(uuid));
    return true;
}

}  // namespace

boost::uuids::uuid GenerateURandomGuid()
{
    boost::uuids::uuid uuid = boost::uuids::nil_uuid();
    bool made = false;
    try {
        made = ReadURandomUuid(uuid);
    } catch (const std::exception& error) {
        LogMessage(4, __FILE__, __LINE__, "GenerateURandomGuid: Exception thrown {}", error.what());
    }
    if (!made) {
        // Reset, because a failed read may have left random bytes in place.
        uuid = boost::uuids::nil_uuid();
        try {
            DistressMonitor::Instance()->ReportDistress(2, __FILE__, __LINE__, UUID_FAILURE_CODE, UUID_FAILURE_MESSAGE,
                                                        false, false);
        } catch (...) {
            LogMessage(5, __FILE__, __LINE__, "FIX ME! Failed to capture distress message!");
        }
    }
    return uuid;
}

std::string GenerateGuid()
{
    boost::uuids::uuid uuid{};
    try {
        FillFromKernel(uuid);
        MarkVersion4(uuid);
    } catch (const std::exception&) {
        LogMessage(2, __FILE__, __LINE__, "Failed to Generate UUID from library, attempting urandom");
        uuid = GenerateURandomGuid();
    }
    // The nil UUID maps to ""; any other value is formatted as 36 hyphenated hex characters.
    return uuid.is_nil() ? std::string() : boost::uuids::to_string(uuid);
}

void GenerateGuidInto(std::string& out)
{
    out = GenerateGuid();
}

int RandomInt(int low, int high)
{
    // A reversed range returns 0 instead of reaching the distribution; equal bounds skip the
    // device.
    if (low > high)
        return 0;
    if (low == high)
        return low;
    std::random_device device(RANDOM_DEVICE_TOKEN);
    // A fresh device and generator are made on each call, seeded with a single 32-bit value.
    std::mt19937 generator(device());
    return std::uniform_int_distribution<int>(low, high)(generator);
}

bool FindMachineIdOverride(std::string&)
{
    // Always false, so GetMachineId always falls through to GenerateMachineId.
    return false;
}

std::string GetMachineId()
{
    std::string id;
    if (FindMachineIdOverride(id)) {
        LogMessage(2, __FILE__, __LINE__, "OVERRIDDEN MACHINEID FOUND: {}", id);
        return id;
    }
    return GenerateMachineId();
}

std::string GetSystemUuidFromMachineId()
{
    const std::string id = GenerateMachineId();
    static const std::regex pattern(MACHINE_ID_UUID_PATTERN);
    std::smatch match;
    // regex_match needs the whole id to match; only capture group 1 is returned, lower-cased.
    if (id.empty() || !std::regex_match(id, match, pattern))
        return {};
    std::string uuid = match[1];
    for (char& c : uuid)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return uuid;
}

}  // namespace Tesmora::Common
