#pragma once

// Helpers of the logging tests: a scratch log directory, captured standard streams and an
// initialised logger whose file is read back.

#include "logging/kt_logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace logging_test {

// A fresh directory under the system's temporary directory, removed with its files.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string string() const { return dir.string(); }

private:
    std::filesystem::path dir;
};

// Collects what is written to std::cerr or std::cout while it lives.
class CapturedStream
{
public:
    explicit CapturedStream(std::ostream& stream) : stream(stream), saved(stream.rdbuf(text.rdbuf())) {}
    ~CapturedStream() { stream.rdbuf(saved); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::string str() const { return text.str(); }

private:
    std::ostream& stream;
    std::ostringstream text;
    std::streambuf* saved;
};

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

std::string readFile(const std::filesystem::path& file);
// Replaces a file's content with `content`, byte for byte.
void writeFile(const std::filesystem::path& file, const std::string& content);
// Names of the files in a directory, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);
// The contents of every file in a directory, in name order.
std::string allFilesText(const std::filesystem::path& dir);
std::vector<std::string> splitLines(const std::string& text);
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

    TempDir logDir;
};

}  // namespace logging_test
