/*
 * Tests ParseMachineId and MachineIdsMatch through tables of named gtest cases. Each ParseCase
 * gives an id and the validity, version, UUID and MAC list expected from it; every invalid case
 * expects all three parts empty. Each MatchCase gives two ids and whether they should match. The
 * match is checked in both argument orders, so every row also asserts symmetry.
 */
#include "machine-identity/kelto-machine-identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tesmora::Common;

namespace {

// Thirty-six characters long; the uuidTooLong case adds one more and expects the id to be
// rejected.
const std::string kUuid36 = "4c4c4544-0042-3510-8052-b4c04f4e4d32";

struct ParseCase
{
    const char* name;
    std::string id;
    bool valid;
    std::string version;
    std::string uuid;
    std::vector<std::string> macs;
};

// gtest finds this through argument-dependent lookup, so failure messages show the case name
// instead of a byte dump of the struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseId : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseId, SplitsVersionUuidAndMacs)
{
    const ParseCase& c = GetParam();
    const MachineIdParts parts = ParseMachineId(c.id);
    // All four fields are compared even for invalid ids, so a rejected parse must leave version,
    // UUID and MACs empty.
    EXPECT_EQ(parts.valid, c.valid);
    EXPECT_EQ(parts.formatVersion, c.version);
    EXPECT_EQ(parts.uuid, c.uuid);
    EXPECT_EQ(parts.macs, c.macs);
}

// The naming lambda turns each case name into the test name, so names must be unique and use only
// letters, digits and underscores. The NUL cases build their strings with an explicit length so
// the NUL and the text after it are kept. The parse is expected to stop at the NUL: "aa" survives,
// and a NUL right after the second semicolon leaves no MAC, so that id is invalid.
INSTANTIATE_TEST_SUITE_P(
    Ids, ParseId,
    ::testing::Values(
        ParseCase{"generated", "V5;" + kUuid36 + ";f8:bc:12:aa:00:01;3c:52:82:00:00:02", true, "5", kUuid36,
                  {"f8:bc:12:aa:00:01", "3c:52:82:00:00:02"}},
        ParseCase{"noAdapter", "V5;" + kUuid36 + ";", false, "", "", {}},
        ParseCase{"noUuid", "V5;;aa:bb", true, "5", "", {"aa:bb"}},
        ParseCase{"uuidTooLong", "V5;" + kUuid36 + "x;aa:bb", false, "", "", {}},
        ParseCase{"uuidWithSemicolon", "V5;4c4c;4544;aa:bb", true, "5", "4c4c", {"4544", "aa:bb"}},
        ParseCase{"lineFeedInMacs", "V5;u;aa:bb\n", false, "", "", {}},
        ParseCase{"carriageReturnInMacs", "V5;u;aa\r:bb", false, "", "", {}},
        ParseCase{"lineBreaksInUuid", "V5;u\r\nv;aa", true, "5", "u\r\nv", {"aa"}},
        ParseCase{"severalVersionDigits", "V12;u;aa", true, "12", "u", {"aa"}},
        ParseCase{"lowerCaseV", "v5;u;aa", false, "", "", {}},
        ParseCase{"noVersion", "V;u;aa", false, "", "", {}},
        ParseCase{"versionNotDigits", "V5a;u;aa", false, "", "", {}},
        ParseCase{"emptyMacBetween", "V5;u;aa;;bb", true, "5", "u", {"aa", "", "bb"}},
        ParseCase{"trailingSemicolon", "V5;u;aa;bb;", true, "5", "u", {"aa", "bb"}},
        ParseCase{"leadingSemicolon", "V5;u;;aa", true, "5", "u", {"", "aa"}},
        ParseCase{"semicolonAlone", "V5;u;;", true, "5", "u", {""}},
        ParseCase{"textAfterNulIgnored", std::string("V5;u;aa\0;bb", 11), true, "5", "u", {"aa"}},
        ParseCase{"cutByNul", std::string("V5;u;\0aa", 8), false, "", "", {}},
        ParseCase{"leadingText", " V5;u;aa", false, "", "", {}},
        ParseCase{"empty", "", false, "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the 20000 entries ends in a semicolon. The final one adds no empty MAC, as in the
// trailingSemicolon case, so exactly 20000 are expected.
TEST(ParseId, LongMacListParses)
{
    std::string macs;
    for (int i = 0; i < 20000; ++i)
        macs += "aa:bb:cc:dd:ee:ff;";
    const MachineIdParts parts = ParseMachineId("V5;u;" + macs);
    EXPECT_TRUE(parts.valid);
    EXPECT_EQ(parts.macs.size(), 20000u);
}

struct MatchCase
{
    const char* name;
    std::string first;
    std::string second;
    bool match;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class MatchIds : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchIds, SameUuidAndOneCommonMacOrEqualText)
{
    EXPECT_EQ(MachineIdsMatch(GetParam().first, GetParam().second), GetParam().match);
    // Swapping the arguments must give the same answer for every case.
    EXPECT_EQ(MachineIdsMatch(GetParam().second, GetParam().first), GetParam().match);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, MatchIds,
    ::testing::Values(
        MatchCase{"identical", "V5;u;aa;bb", "V5;u;aa;bb", true},
        MatchCase{"identicalUnparsable", "garbage", "garbage", true},
        MatchCase{"identicalWithoutAdapter", "V5;u;", "V5;u;", true},
        MatchCase{"withoutAdapterAgainstOther", "V5;u;", "V5;u;aa", false},
        MatchCase{"differentUnparsable", "garbage", "rubbish", false},
        MatchCase{"oneCommonMac", "V5;u;aa;bb", "V7;u;cc;bb;bb", true},
        MatchCase{"noCommonMac", "V5;u;aa;bb", "V5;u;cc;dd", false},
        MatchCase{"uuidCaseDiffers", "V5;U;aa", "V5;u;aa", false},
        MatchCase{"macCaseDiffers", "V5;u;AA", "V5;u;aa", false},
        MatchCase{"noUuidCommonMac", "V5;;aa;bb", "V5;;bb", true},
        MatchCase{"bothEmptyMac", "V5;u;aa;;bb", "V5;u;;cc", true},
        MatchCase{"uuidDiffersCommonMac", "V5;u;aa", "V5;v;aa", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
