// The agent directory helpers, in a private /opt/TesmoraAgent.
#include "agentlib/agentutils.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = boost::filesystem;
using namespace Tesmora::AgentLib;

const fs::path kLogs = "/opt/TesmoraAgent/programdata/logs";

unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(AgentDirectories, FixedTexts)
{
    EXPECT_EQ(GetDataPath(), "/opt/TesmoraAgent/programdata");
    EXPECT_EQ(GetProgramFilesPath(), "/opt/TesmoraAgent/programfiles");
    std::wstring wide = L"replaced";
    EXPECT_TRUE(GetDataPathW(wide));
    EXPECT_EQ(wide, L"/opt/TesmoraAgent/programdata");
}

TEST(AgentDirectories, LogsPathIsCreatedWithGroupWritableMode)
{
    ::umask(022);  // would leave 0755 if the mode were not set explicitly
    EXPECT_EQ(GetLogsPath(), kLogs.string());
    ASSERT_TRUE(fs::is_directory(kLogs));
    EXPECT_EQ(modeOf(kLogs), 0775u);
}

TEST(AgentDirectories, ExistingLogsPathGetsItsModeBack)
{
    fs::create_directories(kLogs);
    fs::permissions(kLogs, static_cast<fs::perms>(0700));
    EXPECT_EQ(GetLogsPath(), kLogs.string());
    EXPECT_EQ(modeOf(kLogs), 0775u);
}

TEST(AgentDirectories, LogsPathThatCannotBeCreatedThrows)
{
    // The earlier cases may have made the folder in the same sandbox.
    ASSERT_NE(std::getenv("PRAVELLO_IN_AGENT_SANDBOX"), nullptr)
        << "run under tests/harness/run-test.sh --agent-sandbox";
    fs::remove_all("/opt/TesmoraAgent/programdata");
    std::ofstream("/opt/TesmoraAgent/programdata") << "a file in the way";
    ASSERT_TRUE(fs::is_regular_file("/opt/TesmoraAgent/programdata"));
    EXPECT_THROW(GetLogsPath(), fs::filesystem_error);
    fs::remove("/opt/TesmoraAgent/programdata");  // out of the way of the cases run after it
}

}  // namespace
