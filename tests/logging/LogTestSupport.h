#pragma once

// Helpers of the logging tests: an initialised logger whose file is read back.

#include "TestFiles.h"

#include "logging/kt_logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace logging_test {

// The parameters of AgentLogger::Init, with the values most tests want.
struct InitOptions
{
    std::string baseName = "test";
    bool debugEnabled = false;
    std::string version = "1.2.3";
    std::int32_t minSeverity = 0;
    bool autoFlush = true;
    std::uint32_t rotationSize = 0;
    std::uint32_t maxFiles = 1000;
    std::uint32_t maxTotalSize = 0xFFFFFFFFu;
    std::int32_t lineFormat = TimeOnly;
    std::int32_t fileNaming = Timestamped;
    bool banners = false;
};

void initLogger(const std::string& dir, const InitOptions& options = {});

// "<severity letter> <text>" of each line in the time-of-day layout: the time, the thread
// label and the location prefix left out.
std::vector<std::string> severityAndText(const std::vector<std::string>& lines);

// A test with a scratch log directory; the logger is shut down after each test.
class LoggerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        GetLogger()->Shutdown();
        GetLogger()->excludedAttributes.clear();
    }

    void init(const InitOptions& options = {}) { initLogger(logDir.string(), options); }
    // Shuts the logger down, so that every record is on disk, and returns the log's lines.
    std::vector<std::string> loggedLines();

    testing_support::TempDir logDir;
};

}  // namespace logging_test
