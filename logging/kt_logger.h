#pragma once

// The process-wide agent logger and the log call.
//
// Every part of the system logs through LogMessage (and LogErrorCode):
//
//     LogMessage(2, __FILE__, __LINE__, "Going to initialize chat.");
//     LogMessage(4, __FILE__, __LINE__, "Error connecting to websocket [Error Code {}: {}]", code, text);
//
// Severities are boost::log::trivial::severity_level values passed as int: 0 trace, 1 debug,
// 2 info, 3 warning, 4 error, 5 fatal. A text without arguments is logged as it stands (braces
// stay literal); with arguments it is an fmt format read at run time. No log call throws: before
// Init and after Shutdown or Pause the text goes to standard error, and a failed call is reported
// there ("FIX ME! Failed to log message!").
//
// Debug lines are written only while GetLogger()->debugEnabled is set, and their arguments should
// not be built otherwise. Guard them with KT_LOG_DEBUG, which tests the flag first:
//
//     KT_LOG_DEBUG("Received {}", message.toStdString());   // toStdString() runs only when enabled
//
// or, for a longer block, with DebugLoggingEnabled():
//
//     if (DebugLoggingEnabled()) { ...build the text...; LogMessage(1, __FILE__, __LINE__, text); }

#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Log files ----------------------------------------------------------------------------------

constexpr std::uint32_t DEFAULT_ROTATION_SIZE = 10'000'000;           // rotation size when Init gets 0
constexpr std::uintmax_t MIN_FREE_SPACE = 104'857'600;                // free disk space the collector keeps
constexpr const char* LOG_FILE_TIMESTAMP_SUFFIX = "_%Y%m%dT%H.%M.%S.%1N";  // of Timestamped names

// Names of Timestamped log files, for code that looks for them in a log directory.
const std::string LOG_FILE_EXTENSION = ".log";
const std::string ROTATED_LOG_FILE_REGEX =
    std::string(R"(_\d{8}T\d{2}\.\d{2}\.\d{2}\.\d{1,3}\)") + LOG_FILE_EXTENSION;
const std::string TIMESTAMPED_LOG_FILE_SUFFIX = std::string(LOG_FILE_TIMESTAMP_SUFFIX) + LOG_FILE_EXTENSION;

// Record layouts (Init's lineFormat).
enum LogLineFormat : std::int32_t {
    TimeOnly = 0,  // HH:MM:SS.mmm
    FullDate = 1,  // YYYY-MM-DD HH:MM:SS.mmm
};

// File naming schemes (Init's fileNaming).
enum LogFileNaming : std::int32_t {
    FixedName = 0,          // dir/base.log, continued across restarts and rotations
    RenamedOnRotation = 1,  // dir/base.log, renamed to base_YYYYMMDD_HHMMSS.log at rotation
                            // (base_YYYYMMDD_HHMMSS_1.log, _2... when that name is taken)
    Timestamped = 2,        // dir/base_YYYYMMDDTHH.MM.SS.N.log, a new file at every opening
};

// ---- Message texts ------------------------------------------------------------------------------

constexpr std::size_t MAX_LOG_MESSAGE_SIZE = 512'000;        // longest message text kept whole
// Most bytes kept of a longer one: up to three fewer, so that no UTF-8 character is cut in two.
constexpr std::size_t TRUNCATED_LOG_MESSAGE_SIZE = 511'985;
constexpr std::string_view TRUNCATION_MARKER = "... [truncated]";
constexpr std::string_view NULL_MESSAGE_TEXT = "[null char*]";
constexpr std::string_view NOT_INITIALIZED_TEXT = "Agent logger not initialized! Console only: ";
constexpr std::string_view NOT_INITIALIZED_ERROR_CODE_TEXT =
    "Agent logger not initialized! Messages going to console only: ";
constexpr std::string_view LOG_FAILURE_TEXT = "FIX ME! Failed to log message!";
constexpr std::string_view LOG_ERROR_CODE_FAILURE_TEXT = "FIX ME! Failed to log error code message! ";

static_assert(TRUNCATED_LOG_MESSAGE_SIZE + TRUNCATION_MARKER.size() == MAX_LOG_MESSAGE_SIZE);

// ---- The logger ---------------------------------------------------------------------------------

class AgentLogger
{
public:
    using Severity = boost::log::trivial::severity_level;

    AgentLogger();
    ~AgentLogger();
    AgentLogger(const AgentLogger&) = delete;
    AgentLogger& operator=(const AgentLogger&) = delete;

    // Starts logging into a rotating file dir/baseName... (see LogFileNaming). Does nothing when
    // dir or baseName is empty or fileNaming is none of LogFileNaming. A second Init while running shuts down and waits one more second.
    // rotationSize 0 means DEFAULT_ROTATION_SIZE; maxFiles and maxTotalSize bound the rotated files.
    void Init(const std::string& dir, const std::string& baseName, bool debugEnabled, const std::string& version,
              std::int32_t minSeverity, bool autoFlush, std::uint32_t rotationSize, std::uint32_t maxFiles,
              std::uint32_t maxTotalSize, std::int32_t lineFormat, std::int32_t fileNaming, bool banners);
    // Stops logging and closes the log file (after 100 ms for records already under way).
    void Shutdown();
    // Pause sends log calls to standard error and flushes the sinks; Resume writes to them again.
    void Pause();
    void Resume();

