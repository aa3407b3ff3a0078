// UUIDs and random integers; the UUID sources taken away one by one in a probe process.
#include "support/commonutils.h"

#include "ProcessRunner.h"
#include "tests/logging/LogTestSupport.h"

#include <boost/uuid/uuid_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace Tesmora::Common;
using ::testing::ElementsAreArray;

namespace {

// Lowercase hex with the version digit 4 starting the third group and a variant digit of 8, 9, a
// or b.
const std::regex kVersion4Text("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
constexpr char kNilText[] = "00000000-0000-0000-0000-000000000000";

TEST(Uuids, AreDistinctVersion4Texts)
{
    std::set<std::string> seen;
    // 2000 + 200 + 1 UUIDs are generated, so a set size of 2201 means none repeated.
    for (int i = 0; i < 2000; ++i) {
        const std::string text = GenerateGuid();
        ASSERT_TRUE(std::regex_match(text, kVersion4Text)) << text;
        seen.insert(text);
    }
    for (int i = 0; i < 200; ++i) {
        const boost::uuids::uuid uuid = GenerateURandomGuid();
        ASSERT_EQ(uuid.version(), boost::uuids::uuid::version_random_number_based);
        ASSERT_EQ(uuid.variant(), boost::uuids::uuid::variant_rfc_4122);
        seen.insert(boost::uuids::to_string(uuid));
    }
    std::string into = "old";
    // The previous text "old" must be fully replaced by a new version 4 text.
    GenerateGuidInto(into);
    EXPECT_TRUE(std::regex_match(into, kVersion4Text)) << into;
    seen.insert(into);
    EXPECT_EQ(seen.size(), 2201u);
}

TEST(RandomIntTest, StaysInItsBoundsAndCoversThem)
{
    // A lower bound above the upper bound gives 0 rather than either bound.
    EXPECT_EQ(RandomInt(7, 3), 0);
    EXPECT_EQ(RandomInt(5, 5), 5) << "the only value of the range";
    // A one-value range at INT_MAX must return that value.
    EXPECT_EQ(RandomInt(INT_MAX, INT_MAX), INT_MAX);

    std::map<int, int> counts;
    for (int i = 0; i < 2000; ++i) {
        ++counts[RandomInt(0, 1)];
        const int value = RandomInt(-3, 3);
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 3);
        // The offset of 100 maps -3..3 to keys 97..103, kept apart from keys 0 and 1 of the coin
        // draw.
        ++counts[value + 100];
    }
    // 4.5 standard deviations either side of 1000.
    EXPECT_GT(counts[0], 900);
    EXPECT_GT(counts[1], 900);
    for (int value = 97; value <= 103; ++value)
        EXPECT_GT(counts[value], 0) << value - 100;
    // The full int range; the result is unused, and the call only has to return.
    RandomInt(INT_MIN, INT_MAX);
}

// ----- Failing sources -----------------------------------------------------------

enum class Outcome { Version4, Nil, Empty };

struct SourceCase
{
    const char* name;
    std::vector<std::string> arguments;
    Outcome outcome;
    std::vector<std::string> lines;  // of the identifier unit; "%UUID%" stands for the printed UUID
    int reports;                     // distress signals of UUID_FAILURE_CODE
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class UuidSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(UuidSources, FailuresAreLoggedAndFallBack)
{
    const SourceCase& c = GetParam();
    const testing_support::TempDir logDir;
    // The probe takes the log directory first, then the mode and the sources to take away.
    std::vector<std::string> command{PRAVELLO_UUID_PROBE, logDir.string()};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const testing_support::ProcessResult run = testing_support::runProcess(command);
    // Exit code 77 means the probe could not take the source away here, so the case is skipped
    // rather than failed.
    if (run.exitCode == 77)
        GTEST_SKIP() << "cannot take the source away here: " << run.standardError;
    ASSERT_EQ(run.exitCode, 0) << run.standardError;

    std::istringstream output(run.standardOutput);
    std::string uuid;
    // Starts at -1 so that output without a count fails the check instead of matching 0.
    int reports = -1;
    // The first output line is the UUID text, which may be empty; the report count follows it.
    std::getline(output, uuid);
    output >> reports;
    EXPECT_EQ(reports, c.reports);
    switch (c.outcome) {
    case Outcome::Version4: EXPECT_TRUE(std::regex_match(uuid, kVersion4Text)) << uuid; break;
    case Outcome::Nil: EXPECT_EQ(uuid, kNilText); break;
    case Outcome::Empty: EXPECT_EQ(uuid, ""); break;
    }
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        const std::size_t at = line.find("%UUID%");
        // 6 is the length of "%UUID%", which is replaced by the printed UUID.
        if (at != std::string::npos)
            line.replace(at, 6, uuid);
        expected.push_back(line);
    }
    std::vector<std::string> lines;
    for (const std::string& line : testing_support::splitLines(testing_support::allFilesText(logDir.path()))) {
        // Only lines from the identifier unit are kept, so other units' log output cannot break
        // the exact comparison.
        if (line.find(" commonutils_ids.cpp:") != std::string::npos)
            lines.push_back(line);
    }
    EXPECT_THAT(logging_test::severityAndText(lines), ElementsAreArray(expected));
}

const char kFallback[] = "I Failed to Generate UUID from library, attempting urandom";
const char kGenerated[] = "D Generated UUID: %UUID%";
const char kNoFile[] = "E GenerateURandomGuid: Failed to open /dev/urandom";
const char kNoBytes[] = "E GenerateURandomGuid: Failed to read from /dev/urandom";

// With getrandom gone, guid logs the fallback and then succeeds; a missing or empty urandom gives
// the nil text and one report; with neither source the text is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, UuidSources,
    ::testing::Values(
        SourceCase{"kernelSource", {"guid"}, Outcome::Version4, {}, 0},
        SourceCase{"urandom", {"urandom"}, Outcome::Version4, {kGenerated}, 0},
        SourceCase{"noGetrandom", {"guid", "no-getrandom"}, Outcome::Version4, {kFallback, kGenerated}, 0},
        SourceCase{"noURandomFile", {"urandom", "no-urandom-file"}, Outcome::Nil, {kNoFile}, 1},
        SourceCase{"emptyURandom", {"urandom", "empty-urandom"}, Outcome::Nil, {kNoBytes}, 1},
        SourceCase{"noSourceAtAll", {"guid", "no-urandom-file", "no-getrandom"}, Outcome::Empty, {kFallback, kNoFile},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
