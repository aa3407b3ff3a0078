/*
 * Checks the generated build facts: that each has its expected form and that they agree with one
 * another. It then builds a small CMake project that includes the same build-info module, to see
 * where BUILD_TIME comes from. That is SOURCE_DATE_EPOCH of the configure run, or of the build
 * when the configure run had none, or otherwise the UTC clock at each configure run. Every
 * BuildTime case gets its own temporary source and build folders. ParseUtc accepts only a time
 * that writes back to the same text.
 */
#include "agentlib/buildinfo.h"

#include "ProcessRunner.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::TempDir;

// The seconds since the epoch of a "YYYY-MM-DDTHH:MM:SSZ" text that names a real UTC
// time (written back, it gives the same text); nothing otherwise.
std::optional<std::time_t> ParseUtc(const std::string& text)
{
    // strptime leaves the fields it does not set at zero, and timegm reads them as UTC whatever TZ
    // says. Writing the result back rejects out-of-range values that timegm would normalise. For
    // example, "2001-09-31T00:00:00Z" becomes 1 October, and "2001-10-01T00:00:00Z" differs from
    // the input.
    std::tm fields{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &fields);
    // A non-null end that is not at '\0' means there is text after the 'Z'.
    if (end == nullptr || *end != '\0')
        return std::nullopt;
    const std::time_t seconds = timegm(&fields);
    char written[32];
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (text != written)
        return std::nullopt;
    return seconds;
}