    // The calling thread's six-character tag; a non-empty tag different from it replaces it.
    static std::string& ThreadTag(const char* tag);

    // " [file.cpp:12] " with the location right-aligned in 30 columns when it fits.
    static std::string FormatLocationPrefix(std::string_view file, unsigned line);
    // "file.cpp:12", the base name taken after the last backslash, else after the last '/'.
    static std::string FormatFileLine(const std::string& file, unsigned line);

    // Optional operations.
    void AddConsoleSink(std::int32_t minSeverity);  // one more copy of each passing record on stdout
    void EnableConsoleLog(bool enable);             // adds a console sink for every severity
    static Severity SeverityFromName(const std::string& name);  // "trace" ... "fatal"; else trace
    // Records that carry an excluded attribute are dropped. The rebuilt filter replaces Init's:
    // from then on every severity passes.
    void AddExcludedAttribute(const std::string& name);
    void RemoveExcludedAttribute(const std::string& name);
    void RebuildExclusionFilter();
    static void AddThreadAttribute(const std::string& name);  // marks the calling thread's records
    void SetThreadTag(const std::string& tag);                // sets the tag, logs the thread's handle
    std::string GetThreadTag();                               // the tag without its padding

    boost::log::sources::severity_logger<Severity> severitySource;
    std::atomic<bool> enabled{false};       // writing to the sinks
    std::atomic<bool> debugEnabled{false};  // debug-level lines are wanted
    std::atomic<bool> consoleEnabled{false};
    std::vector<std::string> excludedAttributes;
};

namespace kt_logging_detail {
AgentLogger* CreateLogger();
// Set once the logger has been destroyed at exit; later log calls take the standard-error path.
inline std::atomic<bool> loggerDestroyed{false};
// debugEnabled of the live logger, readable without reaching the logger; false after its destruction.
inline std::atomic<bool> debugLinesEnabled{false};
}  // namespace kt_logging_detail

// The process's logger, created on the first call. Never null.
inline AgentLogger* GetLogger()
{
    static AgentLogger* const logger = kt_logging_detail::CreateLogger();
    return logger;
}

void PauseLogging();

// GetLogger()->debugEnabled in one flag read: test it before building a debug line's arguments.
inline bool DebugLoggingEnabled() noexcept
{
    return kt_logging_detail::debugLinesEnabled.load(std::memory_order_relaxed);
}

// A debug line whose arguments are evaluated only while debug logging is on.
#define KT_LOG_DEBUG(...)                                         \
    do {                                                          \
        if (DebugLoggingEnabled())                                \
            LogMessage(1, __FILE__, __LINE__, __VA_ARGS__);       \
    } while (false)

// ---- Message helpers ----------------------------------------------------------------------------

// The message text with the MAX_LOG_MESSAGE_SIZE cap applied.
std::string FormatLogMessage(const char* text);
std::string FormatLogMessage(const std::string& text);
std::string VFormatLogMessage(const char* format, fmt::format_args args);
template <typename Arg, typename... Args>
std::string FormatLogMessage(const char* format, const Arg& arg, const Args&... args)
{
    return VFormatLogMessage(format, fmt::make_format_args(arg, args...));
}

// The part after the last '/', else after the last backslash, else the whole path.
std::string_view BaseNameView(std::string_view path);
// The part after the last separator; empty when there is none.
std::string TailAfterLast(const std::string& text, char separator);
// "" for 0, else "Error: <code>".
std::string FormatErrorCode(std::uint64_t code);
// "" for 0, else "Error <code>".
std::string FormatErrorCode32(const unsigned& code);

// ---- The log call -------------------------------------------------------------------------------

void LogMessage(int severity, const char* file, unsigned line, const char* text);
void LogMessage(int severity, const char* file, unsigned line, const std::string& text);
void VLogMessage(int severity, const char* file, unsigned line, const char* format, fmt::format_args args);
template <typename Arg, typename... Args>
void LogMessage(int severity, const char* file, unsigned line, const char* format, const Arg& arg,
                const Args&... args)
{
    VLogMessage(severity, file, line, format, fmt::make_format_args(arg, args...));
}

// Logs at error level: the formatted text (never capped), a blank and FormatErrorCode(code).
void VLogErrorCode(std::uint64_t code, const char* file, unsigned line, const char* format, fmt::format_args args);
template <typename Arg, typename... Args>
void LogErrorCode(std::uint64_t code, const char* file, unsigned line, const char* format, const Arg& arg,
                  const Args&... args)
{
    VLogErrorCode(code, file, line, format, fmt::make_format_args(arg, args...));
}

// ---- Log file and thread helpers ----------------------------------------------------------------

void AddConsoleLog(std::int32_t minSeverity);
void FlushLogFile();
std::string CurrentLogFileName();  // full path of the open log file; "" while none is open
std::string ActiveLogFileName();
std::string FileTimestamp();  // local time as YYYYMMDDTHH.MM.SS.mmm
const char* ThreadLabel();    // "tag   :N", made at the thread's first record

// Logs "-->name" now and "<--name" at the end of the scope, at debug level while debug logging is
// on. name must outlive the tracer.
class ScopeTracer
{
public:
    ScopeTracer(const char* file, int line, const char* name);
    ~ScopeTracer();
    ScopeTracer(const ScopeTracer&) = delete;
    ScopeTracer& operator=(const ScopeTracer&) = delete;

private:
    const char* name;
    std::string location;
};
