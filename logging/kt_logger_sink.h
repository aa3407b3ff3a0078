#pragma once

// State shared by the parts of the logging library: the file sink of the latest Init and the
// record layout it chose.

#include <boost/log/attributes/attribute_value_set.hpp>
#include <boost/log/expressions/keyword.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>

using LogFileSink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend>;

extern boost::shared_ptr<LogFileSink> g_logFileSink;  // reset by Shutdown
extern std::string g_logVersion;                      // printed by the start banner
// A record layout: FormatRecordTimeOnly or FormatRecordFullDate.
using RecordFormatter = void (*)(const boost::log::record_view&, boost::log::formatting_ostream&);
extern RecordFormatter g_recordFormatter;             // null until an Init chooses a layout

BOOST_LOG_ATTRIBUTE_KEYWORD(recordSeverity, "Severity", boost::log::trivial::severity_level)

// The filter of records at or above a severity, compared as signed numbers.
class SeverityAtLeast
{
public:
    explicit SeverityAtLeast(std::int32_t minimum) : minimum(minimum) {}

    bool operator()(const boost::log::attribute_value_set& values) const
    {
        const auto severity = values[recordSeverity];
        return severity && static_cast<std::int32_t>(*severity) >= minimum;
    }

private:
    std::int32_t minimum;
};

// Open and close handlers of the file sink.
void WriteStartedBanner(std::ostream& stream);
void WriteRotatedBanner(std::ostream& stream);
