// GetSystemUuid against prepared sources: a stand-in dmidecode on PATH, the DMI product
// UUID file and the device-tree serial number, each present or absent. Runs in a private
// mount namespace with tmpfs mounts over /sys/class and /sys/firmware.
#include "machine-identity/os/linux/macaddressutil.h"

#include "PrivateSystem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Tesmora::Common;

namespace {

struct UuidCase
{
    const char* name;
    std::optional<std::string> dmidecodeOutput;   // none: no dmidecode installed
    std::optional<std::string> productUuid;       // none: no DMI product UUID file
    std::optional<std::string> deviceTreeSerial;  // none: no device tree
    std::string uuid;
};

void PrintTo(const UuidCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemUuid : public ::testing::TestWithParam<UuidCase>
{
protected:
    // Without dmidecode on this PATH, the "which" test must fail.
    static void SetUpTestSuite() { skipReason() = identity_test::enterSystemUuidNamespace(); }

    static std::string& skipReason()
    {
        static std::string reason;
        return reason;
    }

    void SetUp() override
    {
        if (!skipReason().empty())
            GTEST_SKIP() << skipReason();
        facts.emplace();
    }

    std::optional<identity_test::EmptySystemFacts> facts;
    testing_support::TempDir bin;
};

TEST_P(SystemUuid, ComesFromTheFirstSourceThatPrintsSomething)
{
    const UuidCase& c = GetParam();
    if (c.dmidecodeOutput)
        identity_test::installDmidecode(bin.string(), *c.dmidecodeOutput);
    if (c.productUuid)
        identity_test::writeFile("/sys/class/dmi/id/product_uuid", *c.productUuid);
    if (c.deviceTreeSerial)
        identity_test::writeFile("/sys/firmware/devicetree/base/serial-number", *c.deviceTreeSerial);

    const identity_test::ScopedPath path(bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(GetSystemUuid(), c.uuid);
}

const std::string kSerial("0000000012345678\0", 17);

INSTANTIATE_TEST_SUITE_P(
    Sources, SystemUuid,
    ::testing::Values(
        UuidCase{"dmidecode", "4C4C4544-0042-3510-8052-B4C04F4E4D32\n", "product\n", kSerial,
                 "4C4C4544-0042-3510-8052-B4C04F4E4D32"},
        UuidCase{"dmidecodeSeveralLines", "# comment\nuuid\n\n", std::nullopt, std::nullopt, "# comment\nuuid\n"},
        UuidCase{"productUuidWithoutDmidecode", std::nullopt, "4c4c4544-0042\n", kSerial, "4c4c4544-0042"},
        UuidCase{"silentDmidecodeSkipsTheProductUuid", "", "4c4c4544-0042\n", kSerial, "0000000012345678"},
        UuidCase{"emptyProductUuid", std::nullopt, "", kSerial, "0000000012345678"},
        UuidCase{"deviceTreeWithoutDmi", std::nullopt, std::nullopt, kSerial, "0000000012345678"},
        UuidCase{"nothing", std::nullopt, std::nullopt, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
