// Console sinks, severity names, exclusion by attribute, the current log file and thread tags.
#include "logging/kt_local_time.h"
#include "logging/kt_logger.h"
#include "logging/kt_logger_sink.h"
#include "logging/kt_record_format.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/utility/setup/console.hpp>
#include <boost/log/utility/setup/filter_parser.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

namespace logging = boost::log;

namespace {

using Severity = AgentLogger::Severity;

// Two aliases: "normal" maps to info and "critical" to fatal. A name not listed here falls back to
// trace in SeverityFromName.
const std::array<std::pair<std::string_view, Severity>, 8> SEVERITY_NAMES = {{
    {"trace", Severity::trace},
    {"debug", Severity::debug},
    {"normal", Severity::info},
    {"info", Severity::info},
    {"warning", Severity::warning},
    {"error", Severity::error},
    {"critical", Severity::fatal},
    {"fatal", Severity::fatal},
}};

// Empty while no file sink is installed, as before Init or after Shutdown.
std::string logFileName()
{
    if (!g_logFileSink)
        return {};
    const auto backend = g_logFileSink->locked_backend();
    return backend ? backend->get_current_file_name().string() : std::string();
}

}  // namespace

void AgentLogger::AddConsoleSink(std::int32_t minSeverity)
{
    // Each call adds one more console sink; earlier ones stay, so repeated calls print a record
    // more than once.
    const auto sink = logging::add_console_log(std::cout);
    // Before the first Init has chosen a layout, the full-date layout is used.
    sink->set_formatter(g_recordFormatter != nullptr ? g_recordFormatter : &FormatRecordFullDate);
    sink->set_filter(SeverityAtLeast(minSeverity));
}

void AgentLogger::EnableConsoleLog(bool enable)
{
    consoleEnabled.store(enable);
    AddConsoleSink(Severity::trace);
}

void AddConsoleLog(std::int32_t minSeverity)
{
    GetLogger()->AddConsoleSink(minSeverity);
}

AgentLogger::Severity AgentLogger::SeverityFromName(const std::string& name)
{
    const auto found = std::find_if(SEVERITY_NAMES.begin(), SEVERITY_NAMES.end(),
                                    [&name](const auto& entry) { return entry.first == name; });
    return found != SEVERITY_NAMES.end() ? found->second : Severity::trace;
}

void AgentLogger::AddExcludedAttribute(const std::string& name)
{
    // A name already in the list is ignored, so the filter is not rebuilt for duplicates.
    if (std::find(excludedAttributes.begin(), excludedAttributes.end(), name) != excludedAttributes.end())
        return;
    excludedAttributes.push_back(name);
    RebuildExclusionFilter();
}

void AgentLogger::RemoveExcludedAttribute(const std::string& name)
{
    excludedAttributes.erase(std::remove(excludedAttributes.begin(), excludedAttributes.end(), name),
                             excludedAttributes.end());
    RebuildExclusionFilter();
}

// Builds a parsed filter. For example, excluding A and B gives "!(%A%) & !(%B%) & %Severity%",
// which drops records that carry A or B and passes every record that has a severity.
void AgentLogger::RebuildExclusionFilter()
{
    std::string text;
    for (const std::string& name : excludedAttributes)
        text += "!(%" + name + "%) & ";
    text += "%Severity%";
    logging::core::get()->set_filter(logging::parse_filter(text));
}

void AgentLogger::AddThreadAttribute(const std::string& name)
{
    // The attribute's name and value are the same string, and it is attached only to records of
    // the calling thread.
    logging::core::get()->add_thread_attribute(name, logging::attributes::constant<std::string>(name));
}

void AgentLogger::SetThreadTag(const std::string& tag)
{
    const std::string& threadTag = ThreadTag(tag.c_str());
    const auto handle = static_cast<std::uint64_t>(pthread_self());
    // Writes straight to severitySource, so this line is subject only to the core's filter, not to
    // the enabled flag.
    if (logging::core::get()->get_logging_enabled())
        BOOST_LOG_SEV(severitySource, Severity::info)
            << fmt::format("{:#08x} will be represented as <{}>", handle, threadTag);
}

std::string AgentLogger::GetThreadTag()
{
    // ThreadTag(nullptr) only reads the tag; the trim removes the padding that fills it to six
    // characters.
    return boost::algorithm::trim_copy(ThreadTag(nullptr));
}

void FlushLogFile()
{
    if (g_logFileSink)
        g_logFileSink->flush();
}

std::string CurrentLogFileName()
{
    return logFileName();
}

std::string ActiveLogFileName()
{
    return logFileName();
}

std::string FileTimestamp()
{
    const LocalTime now = LocalTimeNow();
    // Fields are zero-padded, so month 3 prints as "03" and 7 ms as "007".
    return fmt::format("{:#04}{:#02}{:#02}T{:#02}.{:#02}.{:#02}.{:#03}", now.year, now.month, now.day, now.hours,
                       now.minutes, now.seconds, now.milliseconds);
}
