#include "logging/kt_logger.h"

#include <cstring>
#include <iostream>

namespace {

constexpr std::size_t LOCATION_WIDTH = 30;

using Severity = AgentLogger::Severity;

// The logger while it writes to its sinks; null before Init, after Shutdown or Pause, and at exit.
AgentLogger* writingLogger()
{
    AgentLogger* logger = GetLogger();
    if (kt_logging_detail::loggerDestroyed.load(std::memory_order_relaxed) || !logger->enabled.load())
        return nullptr;
    return logger;
}

void writeToStandardError(std::string_view first, std::string_view second)
{
    std::cerr << first << second << std::endl;
}

std::string capped(std::string text)
{
    if (text.size() > MAX_LOG_MESSAGE_SIZE) {
        text.resize(TRUNCATED_LOG_MESSAGE_SIZE);
        text += TRUNCATION_MARKER;
    }
    return text;
}

// The record of one LogMessage call; makeText builds the message text and may throw.
template <typename MakeText>
void logMessage(int severity, const char* file, unsigned line, std::string_view unformatted, MakeText makeText)
{
    AgentLogger* logger = writingLogger();
    if (logger == nullptr) {
        writeToStandardError(NOT_INITIALIZED_TEXT, unformatted);
        return;
    }
    try {
        const std::string prefix = AgentLogger::FormatLocationPrefix(file, line);
        const std::string text = makeText();
        BOOST_LOG_SEV(logger->severitySource, static_cast<Severity>(severity)) << prefix << text;
    } catch (...) {
        writeToStandardError(LOG_FAILURE_TEXT, {});
    }
}

std::string_view textOrNullText(const char* text)
{
    return text != nullptr ? std::string_view(text) : NULL_MESSAGE_TEXT;
}

}  // namespace

std::string FormatLogMessage(const char* text)
{
    return capped(std::string(textOrNullText(text)));
}

std::string FormatLogMessage(const std::string& text)
{
    return capped(text);
}

std::string VFormatLogMessage(const char* format, fmt::format_args args)
{
    return capped(fmt::vformat(fmt::string_view(format, std::strlen(format)), args));
}

void LogMessage(int severity, const char* file, unsigned line, const char* text)
{
    logMessage(severity, file, line, textOrNullText(text), [text] { return FormatLogMessage(text); });
}

void LogMessage(int severity, const char* file, unsigned line, const std::string& text)
{
    logMessage(severity, file, line, text, [&text] { return FormatLogMessage(text); });
}

void VLogMessage(int severity, const char* file, unsigned line, const char* format, fmt::format_args args)
{
    logMessage(severity, file, line, format, [format, args] { return VFormatLogMessage(format, args); });
}

void VLogErrorCode(std::uint64_t code, const char* file, unsigned line, const char* format, fmt::format_args args)
{
    AgentLogger* logger = writingLogger();
    if (logger == nullptr) {
        writeToStandardError(NOT_INITIALIZED_ERROR_CODE_TEXT, format);
        return;
    }
    try {
        const std::string prefix = AgentLogger::FormatLocationPrefix(file, line);
        // The text is formatted only once a record is open, and never capped.
        BOOST_LOG_SEV(logger->severitySource, Severity::error)
            << prefix << fmt::vformat(fmt::string_view(format, std::strlen(format)), args) << " "
            << FormatErrorCode(code);
    } catch (...) {
        writeToStandardError(LOG_ERROR_CODE_FAILURE_TEXT, format);
    }
}

std::string AgentLogger::FormatLocationPrefix(std::string_view file, unsigned line)
{
    const std::string location = fmt::format("{}:{}", BaseNameView(file), line);
    if (location.size() <= LOCATION_WIDTH)
        return fmt::format(" [{: >30.30}] ", location);
    return fmt::format(" [{}] ", location);
}

std::string_view BaseNameView(std::string_view path)
{
    std::size_t separator = path.rfind('/');
    if (separator == std::string_view::npos)
        separator = path.rfind('\\');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string TailAfterLast(const std::string& text, char separator)
{
    const std::size_t position = text.rfind(separator);
    return position == std::string::npos ? std::string() : text.substr(position + 1);
}

std::string AgentLogger::FormatFileLine(const std::string& file, unsigned line)
{
    std::string name = TailAfterLast(file, '\\');
    if (name.empty())
        name = TailAfterLast(file, '/');
    if (name.empty())
        name = file;
    return fmt::format("{}:{}", name, line);
}

std::string FormatErrorCode(std::uint64_t code)
{
    return code == 0 ? std::string() : "Error: " + std::to_string(code);
}

std::string FormatErrorCode32(const unsigned& code)
{
    return code == 0 ? std::string() : "Error " + std::to_string(code);
}
