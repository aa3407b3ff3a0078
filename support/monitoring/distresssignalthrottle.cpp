// The per-code throttle of distress signals, on the host's key/value store.
#include "support/monitoring/distresssignal.h"

#include "logging/kt_logger.h"

#include <boost/lexical_cast.hpp>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace Tesmora::Common {
namespace {

struct ResendIntervalEntry
{
    std::string_view code;
    std::uint32_t seconds;
};

// Codes matched whole, in this order.
constexpr std::array<ResendIntervalEntry, 6> RESEND_INTERVALS{{
    {"AGENT_LOGS_UPLOAD", 300},
    {"AGENT_UNHANDLED_EXCEPTION", 300},
    {"AGENT_MINIDUMP", 300},
    {"KELTOPM_ENABLEMENT", 10},
    {"AGENT_UPGRADE_BLOCKED_BY_PROCESS", 21600},
    {"AGENT_START_BLOCKED_BY_PROCESS", 21600},
}};

// Its last send holds the crash codes back.
constexpr char kKilledByPatcherCode[] = "AGENT_PROCESS_KILLED_BY_PATCHER";
constexpr std::array<std::string_view, 2> kCrashCodePrefixes{"AGENT_UNHANDLED_EXCEPTION", "AGENT_MINIDUMP"};
constexpr std::string_view kComponentDownloadPrefix = "COMPONENT_FAILED_TO_DOWNLOAD_";

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool IsCrashCode(const std::string& code)
{
    for (const std::string_view prefix : kCrashCodePrefixes) {
        if (StartsWith(code, prefix))
            return true;
    }
    return false;
}

// A stored time that is not a number would otherwise fail every later report of the
// code; it counts as none, and the next send replaces it.
long StoredTimeOrNone(DistressStorage* storage, const std::string& code)
{
    try {
        return DistressSignal::GetLastSentTime(storage, code);
    } catch (const boost::bad_lexical_cast&) {
        LogMessage(3, __FILE__, __LINE__, "Ignoring the stored send time of {}, it is not a number", code);
        return 0;
    }
}

// Whether a send at `sent` (0: none) still holds the code back at `now`. A send time
// further ahead than the interval means the clock was set back, and no longer holds.
bool HoldsBack(long sent, long now, std::uint32_t interval)
{
    // Compared without subtracting `sent`, which may hold any number.
    const long seconds = static_cast<long>(interval);
    return sent != 0 && sent >= now - seconds && sent <= now + seconds;
}

}  // namespace

std::pair<bool, unsigned long> DistressSignal::CheckThrottle(DistressStorage* storage, const std::string& code)
{
    if (storage == nullptr)
        return UpdateCount(nullptr, code, false);

    const long now = std::time(nullptr);
    const long last = StoredTimeOrNone(storage, code);
    std::uint32_t interval = ResendInterval(code);

    if (IsCrashCode(code) && HoldsBack(StoredTimeOrNone(storage, kKilledByPatcherCode), now, interval))
        return UpdateCount(storage, code, true);
    if (StartsWith(code, kComponentDownloadPrefix))
        interval = COMPONENT_DOWNLOAD_INTERVAL;
    if (HoldsBack(last, now, interval))
        return UpdateCount(storage, code, true);

    storage->Set(code, boost::lexical_cast<std::string>(now));
    return UpdateCount(storage, code, false);
}

std::pair<bool, unsigned long> DistressSignal::UpdateCount(DistressStorage* storage, std::string key,
                                                           bool throttled)
{
    std::pair<bool, unsigned long> result{throttled, 1};
    if (storage == nullptr)
        return result;
    key += COUNT_KEY_SUFFIX;
    unsigned long count = 1;
    std::string text;
    if (storage->Get(key, text))
        count = std::strtoul(text.c_str(), nullptr, 10);
    if (throttled) {
        ++count;
        storage->Set(key, std::to_string(count));
    } else {
        storage->Set(key, "1");
    }
    result.second = count;
    return result;
}

std::uint32_t DistressSignal::ResendInterval(const std::string& code)
{
    for (const ResendIntervalEntry& entry : RESEND_INTERVALS) {
        if (entry.code == code)
            return entry.seconds;
    }
    return DEFAULT_RESEND_INTERVAL;
}

long DistressSignal::GetLastSentTime(DistressStorage* storage, const std::string& code)
{
    std::string text;
    if (storage == nullptr || !storage->Get(code, text))
        return 0;
    return boost::lexical_cast<long>(text);
}

void DistressSignal::SetLastSentTime(DistressStorage* storage, const std::string& code)
{
    if (storage != nullptr)
        storage->Set(code, boost::lexical_cast<std::string>(static_cast<long>(std::time(nullptr))));
}

}  // namespace Tesmora::Common
