// Network adapters, the MAC list and the machine id, read from real interfaces: veth
// pairs in a private network namespace. Virtual interfaces have no device under sysfs,
// so /sys/class/net is rebuilt on a tmpfs: each interface's folder links the kernel's own
// files and gains a device/label where the case wants one.
#include "machine-identity/kelto-machine-identity.h"
#include "machine-identity/os/linux/macaddressutil.h"

#include "PrivateSystem.h"
#include "tests/logging/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Tesmora::Common;
using ::testing::Contains;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

namespace {

const std::string kMacA = "a2:00:00:00:00:01";
const std::string kMacB = "12:00:00:00:00:02";
const std::string kMacOther = "02:00:00:00:00:09";
const std::string kUuid = "4C4C4544-0042-3510-8052-B4C04F4E4D32";

// One interface of the namespace and how its sysfs folder looks.
struct Interface
{
    std::string name;
    std::vector<std::string> addresses;  // IPv4, with prefix length
    std::optional<std::string> label;    // content of device/label; none: no device folder
    bool inSysfs = true;                 // false: no folder under /sys/class/net at all
    bool emptyAddressFile = false;       // the address file is empty
};

// veth pairs are created two at a time: each entry's peer is the next one.
const std::vector<Interface>& interfaces()
{
    static const std::vector<Interface> list = {
        {"kel0", {"10.9.0.1/24", "10.9.0.2/24"}, "Onboard LAN\n"},  // two addresses
        {"kel1", {"10.9.1.1/24"}, "Slot\n2\n"},                      // a label of two lines
        {"kel2", {"10.9.2.1/24"}, std::nullopt},                     // no label file
        {"kel3", {"10.9.3.1/24"}, ""},                               // empty label
        {"kel4", {"10.9.4.1/24"}, "KELTO_READ_ERROR"},               // the read-error text itself
        {"kel5", {}, "No address"},                                  // labelled, no IPv4 address
        {"kel6", {"10.9.6.1/24"}, "Empty MAC", true, true},          // empty address file
        {"kel7", {"10.9.7.1/24"}, "Hidden", false},                  // no sysfs folder
    };
    return list;
}

void mirrorKernelFolder(const Interface& interface)
{
    const fs::path folder = "/sys/class/net/" + interface.name;
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator("/sys/devices/virtual/net/" + interface.name)) {
        const std::string file = entry.path().filename();
        if (file == "address" && interface.emptyAddressFile)
            identity_test::writeFile(folder / file, "");
        else
            fs::create_symlink(entry.path(), folder / file);
    }
    if (interface.label)
        identity_test::writeFile(folder / "device" / "label", *interface.label);
}

void buildNetwork()
{
    identity_test::run({"ip", "link", "set", "lo", "up"});  // 127.0.0.1, but no device
    const std::vector<Interface>& list = interfaces();
    for (std::size_t i = 0; i < list.size(); i += 2)
        identity_test::run({"ip", "link", "add", list[i].name, "type", "veth", "peer", "name", list[i + 1].name});
    for (const Interface& interface : list) {
        for (const std::string& address : interface.addresses)
            identity_test::run({"ip", "address", "add", address, "dev", interface.name});
    }
    identity_test::run({"ip", "link", "set", "kel0", "address", kMacA, "mtu", "1400"});
    identity_test::run({"ip", "link", "set", "kel1", "address", kMacB});

    identity_test::mountTmpfs("/sys/class/net");
    mirrorKernelFolder({"lo", {}, std::nullopt});
    for (const Interface& interface : list) {
        if (interface.inSysfs)
            mirrorKernelFolder(interface);
    }
}

class Adapters : public logging_test::LoggerTest
{
protected:
    static void SetUpTestSuite()
    {
        std::string& reason = skipReason();
        reason = identity_test::enterPrivateNamespaces(true);
        if (!reason.empty())
            return;
        try {
            buildNetwork();
        } catch (const std::exception& error) {
            reason = error.what();
        }
    }

    static std::string& skipReason()
    {
        static std::string reason;
        return reason;
    }

    void SetUp() override
    {
        if (!skipReason().empty())
            GTEST_SKIP() << "no private network namespace here: " << skipReason();
        init();
    }

    std::vector<std::string> messages() { return logging_test::severityAndText(loggedLines()); }
};

using AdapterFields = std::tuple<std::wstring, std::string, std::string, std::int32_t, std::int64_t, std::int32_t>;

AdapterFields fieldsOf(const NetworkAdapter& adapter)
{
    return {adapter.interfaceName, adapter.label, adapter.mac, adapter.ifIndex, adapter.speed, adapter.mtu};
}

TEST_F(Adapters, OneRecordPerIpv4AddressOfALabelledInterface)
{
    std::vector<AdapterFields> adapters;
    for (const NetworkAdapter& adapter : GetAdapters())
        adapters.push_back(fieldsOf(adapter));

    EXPECT_THAT(adapters, UnorderedElementsAre(AdapterFields{L"kel0", "Onboard LAN", kMacA, -1, 0, 0},
                                               AdapterFields{L"kel0", "Onboard LAN", kMacA, -1, 0, 0},
                                               AdapterFields{L"kel1", "Slot2", kMacB, -1, 0, 0}));
}

