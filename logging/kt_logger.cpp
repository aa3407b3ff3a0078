/*
 * Sets up and tears down the process-wide AgentLogger on Boost.Log. Init turns its arguments into
 * a rotating file sink with a file collector, a record formatter, optional banners and a severity
 * filter on the core, and only then sets the flags that the log calls test. Shutdown and Pause
 * clear enabled first, so new calls take the standard-error path before the sinks change. The
 * logger is created on first use and deleted at exit by a handler that marks it destroyed first.
 * The sink, version text and formatter are kept in globals so that the banner handlers and other
 * files can reach them.
 */
#include "logging/kt_logger.h"

#include "logging/kt_logger_sink.h"
#include "logging/kt_record_format.h"
#include "logging/kt_rotated_file_collector.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/file.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace logging = boost::log;
namespace keywords = boost::log::keywords;
namespace sinks = boost::log::sinks;

// The sink of the running Init; Shutdown resets it, so any reader must test it for null.
boost::shared_ptr<LogFileSink> g_logFileSink;
std::string g_logVersion;
// Null until the first Init. An Init whose lineFormat is neither TimeOnly nor FullDate keeps the
// earlier choice.
RecordFormatter g_recordFormatter = nullptr;

namespace {

// Added after a re-Init's Shutdown, so re-initialising takes about 1.1 s in all (1000 ms plus
// SHUTDOWN_PAUSE).
constexpr auto REINIT_PAUSE = std::chrono::seconds(1);
// Lets log calls that passed the enabled test before Shutdown cleared it finish before the sinks
// are removed.
constexpr auto SHUTDOWN_PAUSE = std::chrono::milliseconds(100);

struct LogFileNames
{
    boost::filesystem::path active;   // the file the backend opens
    boost::filesystem::path rotated;  // the backend's name for it after rotation; empty: it keeps its name
};

// Only FixedName sets a rotation target, the active path itself. For example, Timestamped with
// base "agent" gives the pattern agent_%Y%m%dT%H.%M.%S.%1N.log, which the backend fills in each
// time it opens a file.
LogFileNames logFileNames(const std::string& dir, const std::string& baseName, LogFileNaming naming)
{
    const boost::filesystem::path directory(dir);
    switch (naming) {
    case FixedName: {
        const auto active = directory / fmt::format("{}.log", baseName);
        return {active, active};
    }
    case RenamedOnRotation:
        // The rotated file is renamed by its collector, which never replaces an earlier one.
        return {directory / fmt::format("{}.log", baseName), {}};
    case Timestamped:
        return {directory / fmt::format("{}{}.log", baseName, LOG_FILE_TIMESTAMP_SUFFIX), {}};
    }
    // Reached only for a value outside the enum, which Init rejects through isFileNaming before
    // calling this.
    return {};
}

bool isFileNaming(std::int32_t value)
{
    return value == FixedName || value == RenamedOnRotation || value == Timestamped;
}

std::string localTimeText()
{
    return boost::posix_time::to_simple_string(boost::posix_time::microsec_clock::local_time());
}

// Registered with atexit by CreateLogger. The flags are set before the delete, so later log calls
// see loggerDestroyed and go to standard error, and DebugLoggingEnabled turns false.
void DestroyLogger()
{
    AgentLogger* logger = GetLogger();
    kt_logging_detail::debugLinesEnabled.store(false);
    kt_logging_detail::loggerDestroyed.store(true);
    delete logger;
}

}  // namespace

AgentLogger* kt_logging_detail::CreateLogger()
{
    auto* logger = new AgentLogger;
    std::atexit(&DestroyLogger);
    return logger;
}

// Records opened without a severity keyword get trace. add_common_attributes puts LineID,
// TimeStamp, ProcessID and ThreadID on every record.
AgentLogger::AgentLogger() : severitySource(keywords::severity = Severity::trace)
{
    logging::add_common_attributes();
}

AgentLogger::~AgentLogger()
{
    // At exit this includes Shutdown's 100 ms pause.
    Shutdown();
}

