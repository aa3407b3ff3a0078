/*
 * Starts the shared logger from an InitOptions bundle, reads back its files after shutting it
 * down, and cuts each line to its severity letter and message text.
 */
#include "LogTestSupport.h"

namespace logging_test {

void initLogger(const std::string& dir, const InitOptions& options)
{
    GetLogger()->Init(dir, options.baseName, options.debugEnabled, options.version, options.minSeverity,
                      options.autoFlush, options.rotationSize, options.maxFiles, options.maxTotalSize,
                      options.lineFormat, options.fileNaming, options.banners);
}

std::vector<std::string> severityAndText(const std::vector<std::string>& lines)
{
    std::vector<std::string> messages;
    for (const std::string& line : lines) {
        // With no space, npos + 1 wraps to 0, which the check below catches; for "T W x] done",
        // letter is 2 and text 5, giving "W done".
        const std::size_t letter = line.find(' ') + 1;
        const std::size_t text = line.find("] ");
        if (letter == 0 || letter >= line.size() || text == std::string::npos)
            messages.push_back(line);
        else
            messages.push_back(line.substr(letter, 1) + " " + line.substr(text + 2));
    }
    return messages;
}

std::vector<std::string> LoggerTest::loggedLines()
{
    GetLogger()->Shutdown();
    return testing_support::splitLines(testing_support::allFilesText(logDir.path()));
}

}  // namespace logging_test
