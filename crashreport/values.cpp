// JSON values, breadcrumbs and message events.
#include "crashreport/value.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace crashreport {
namespace {

// Capacity of the buffer that backtrace fills when the caller passes no addresses; a deeper stack
// is cut to this many frames.
constexpr int kMaxStackFrames = 128;

// SENTRY_LEVEL_INFO and any value not listed here fall through to "info".
const char* LevelName(sentry_level_t level)
{
    switch (level) {
    case SENTRY_LEVEL_DEBUG: return "debug";
    case SENTRY_LEVEL_WARNING: return "warning";
    case SENTRY_LEVEL_ERROR: return "error";
    case SENTRY_LEVEL_FATAL: return "fatal";
    case SENTRY_LEVEL_INFO: break;
    }
    return "info";
}

std::string HexAddress(const void* address)
{
    // Room for "0x", two hex digits per byte of a pointer and the NUL, so the widest address fits:
    // 19 chars with 8-byte pointers.
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// A frame of the service's format; the function and the image when the dynamic linker knows them.
Json Frame(void* address)
{
    Json frame = Json::object();
    frame["instruction_addr"] = HexAddress(address);
    Dl_info info{};
    // dladdr returns 0 for an address in no loaded object; the frame then carries only its
    // address.
    if (dladdr(address, &info) != 0) {
        if (info.dli_sname != nullptr)
            frame["function"] = info.dli_sname;
        if (info.dli_fname != nullptr)
            frame["package"] = info.dli_fname;
    }
    return frame;
}

// A short read or a failure of getrandom makes std::random_device refill every byte, keeping the
// low byte of each draw.
std::array<unsigned char, 16> RandomBytes()
{
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (unsigned char& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    return bytes;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

// The node is heap-allocated and owned by the returned handle until TakeValue frees it.
sentry_value_t MakeValue(Json json)
{
    return sentry_value_t{new crashreport_value{std::move(json)}};
}

// Moves the JSON out and deletes the node, so the handle must not be used again; a null handle
// gives JSON null.
Json TakeValue(sentry_value_t value)
{
    if (value.node == nullptr)
        return nullptr;
    Json json = std::move(value.node->json);
    delete value.node;
    return json;
}

// UTC time with microseconds; the fraction is the remainder of microseconds since the epoch, e.g.
// 1,234,567 µs gives .234567.
std::string NowRfc3339()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
    return text;
}

// 32 lowercase hex digits without dashes; byte 6 gets version nibble 4 (0xA7 becomes 0x47) and
// byte 8 gets top bits 10 (0xF3 becomes 0xB3), the UUID version 4 layout.
std::string NewEventId()
{
    std::array<unsigned char, 16> bytes = RandomBytes();
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : bytes) {
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0x0F]);
    }
    return id;
}

// Twice as many characters as the UUID has bytes, all hex digits; uppercase is rejected because
// HexDigit knows only a to f.
bool IsEventId(const std::string& text)
{
    return text.size() == 2 * sizeof(sentry_uuid_t::bytes) &&
           std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

// An invalid id gives an all-zero UUID; otherwise each digit pair becomes one byte, high digit
// first: "4f" gives 0x4F.
sentry_uuid_t EventIdBytes(const std::string& id)
{
    sentry_uuid_t uuid{};
    if (!IsEventId(id))
        return uuid;
    for (std::size_t i = 0; i < sizeof uuid.bytes; ++i)
        uuid.bytes[i] = static_cast<char>(HexDigit(id[2 * i]) << 4 | HexDigit(id[2 * i + 1]));
    return uuid;
}

}  // namespace crashreport

using crashreport::Json;
using crashreport::MakeValue;
using crashreport::TakeValue;

extern "C" {

sentry_value_t sentry_value_new_object(void)
{
    return MakeValue(Json::object());
}

sentry_value_t sentry_value_new_string(const char* value)
{
    if (value == nullptr)
        return sentry_value_t{nullptr};
    return MakeValue(Json(value));
}

sentry_value_t sentry_value_new_int32(int32_t value)
{
    return MakeValue(Json(value));
}

// The child is taken before the checks, so it is freed even when the call fails with 1; an
// existing key is overwritten and 0 is returned.
int sentry_value_set_by_key(sentry_value_t value, const char* key, sentry_value_t v)
{
    Json item = TakeValue(v);
    if (value.node == nullptr || !value.node->json.is_object() || key == nullptr)
        return 1;
    value.node->json[key] = std::move(item);
    return 0;
}

// A null type or message leaves that key out; the timestamp is always set.
sentry_value_t sentry_value_new_breadcrumb(const char* type, const char* message)
{
    Json breadcrumb = Json::object();
    breadcrumb["timestamp"] = crashreport::NowRfc3339();
    if (type != nullptr)
        breadcrumb["type"] = type;
    if (message != nullptr)
        breadcrumb["message"] = message;
    return MakeValue(std::move(breadcrumb));
}

// Each event gets a fresh random id; the text goes under message.formatted, and a null logger or
// text is left out.
sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger, const char* text)
{
    Json event = Json::object();
    event["event_id"] = crashreport::NewEventId();
    event["timestamp"] = crashreport::NowRfc3339();
    event["level"] = crashreport::LevelName(level);
    if (logger != nullptr)
        event["logger"] = logger;
    if (text != nullptr)
        event["message"] = Json{{"formatted", text}};
    return MakeValue(std::move(event));
}

void sentry_event_value_add_stacktrace(sentry_value_t event, void** ips, size_t len)
{
    if (event.node == nullptr || !event.node->json.is_object())
        return;
    std::array<void*, crashreport::kMaxStackFrames> own{};
    // With no caller addresses the stack is captured here, so this function's own frame is among
    // them.
    if (ips == nullptr || len == 0) {
        ips = own.data();
        len = static_cast<size_t>(backtrace(own.data(), static_cast<int>(own.size())));
    }
    // The service lists the outermost call first.
    Json frames = Json::array();
    for (size_t i = len; i > 0; --i)
        frames.push_back(crashreport::Frame(ips[i - 1]));
    Json thread = {{"current", true}, {"stacktrace", {{"frames", std::move(frames)}}}};
    // Replaces any threads the event held with one current thread.
    event.node->json["threads"] = Json{{"values", Json::array({std::move(thread)})}};
}

}  // extern "C"
