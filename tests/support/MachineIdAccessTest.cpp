// GetMachineId and GetSystemUuidFromMachineId over prepared system facts: a stand-in
// dmidecode on PATH and no labelled adapters, in a private mount namespace with tmpfs
// mounts over /sys/class and /sys/firmware.
#include "support/commonutils.h"

#include "machine-identity/kelto-machine-identity.h"
#include "tests/logging/LogTestSupport.h"
#include "tests/machine-identity/PrivateSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace Tesmora::Common;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class MachineIdAccess : public logging_test::LoggerTest
{
protected:
    // Every test puts its own dmidecode first on PATH, so a real one does no harm here.
    static void SetUpTestSuite() { skipReason() = identity_test::enterPrivateNamespaces(false); }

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
        init();
    }

    // The system UUID that dmidecode reports from now on.
    void setSystemUuid(const std::string& uuid)
    {
        identity_test::installDmidecode(bin.string(), uuid + "\n");
    }

    std::optional<identity_test::EmptySystemFacts> facts;
    testing_support::TempDir bin;
    identity_test::ScopedPath path{bin.string() + ":/usr/bin:/bin"};
};

TEST_F(MachineIdAccess, SystemUuidIsTheLowerCasedSecondField)
{
    struct Case { std::string uuid; std::string expected; };
    for (const Case& c : {Case{"4C4C4544-0042", "4c4c4544-0042"}, Case{"4C4C", "4c4c"}, Case{"", ""},
                          Case{"AB;CD", "ab"}}) {
        setSystemUuid(c.uuid);
        EXPECT_EQ(GenerateMachineId(), "V5;" + c.uuid + ";") << "no labelled adapter";
        EXPECT_EQ(GetSystemUuidFromMachineId(), c.expected) << c.uuid;
    }
}

TEST_F(MachineIdAccess, MachineIdIsGeneratedWithoutAnOverride)
{
    setSystemUuid("4C4C4544-0042");
    std::string id = "unchanged";
    EXPECT_FALSE(FindMachineIdOverride(id));
    EXPECT_EQ(id, "unchanged");
    EXPECT_EQ(GetMachineId(), "V5;4C4C4544-0042;");
    // The adapter lines between depend on this machine's interfaces.
    const std::vector<std::string> lines = logging_test::severityAndText(loggedLines());
    EXPECT_THAT(lines, Not(Contains(HasSubstr("OVERRIDDEN"))));
    EXPECT_THAT(lines, Contains("I Generating machine id. Part Final : V5;4C4C4544-0042;"));
}

}  // namespace
