#include "agentlib/buildinfo.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(BuildInfo, FactsHaveTheirForms)
{
    EXPECT_TRUE(std::regex_match(BUILD_NUMBER, std::regex("[1-9][0-9]*")));
    EXPECT_TRUE(std::regex_match(AGENT_VERSION_STRING, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_EQ(AGENT_VERSION_STRING.substr(AGENT_VERSION_STRING.rfind('.') + 1), BUILD_NUMBER);
    EXPECT_TRUE(std::regex_match(GIT_COMMIT, std::regex("[0-9a-f]{9}")));
    EXPECT_TRUE(std::regex_match(BUILD_TIME, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    EXPECT_FALSE(GIT_BRANCH.empty());
}

TEST(BuildInfo, CommitEndsTheDescription)
{
    std::smatch match;
    ASSERT_TRUE(std::regex_match(GIT_DESCRIBE, match, std::regex(".+-[0-9]+-g([0-9a-f]+)")));
    EXPECT_EQ(match[1], GIT_COMMIT);
}

TEST(BuildInfo, VersionHasNoHyphen)
{
    EXPECT_EQ(AGENT_VERSION_STRING.find('-'), std::string::npos);
}

}  // namespace