TEST_F(Adapters, SkippedEntriesAreLogged)
{
    GetAdapters();
    const std::vector<std::string> logged = messages();
    const auto count = [&](const std::string& text) { return std::count(logged.begin(), logged.end(), text); };

    // lo, kel2 and kel7 have no label file; kel3's is empty and kel4's reads as an error.
    EXPECT_EQ(count("E Unable to open file"), 3);
    EXPECT_EQ(count("I Virtual adapter detected, skipping..."), 5);
    EXPECT_EQ(count("E mac address is empty"), 1);
    // kel5 has only its link-layer entry.
    EXPECT_THAT(logged, Contains("I kel5: network type is not supported!"));
}

TEST_F(Adapters, MacListIsGreatestFirstWithDuplicatesSideBySide)
{
    EXPECT_EQ(GetMacAddressList(), kMacA + ";" + kMacA + ";" + kMacB);
}

TEST_F(Adapters, MachineIdIsUuidAndMacList)
{
    testing_support::TempDir bin;
    identity_test::installDmidecode(bin.string(), kUuid + "\n");
    const identity_test::ScopedPath path(bin.string() + ":/usr/bin:/bin");

    const std::string id = GenerateMachineId();
    EXPECT_EQ(id, "V5;" + kUuid + ";" + kMacA + ";" + kMacA + ";" + kMacB);
    const MachineIdParts parts = ParseMachineId(id);
    EXPECT_TRUE(parts.valid);
    EXPECT_EQ(parts.uuid, kUuid);
    EXPECT_TRUE(MachineIdsMatch(id, "V5;" + kUuid + ";" + kMacOther + ";" + kMacB));

    std::vector<std::string> generating;
    for (const std::string& message : messages()) {
        if (message.find("Generating") != std::string::npos)
            generating.push_back(message);
    }
    EXPECT_EQ(generating, (std::vector<std::string>{"I Generating machine id.",
                                                    "I Generating machine id. Part 1 : V5;" + kUuid,
                                                    "I Generating machine id. Part Final : " + id}));
}

TEST_F(Adapters, MachineIdWithoutAdaptersEndsInItsSeparator)
{
    testing_support::TempDir bin;
    identity_test::installDmidecode(bin.string(), kUuid + "\n");
    const identity_test::ScopedPath path(bin.string() + ":/usr/bin:/bin");
    identity_test::mountTmpfs("/sys/class/net");  // no interface has a folder any more

    const std::string id = GenerateMachineId();
    identity_test::unmount("/sys/class/net");
    EXPECT_EQ(id, "V5;" + kUuid + ";");
    EXPECT_FALSE(ParseMachineId(id).valid);
    EXPECT_TRUE(MachineIdsMatch(id, id));
}

TEST_F(Adapters, InterfaceDetailsArePrintedAndStored)
{
    NetworkAdapter adapter;
    adapter.speed = 77;
    std::string printed;
    {
        const testing_support::CapturedStream out(std::cout);
        ReadInterfaceDetails("kel0", adapter);
        printed = out.str();
    }
    const unsigned index = if_nametoindex("kel0");
    EXPECT_EQ(printed, "kel0 mtu is : 1400\nkel0 index is " + std::to_string(index) + "\n");
    EXPECT_EQ(adapter.mtu, 1400);
    EXPECT_EQ(adapter.ifIndex, static_cast<std::int32_t>(index));
    // A veth link that is down cannot tell its speed: the file opens but does not read.
    EXPECT_EQ(adapter.speed, 77);
    EXPECT_EQ(messages(), (std::vector<std::string>{"E Unable to open", "I unable to get interface speed"}));
}

TEST_F(Adapters, InterfaceDetailsOfAnInterfaceWithoutFilesStayUnset)
{
    NetworkAdapter adapter;
    std::string printed;
    {
        const testing_support::CapturedStream out(std::cout);
        ReadInterfaceDetails("kel7", adapter);
        printed = out.str();
    }
    EXPECT_EQ(printed, "");
    EXPECT_EQ(fieldsOf(adapter), fieldsOf(NetworkAdapter{}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"E Unable to open file", "I unable to get mtu",
                                                    "E Unable to open file",
                                                    "I unable to get interface index number",
                                                    "E Unable to open file", "I unable to get interface speed"}));
}

TEST_F(Adapters, SysFileLinesAreJoinedAndAMissingFileGivesTheSentinel)
{
    EXPECT_EQ(ReadSysFile("/sys/class/net/kel1/device/label"), "Slot2");
    EXPECT_EQ(ReadSysFile("/sys/class/net/kel3/device/label"), "");
    EXPECT_EQ(ReadSysFile("/sys/class/net/kel2/device/label"), KELTO_READ_ERROR);
    EXPECT_EQ(ReadSysFile("/sys/class/net/kel0/address"), kMacA);
}

}  // namespace
