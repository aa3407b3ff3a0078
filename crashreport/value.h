#pragma once

// The JSON behind a sentry_value_t, and the helpers of the client's own code.

#include "crashreport/crashreport.h"

#include <nlohmann/json.hpp>

#include <string>

// Keys keep the order in which they were set.
struct crashreport_value
{
    nlohmann::ordered_json json;
};

namespace crashreport {

using Json = nlohmann::ordered_json;

sentry_value_t MakeValue(Json json);
// Takes the value over: its JSON (null for the null value), the value released.
Json TakeValue(sentry_value_t value);

// The current UTC time as 2026-03-06T16:05:32.123456Z.
std::string NowRfc3339();
// A new random (version 4) event id as 32 lower-case hex digits.
std::string NewEventId();
// 32 lower-case hex digits.
bool IsEventId(const std::string& text);
// The 16 bytes of an event id; the nil id for a text that is none.
sentry_uuid_t EventIdBytes(const std::string& id);

}  // namespace crashreport
