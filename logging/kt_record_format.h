#pragma once

// The two layouts that turn a log record into a line of a log file or console.

#include <boost/log/core/record_view.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

// "HH:MM:SS.mmm L label        message"; also copied to stdout while SCREENDUPLICATE is set.
void FormatRecordTimeOnly(const boost::log::record_view& record, boost::log::formatting_ostream& stream);
// "YYYY-MM-DD HH:MM:SS.mmm L label        message".
void FormatRecordFullDate(const boost::log::record_view& record, boost::log::formatting_ostream& stream);
