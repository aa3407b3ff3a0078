#include "logging/kt_logger.h"

#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/expressions/message.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <iostream>

namespace {

constexpr std::size_t LOCATION_WIDTH = 30;
constexpr std::string_view BLANKS = "                              ";
static_assert(BLANKS.size() == LOCATION_WIDTH);

using Severity = AgentLogger::Severity;
// The prefix and text of one record; short messages stay on the stack.
using MessageBuffer = fmt::memory_buffer;

// The logger while it writes to its sinks; null before Init, after Shutdown or Pause, and at exit.
AgentLogger* writingLogger()
{
    AgentLogger* logger = GetLogger();
    if (kt_logging_detail::loggerDestroyed.load(std::memory_order_relaxed) || !logger->enabled.load())
        return nullptr;
    return logger;
}

void append(MessageBuffer& buffer, std::string_view text)
{
    buffer.append(text.data(), text.data() + text.size());
}

// The line in one write, so that lines of other threads cannot come between its parts.
void writeToStandardError(std::string_view first, std::string_view second) noexcept
{
    try {
        MessageBuffer line;
        append(line, first);
        append(line, second);
        line.push_back('\n');
        std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
        std::cerr.flush();
    } catch (...) {
        // No memory for a long line: it is lost rather than thrown at the caller.
    }
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// " [location] ", the location "name:line" right-aligned in 30 columns when it is at most 30 bytes.
void appendLocationPrefix(MessageBuffer& buffer, std::string_view file, unsigned line)
{
    const std::string_view name = BaseNameView(file);
    char digits[16];
    const char* digitsEnd = std::to_chars(digits, digits + sizeof digits, line).ptr;
    const std::string_view number(digits, static_cast<std::size_t>(digitsEnd - digits));
    const std::size_t size = name.size() + 1 + number.size();
    if (size <= LOCATION_WIDTH && !isAscii(name)) {
        // fmt pads by display width, which only equals the byte count for ASCII.
        fmt::format_to(std::back_inserter(buffer), " [{: >30.30}] ", fmt::format("{}:{}", name, number));
        return;
    }
    append(buffer, " [");
    if (size < LOCATION_WIDTH)
        append(buffer, BLANKS.substr(size));
    append(buffer, name);
    append(buffer, ":");
    append(buffer, number);
    append(buffer, "] ");
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts the text that begins at textStart to MAX_LOG_MESSAGE_SIZE bytes, never inside a UTF-8
// character: the cut moves back over the (at most three) continuation bytes of the character
// that it would split.
void capText(MessageBuffer& buffer, std::size_t textStart)
{
    if (buffer.size() - textStart > MAX_LOG_MESSAGE_SIZE) {
        std::size_t cut = textStart + TRUNCATED_LOG_MESSAGE_SIZE;
        for (int back = 0; back < 3 && isContinuationByte(buffer[cut]); ++back)
            --cut;
        buffer.resize(cut);
        append(buffer, TRUNCATION_MARKER);
    }
}

void appendCapped(MessageBuffer& buffer, std::string_view text)
{
    const std::size_t start = buffer.size();
    append(buffer, text.size() > MAX_LOG_MESSAGE_SIZE ? text.substr(0, MAX_LOG_MESSAGE_SIZE + 1) : text);
    capText(buffer, start);
}

void appendCapped(MessageBuffer& buffer, const char* format, fmt::format_args args)
{
    const std::size_t start = buffer.size();
    fmt::vformat_to(std::back_inserter(buffer), fmt::string_view(format, std::strlen(format)), args);
    capText(buffer, start);
}

std::string_view textOrNullText(const char* text)
{
    return text != nullptr ? std::string_view(text) : NULL_MESSAGE_TEXT;
}

// Opens a record as BOOST_LOG_SEV does and, when the core accepts it, pushes it with the message
// that makeMessage builds. The message is set as the record's value directly rather than through
// the macro's stream, whose set-up per record (a copy of the global locale) dominated the cost.
template <typename MakeMessage>
void pushRecord(AgentLogger& logger, Severity severity, MakeMessage makeMessage)
{
    boost::log::record record = logger.severitySource.open_record(boost::log::keywords::severity = severity);
    if (!record)
        return;
    record.attribute_values().insert(boost::log::expressions::tag::smessage::get_name(),
                                     boost::log::attributes::make_attribute_value(makeMessage()));
    logger.severitySource.push_record(boost::move(record));
}

// The record of one LogMessage call; appendText adds the capped message text and may throw.
template <typename AppendText>
void logMessage(int severity, const char* file, unsigned line, std::string_view unformatted, AppendText appendText)
{
    AgentLogger* logger = writingLogger();
    if (logger == nullptr) {
        writeToStandardError(NOT_INITIALIZED_TEXT, unformatted);
        return;
    }
    try {
        MessageBuffer message;
        appendLocationPrefix(message, file, line);
        appendText(message);
        pushRecord(*logger, static_cast<Severity>(severity), [&message] { return fmt::to_string(message); });
    } catch (...) {
        writeToStandardError(LOG_FAILURE_TEXT, {});
    }
}

}  // namespace

std::string FormatLogMessage(const char* text)
{
    MessageBuffer buffer;
    appendCapped(buffer, textOrNullText(text));
    return fmt::to_string(buffer);
}

std::string FormatLogMessage(const std::string& text)
{
    MessageBuffer buffer;
    appendCapped(buffer, text);
    return fmt::to_string(buffer);
}

std::string VFormatLogMessage(const char* format, fmt::format_args args)
{
    MessageBuffer buffer;
    appendCapped(buffer, format, args);
    return fmt::to_string(buffer);
}

void LogMessage(int severity, const char* file, unsigned line, const char* text)
{
    const std::string_view view = textOrNullText(text);
    logMessage(severity, file, line, view, [view](MessageBuffer& buffer) { appendCapped(buffer, view); });
}

void LogMessage(int severity, const char* file, unsigned line, const std::string& text)
{
    logMessage(severity, file, line, text, [&text](MessageBuffer& buffer) { appendCapped(buffer, text); });
}

void VLogMessage(int severity, const char* file, unsigned line, const char* format, fmt::format_args args)
{
    logMessage(severity, file, line, format,
               [format, args](MessageBuffer& buffer) { appendCapped(buffer, format, args); });
}

void VLogErrorCode(std::uint64_t code, const char* file, unsigned line, const char* format, fmt::format_args args)
{
    AgentLogger* logger = writingLogger();
    if (logger == nullptr) {
        writeToStandardError(NOT_INITIALIZED_ERROR_CODE_TEXT, format);
        return;
    }
    try {
        MessageBuffer message;
        appendLocationPrefix(message, file, line);
        // The text is formatted only once a record is open, and never capped.
        pushRecord(*logger, Severity::error, [&] {
            fmt::vformat_to(std::back_inserter(message), fmt::string_view(format, std::strlen(format)), args);
            message.push_back(' ');
            append(message, FormatErrorCode(code));
            return fmt::to_string(message);
        });
    } catch (...) {
        writeToStandardError(LOG_ERROR_CODE_FAILURE_TEXT, format);
    }
}

std::string AgentLogger::FormatLocationPrefix(std::string_view file, unsigned line)
{
    MessageBuffer buffer;
    appendLocationPrefix(buffer, file, line);
    return fmt::to_string(buffer);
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