TEST(BuildInfo, FactsHaveTheirForms)
{
    EXPECT_TRUE(std::regex_match(BUILD_NUMBER, std::regex("[1-9][0-9]*")));
    EXPECT_TRUE(std::regex_match(AGENT_VERSION_STRING, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    // The version's last number must equal the build number.
    EXPECT_EQ(AGENT_VERSION_STRING.substr(AGENT_VERSION_STRING.rfind('.') + 1), BUILD_NUMBER);
    EXPECT_TRUE(std::regex_match(GIT_COMMIT, std::regex("[0-9a-f]{9}")));
    EXPECT_TRUE(std::regex_match(BUILD_TIME, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    EXPECT_TRUE(ParseUtc(BUILD_TIME)) << BUILD_TIME;
    EXPECT_FALSE(GIT_BRANCH.empty());
}

TEST(BuildInfo, CommitEndsTheDescription)
{
    std::smatch match;
    // The description must end in "-<count>-g<hex>", and the hex group must equal the commit.
    ASSERT_TRUE(std::regex_match(GIT_DESCRIBE, match, std::regex(".+-[0-9]+-g([0-9a-f]+)")));
    EXPECT_EQ(match[1], GIT_COMMIT);
}

TEST(BuildInfo, VersionHasNoHyphen)
{
    EXPECT_EQ(AGENT_VERSION_STRING.find('-'), std::string::npos);
}

// ----- The build time, taken by the build ----------------------------------------

constexpr char SECOND_EPOCH[] = "SOURCE_DATE_EPOCH=1000000000";
constexpr char SECOND_EPOCH_TIME[] = "2001-09-09T01:46:40Z";
constexpr char THIRD_EPOCH[] = "SOURCE_DATE_EPOCH=1700000000";
constexpr char THIRD_EPOCH_TIME[] = "2023-11-14T22:13:20Z";
// Local time ahead of UTC by five and a half hours, without a zone database.
constexpr char INDIA_TIME_ZONE[] = "TZ=<+0530>-5:30";

// A project of its own that writes the build facts the way the agent library's build
// does, configured and built here with CMake.
class BuildTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(source);
        // The project enables no languages, and the "facts" target built by "all" depends on the
        // generated buildinfo.cpp. A build therefore runs just the module's rule that writes that
        // file.
        testing_support::writeFile(source / "CMakeLists.txt",
                                   "cmake_minimum_required(VERSION 3.20)\n"
                                   "project(BuildFacts NONE)\n"
                                   "include(\"" PRAVELLO_CMAKE_MODULE_DIR "/PravelloBuildInfo.cmake\")\n"
                                   "add_custom_target(facts ALL DEPENDS \"${PROJECT_BINARY_DIR}/"
                                   "generated/agentlib/buildinfo.cpp\")\n");
    }

    // CMake with `arguments`, SOURCE_DATE_EPOCH unset unless `environment` sets it.
    static void RunCMake(const std::vector<std::string>& environment, const std::vector<std::string>& arguments)
    {
        // "cmake -E env" first unsets SOURCE_DATE_EPOCH and then applies the case's settings, so
        // the test's own environment cannot leak in. An ASSERT here returns only from this helper,
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        std::vector<std::string> argv = {PRAVELLO_CMAKE_COMMAND, "-E", "env", "--unset=SOURCE_DATE_EPOCH"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(PRAVELLO_CMAKE_COMMAND);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const testing_support::ProcessResult result = testing_support::runProcess(argv, {{}, std::chrono::seconds(60)});
        ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
    }

    void Configure(const std::vector<std::string>& environment) const
    {
        RunCMake(environment, {"-S", source.string(), "-B", binary.string(), "-G", PRAVELLO_CMAKE_GENERATOR,
                               "-DCMAKE_MAKE_PROGRAM=" PRAVELLO_MAKE_PROGRAM});
    }

    void Build(const std::vector<std::string>& environment, const std::string& target = "all") const
    {
        RunCMake(environment, {"--build", binary.string(), "--target", target});
    }

    std::filesystem::path Generated() const { return binary / "generated" / "agentlib" / "buildinfo.cpp"; }

    std::string BuiltTime() const
    {
        const std::string text = testing_support::readFile(Generated());
        std::smatch match;
        // When no BUILD_TIME line is found, the whole file is returned so that the failing
        // comparison shows it.
        return std::regex_search(text, match, std::regex("BUILD_TIME = \"([^\"]*)\"")) ? match[1].str() : text;
    }

    TempDir scratch;
    const std::filesystem::path source = scratch.path() / "source";
    const std::filesystem::path binary = scratch.path() / "build";
};

TEST_F(BuildTime, SourceDateEpochOfTheConfigureRunIsTaken)
{
    ASSERT_NO_FATAL_FAILURE(Configure({SECOND_EPOCH}));
    ASSERT_NO_FATAL_FAILURE(Build({}));
    EXPECT_EQ(BuiltTime(), SECOND_EPOCH_TIME);
    const std::string facts = testing_support::readFile(Generated());
    EXPECT_NE(facts.find("AGENT_VERSION_STRING = \"12.0.6844\""), std::string::npos) << facts;

    // A build with nothing to do leaves the file, and what is built from it, alone.
    const auto written = std::filesystem::last_write_time(Generated()).time_since_epoch().count();
    ASSERT_NO_FATAL_FAILURE(Build({}));
    EXPECT_EQ(std::filesystem::last_write_time(Generated()).time_since_epoch().count(), written);

    ASSERT_NO_FATAL_FAILURE(Configure({THIRD_EPOCH}));
    ASSERT_NO_FATAL_FAILURE(Build({}));
    EXPECT_EQ(BuiltTime(), THIRD_EPOCH_TIME) << "a new configure run, a new time";
}

TEST_F(BuildTime, SourceDateEpochOfTheBuildIsTakenAfterAClean)
{
    // The configure run has no epoch, so the value in the build's environment is taken.
    ASSERT_NO_FATAL_FAILURE(Configure({}));
    ASSERT_NO_FATAL_FAILURE(Build({SECOND_EPOCH}));
    EXPECT_EQ(BuiltTime(), SECOND_EPOCH_TIME);

    // The clean removes the generated file, so the next build writes it again, taking the new
    // epoch.
    ASSERT_NO_FATAL_FAILURE(Build({}, "clean"));
    ASSERT_NO_FATAL_FAILURE(Build({THIRD_EPOCH}));
    EXPECT_EQ(BuiltTime(), THIRD_EPOCH_TIME);
}

TEST_F(BuildTime, WithoutSourceDateEpochEveryConfigureRunTakesTheUtcClockAnew)
{
    std::optional<std::time_t> previous;
    std::time_t after = 0;
    for (int run = 0; run < 2; ++run) {
        // Waits until 10 ms past the next whole second after the last run ended, so a new
        // configure run must show a strictly later second.
        if (previous) {
            // Into the clock's next second, so that a new time can show.
            std::this_thread::sleep_until(std::chrono::system_clock::from_time_t(after + 1)
                                          + std::chrono::milliseconds(10));
        }
        const std::time_t before = std::time(nullptr);
        // Local time is five and a half hours ahead here, so a time taken in local time would fall
        // hours outside the range from `before` to `after`.
        ASSERT_NO_FATAL_FAILURE(Configure({INDIA_TIME_ZONE}));
        ASSERT_NO_FATAL_FAILURE(Build({INDIA_TIME_ZONE}));
        after = std::time(nullptr);

        const std::string built = BuiltTime();
        const std::optional<std::time_t> seconds = ParseUtc(built);
        ASSERT_TRUE(seconds) << built;
        EXPECT_GE(*seconds, before) << built;
        EXPECT_LE(*seconds, after) << built;
        if (previous) {
            EXPECT_GT(*seconds, *previous) << "the same time after a new configure run";
        }
        previous = seconds;
    }
}

}  // namespace