void AgentLogger::Init(const std::string& dir, const std::string& baseName, bool debugEnabled,
                       const std::string& version, std::int32_t minSeverity, bool autoFlush,
                       std::uint32_t rotationSize, std::uint32_t maxFiles, std::uint32_t maxTotalSize,
                       std::int32_t lineFormat, std::int32_t fileNaming, bool banners)
{
    if (rotationSize == 0)
        rotationSize = DEFAULT_ROTATION_SIZE;
    // An unknown naming scheme would log into the working directory under the backend's own name.
    if (baseName.empty() || dir.empty() || !isFileNaming(fileNaming))
        return;
    // enabled is set here only by a completed Init or by Resume.
    if (enabled) {
        Shutdown();
        std::this_thread::sleep_for(REINIT_PAUSE);
    }
    // Read by WriteStartedBanner each time a file is opened.
    g_logVersion = version;

    if (lineFormat == TimeOnly)
        g_recordFormatter = &FormatRecordTimeOnly;
    else if (lineFormat == FullDate || g_recordFormatter == nullptr)
        g_recordFormatter = &FormatRecordFullDate;

    const LogFileNames names = logFileNames(dir, baseName, static_cast<LogFileNaming>(fileNaming));
    logging::register_simple_formatter_factory<Severity, char>("Severity");
    // Rotation happens at the size limit and also daily at midnight. Files are appended to, not
    // truncated, and closing the sink does no final rotation.
    auto sink = logging::add_file_log(keywords::file_name = names.active, keywords::target_file_name = names.rotated,
                                      keywords::rotation_size = rotationSize,
                                      keywords::time_based_rotation = sinks::file::rotation_at_time_point(0, 0, 0),
                                      keywords::open_mode = std::ios_base::out | std::ios_base::app,
                                      keywords::enable_final_rotation = false);
    g_logFileSink = sink;

    boost::shared_ptr<sinks::file::collector> collector =
        sinks::file::make_collector(keywords::target = dir, keywords::max_size = maxTotalSize,
                                    keywords::min_free_space = MIN_FREE_SPACE, keywords::max_files = maxFiles);
    // Wrapping the collector gives rotated files their timestamped names while the size and count
    // limits still apply.
    if (fileNaming == RenamedOnRotation)
        collector = boost::make_shared<RotatedFileCollector>(collector, dir, baseName);
    sink->locked_backend()->set_file_collector(collector);
    sink->set_formatter(g_recordFormatter);
    // Counts matching files from earlier runs, so maxFiles and maxTotalSize cover them too.
    sink->locked_backend()->scan_for_files(sinks::file::scan_matching, true);
    sink->locked_backend()->auto_flush(autoFlush);
    if (banners) {
        sink->locked_backend()->set_open_handler(&WriteStartedBanner);
        sink->locked_backend()->set_close_handler(&WriteRotatedBanner);
    }

    // Replaces any earlier core filter, including one built by RebuildExclusionFilter.
    logging::core::get()->set_filter(SeverityAtLeast(minSeverity));
    // Set only after the sink is complete, so that log calls never reach a half-built sink.
    enabled.store(true);
    this->debugEnabled.store(debugEnabled);
    kt_logging_detail::debugLinesEnabled.store(debugEnabled);
}

void AgentLogger::Shutdown()
{
    enabled.store(false);
    std::this_thread::sleep_for(SHUTDOWN_PAUSE);
    logging::core::get()->remove_all_sinks();
    g_logFileSink.reset();
}

// The sinks stay installed, so Resume needs no new Init.
void AgentLogger::Pause()
{
    enabled.store(false);
    logging::core::get()->flush();
}

void AgentLogger::Resume()
{
    enabled.store(true);
}

void PauseLogging()
{
    GetLogger()->Pause();
}

void WriteStartedBanner(std::ostream& stream)
{
    const std::string now = localTimeText();
    // A record still under way when Shutdown released the sink may open a file with none stored.
    const boost::filesystem::path file =
        g_logFileSink ? g_logFileSink->locked_backend()->get_current_file_name() : boost::filesystem::path();
    const std::time_t seconds = std::time(nullptr);
    // Nine blank lines set a new run apart from text already in an appended file; an empty or
    // missing path counts as no content.
    const bool hasContent = !file.empty() && boost::filesystem::file_size(file) != 0;
    stream << fmt::format("{}=============== Started at {}({}), version {}\n", hasContent ? "\n\n\n\n\n\n\n\n\n" : "",
                          now, seconds, g_logVersion);
}

void WriteRotatedBanner(std::ostream& stream)
{
    // Installed as the close handler, so this is the last line of a file before it is rotated.
    stream << fmt::format("=============== Rotated log at {}.\n", localTimeText());
}
