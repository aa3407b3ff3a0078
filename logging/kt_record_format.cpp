/*
 * Turns a log record into a line: the time or the date and time, the severity letter, the thread's
 * label padded to its column, then the message. Both layouts build the part before the message in
 * a local buffer and write it and the message to the sink stream; the time-only layout can also
 * copy the whole line to standard output. A thread's label is made on its first record from its
 * tag and a shared counter, then kept.
 */
#include "logging/kt_record_format.h"

#include "logging/kt_local_time.h"
#include "logging/kt_logger.h"
#include "logging/kt_logger_sink.h"

#include <boost/log/expressions/message.hpp>

#include <array>
#include <charconv>
#include <cstdlib>
#include <iostream>

namespace {

// Indexed by the numeric value of boost::log::trivial::severity_level, trace (0) to fatal (5); any
// other value prints UNKNOWN_SEVERITY_LETTER.
const std::array<std::string_view, 6> SEVERITY_LETTERS = {"T", "D", "I", "W", "E", "F"};
constexpr std::string_view UNKNOWN_SEVERITY_LETTER = "?";
// A shorter label is padded with blanks to this width, so an 8-character label gets 5 blanks; a
// longer one is written whole and shifts the message right.
constexpr std::size_t LABEL_WIDTH = 13;
constexpr std::string_view LABEL_PADDING = "             ";
static_assert(LABEL_PADDING.size() == LABEL_WIDTH);

thread_local std::string t_threadTag;
thread_local std::string t_threadLabel;
// Shared by all threads: fetch_add gives each thread that makes a label a number of its own,
// counting from 0.
std::atomic<std::uint64_t> g_threadLabelCounter{0};

std::string_view severityLetter(const boost::log::record_view& record)
{
    const auto severity = record[recordSeverity];
    if (!severity)
        return UNKNOWN_SEVERITY_LETTER;
    const auto index = static_cast<std::size_t>(*severity);
    return index < SEVERITY_LETTERS.size() ? SEVERITY_LETTERS[index] : UNKNOWN_SEVERITY_LETTER;
}

using LineBuffer = fmt::memory_buffer;

void append(LineBuffer& buffer, std::string_view text)
{
    buffer.append(text.data(), text.data() + text.size());
}

// A non-negative number with at least `width` digits, zero-filled.
void appendNumber(LineBuffer& buffer, long long value, int width)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // Zeros go before the digits: 7 at width 3 gives 007, while 1234 at width 2 stays 1234.
    for (auto length = end - digits; length < width; ++length)
        buffer.push_back('0');
    buffer.append(digits, end);
}

// HH:MM:SS.mmm and a blank.
void appendTimeOfDay(LineBuffer& buffer, const LocalTime& now)
{
    appendNumber(buffer, now.hours, 2);
    buffer.push_back(':');
    appendNumber(buffer, now.minutes, 2);
    buffer.push_back(':');
    appendNumber(buffer, now.seconds, 2);
    buffer.push_back('.');
    appendNumber(buffer, now.milliseconds, 3);
    buffer.push_back(' ');
}

// What precedes the message: the letter, a blank and the label in its column.
void appendSeverityAndLabel(LineBuffer& buffer, const boost::log::record_view& record)
{
    append(buffer, severityLetter(record));
    buffer.push_back(' ');
    const std::string_view label = ThreadLabel();
    append(buffer, label);
    if (label.size() < LABEL_WIDTH)
        append(buffer, LABEL_PADDING.substr(label.size()));
}

std::string_view messageOf(const boost::log::record_view& record)
{
    const auto message = record[boost::log::expressions::smessage];
    return message ? std::string_view(*message) : std::string_view();
}

void writeLine(boost::log::formatting_ostream& stream, const LineBuffer& head, std::string_view message)
{
    stream.write(head.data(), static_cast<std::streamsize>(head.size()));
    stream.write(message.data(), static_cast<std::streamsize>(message.size()));
}

// The line and its end in one write, so that the copies of several threads do not mix.
void copyToStandardOutput(LineBuffer& head, std::string_view message)
{
    // The head has already gone to the sink stream, so it is reused here for the console line,
    // which gets the message and the line feed that writeLine does not write.
    append(head, message);
    head.push_back('\n');
    std::cout.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::cout.flush();
}

}  // namespace

void FormatRecordTimeOnly(const boost::log::record_view& record, boost::log::formatting_ostream& stream)
{
    LineBuffer head;
    appendTimeOfDay(head, LocalTimeNow());
    appendSeverityAndLabel(head, record);
    const std::string_view message = messageOf(record);
    writeLine(stream, head, message);

    // Read on every record, so setting or clearing the variable takes effect from the next record.
    if (std::getenv("SCREENDUPLICATE") != nullptr)
        copyToStandardOutput(head, message);
}

void FormatRecordFullDate(const boost::log::record_view& record, boost::log::formatting_ostream& stream)
{
    // One reading serves both the date and the time, so they come from the same instant.
    const LocalTime now = LocalTimeNow();
    LineBuffer head;
    appendNumber(head, now.year, 1);
    head.push_back('-');
    appendNumber(head, now.month, 2);
    head.push_back('-');
    appendNumber(head, now.day, 2);
    head.push_back(' ');
    appendTimeOfDay(head, now);
    appendSeverityAndLabel(head, record);
    writeLine(stream, head, messageOf(record));
}

std::string& AgentLogger::ThreadTag(const char* tag)
{
    // A null or empty tag keeps the thread's tag, or gives six blanks to a thread that has none.
    if (tag == nullptr || *tag == '\0') {
        if (t_threadTag.empty())
            t_threadTag.assign(6, ' ');
    } else if (t_threadTag != tag) {
        // Pads or cuts the tag to exactly six characters: "worker1" becomes "worker" and "io"
        // becomes "io" with four blanks.
        t_threadTag = fmt::format("{:6.6}", tag);
    }
    return t_threadTag;
}

const char* ThreadLabel()
{
    // Built once per thread, so a tag set after the thread's first label does not change it.
    if (t_threadLabel.empty()) {
        const std::uint64_t number = g_threadLabelCounter.fetch_add(1);
        t_threadLabel = fmt::format("{}:{}", GetLogger()->ThreadTag(nullptr), number);
    }
    return t_threadLabel.c_str();
}
