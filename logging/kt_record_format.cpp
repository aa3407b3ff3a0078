#include "logging/kt_record_format.h"

#include "logging/kt_local_time.h"
#include "logging/kt_logger.h"
#include "logging/kt_logger_sink.h"

#include <boost/log/expressions/message.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

const std::array<std::string_view, 6> SEVERITY_LETTERS = {"T", "D", "I", "W", "E", "F"};
constexpr std::string_view UNKNOWN_SEVERITY_LETTER = "?";
constexpr std::size_t LABEL_WIDTH = 13;
constexpr std::string_view LABEL_PADDING = "             ";
static_assert(LABEL_PADDING.size() == LABEL_WIDTH);

thread_local std::string t_threadTag;
thread_local std::string t_threadLabel;
std::atomic<std::uint64_t> g_threadLabelCounter{0};

std::string_view severityLetter(const boost::log::record_view& record)
{
    const auto severity = record[recordSeverity];
    if (!severity)
        return UNKNOWN_SEVERITY_LETTER;
    const auto index = static_cast<std::size_t>(*severity);
    return index < SEVERITY_LETTERS.size() ? SEVERITY_LETTERS[index] : UNKNOWN_SEVERITY_LETTER;
}

void write(std::ostream& stream, std::string_view text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write(boost::log::formatting_ostream& stream, std::string_view text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Time text, letter, blank, label in its column, message: the same on every stream.
template <typename Stream>
void writeLine(Stream& stream, std::string_view timeText, std::string_view letter, std::string_view label,
               std::string_view message)
{
    write(stream, timeText);
    write(stream, letter);
    write(stream, " ");
    write(stream, label);
    if (label.size() < LABEL_WIDTH)
        write(stream, LABEL_PADDING.substr(label.size()));
    write(stream, message);
}

std::string_view messageOf(const boost::log::record_view& record)
{
    const auto message = record[boost::log::expressions::smessage];
    return message ? std::string_view(*message) : std::string_view();
}

}  // namespace

void FormatRecordTimeOnly(const boost::log::record_view& record, boost::log::formatting_ostream& stream)
{
    const LocalTime now = LocalTimeNow();
    char timeText[32];
    const int length = std::snprintf(timeText, sizeof timeText, "%02lld:%02lld:%02lld.%03lld ", now.hours,
                                     now.minutes, now.seconds, now.milliseconds);
    const std::string_view time(timeText, static_cast<std::size_t>(length));
    const std::string_view letter = severityLetter(record);
    const std::string_view label = ThreadLabel();
    const std::string_view message = messageOf(record);
    writeLine(stream, time, letter, label, message);

    if (std::getenv("SCREENDUPLICATE") != nullptr) {
        writeLine(std::cout, time, letter, label, message);
        std::cout << std::endl;
    }
}

void FormatRecordFullDate(const boost::log::record_view& record, boost::log::formatting_ostream& stream)
{
    const LocalTime now = LocalTimeNow();
    char timeText[64];
    const auto result = fmt::format_to_n(timeText, sizeof timeText, "{}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d} ",
                                         now.year, now.month, now.day, now.hours, now.minutes, now.seconds,
                                         now.milliseconds);
    writeLine(stream, std::string_view(timeText, result.size), severityLetter(record), ThreadLabel(),
              messageOf(record));
}

std::string& AgentLogger::ThreadTag(const char* tag)
{
    if (tag == nullptr || *tag == '\0') {
        if (t_threadTag.empty())
            t_threadTag.assign(6, ' ');
    } else if (t_threadTag != tag) {
        t_threadTag = fmt::format("{:6.6}", tag);
    }
    return t_threadTag;
}

const char* ThreadLabel()
{
    if (t_threadLabel.empty()) {
        const std::uint64_t number = g_threadLabelCounter.fetch_add(1);
        t_threadLabel = fmt::format("{}:{}", GetLogger()->ThreadTag(nullptr), number);
    }
    return t_threadLabel.c_str();
}
