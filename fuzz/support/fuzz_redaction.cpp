// RedactForLog on arbitrary texts: no crash, and redacting again changes nothing. An input
// that is JSON is also written out compact and indented and redacted: the result must still
// be JSON, with every string value of a listed key masked and everything else as before,
// except that strings (keys included) are redacted themselves, for the JSON they may hold.
#include "support/commonutils.h"

#include "agentlib/agentheaders.h"

#include "FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace Tesmora::Common;
using nlohmann::json;

namespace {

bool IsListedKey(const std::string& key)
{
    const auto same = [&key](std::string_view listed) {
        return std::equal(key.begin(), key.end(), listed.begin(), listed.end(), [](char a, char b) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(a) == lower(b);
        });
    };
    const auto sameQuoted = [&same](const std::string& quoted) {
        return same(std::string_view(quoted).substr(1, quoted.size() - 2));
    };
    const std::vector<std::string>& neverToLog = Tesmora::AgentLib::SENSITIVE_JSON_KEYS.utf8;
    return same(SESSION_KEY_NAME) || std::any_of(std::begin(REDACTED_JSON_KEYS), std::end(REDACTED_JSON_KEYS), same)
           || std::any_of(neverToLog.begin(), neverToLog.end(), sameQuoted);
}

// What the redacted JSON must read as; false when two keys become one and the
// comparison would mean nothing.
bool Expected(const json& value, json& expected)
{
    if (value.is_string()) {
        expected = RedactForLog(value.get<std::string>());
        return true;
    }
    if (value.is_array()) {
        expected = json::array();
        for (const json& element : value) {
            json item;
            if (!Expected(element, item))
                return false;
            expected.push_back(std::move(item));
        }
        return true;
    }
    if (value.is_object()) {
        expected = json::object();
        for (const auto& [key, member] : value.items()) {
            const std::string redactedKey = RedactForLog(key);
            if (expected.contains(redactedKey))
                return false;
            json item;
            if (member.is_string() && IsListedKey(key))
                item = REDACTION_MASK;
            else if (!Expected(member, item))
                return false;
            expected[redactedKey] = std::move(item);
        }
        return true;
    }
    expected = value;
    return true;
}

bool HoldsSecurePayload(const std::string& text)
{
    return std::all_of(std::begin(SECURE_PAYLOAD_MARKERS), std::end(SECURE_PAYLOAD_MARKERS),
                       [&text](const char* marker) { return text.find(marker) != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::SilenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string once = RedactForLog(text);
    fuzz_support::Require(RedactForLog(once) == once, "redacting again changes the text");

    const json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return 0;
    json expected;
    if (!Expected(parsed, expected))
        return 0;
    for (const int indent : {-1, 2}) {
        const std::string written = parsed.dump(indent);
        const std::string redacted = RedactForLog(written);
        if (HoldsSecurePayload(written)) {
            fuzz_support::Require(redacted == SECURE_PAYLOAD_TEXT, "a secure payload is not withheld");
            continue;
        }
        const json reread = json::parse(redacted, nullptr, false);
        fuzz_support::Require(!reread.is_discarded(), "the redacted JSON is no JSON");
        fuzz_support::Require(reread == expected, "the redacted JSON differs from the expected values");
    }
    return 0;
}
