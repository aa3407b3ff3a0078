// RedactForLog, and MaskJsonValue with a key beyond ASCII, on arbitrary texts: no crash, and
// redacting again changes nothing. The key is one of the input's own keys beyond ASCII when
// it is JSON that has any, else one of a few (one of them not UTF-8). An input that is JSON is
// also written again: compact, indented, and twice by a writer that escapes keys, quotes and
// other characters in the forms JSON allows (chosen from a hash of the input) and writes JSON
// held in strings the same way, one string down. Each of these, redacted either way, must
// still be JSON (unless RedactForLog withholds it whole as a secure payload). Read event by
// event, also in the JSON held in its strings, no masked key may keep a value other than null
// and the mask, and after RedactForLog its strings may not hold both secure-payload markers.
// And it must read as the input with every value of a masked key masked and every string
// (keys included) redacted itself, for the JSON it may hold.
#include "support/commonutils.h"

#include "agentlib/agentheaders.h"

#include "FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

using namespace Tesmora::Common;
using nlohmann::json;

namespace {

bool IsSameKey(std::string_view key, std::string_view other)
{
    return std::equal(key.begin(), key.end(), other.begin(), other.end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

bool IsListedKey(const std::string& key)
{
    const auto same = [&key](std::string_view listed) { return IsSameKey(key, listed); };
    const auto sameQuoted = [&same](const std::string& quoted) {
        return same(std::string_view(quoted).substr(1, quoted.size() - 2));
    };
    const std::vector<std::string>& neverToLog = Tesmora::AgentLib::SENSITIVE_JSON_KEYS.utf8;
    return same(SESSION_KEY_NAME) || std::any_of(std::begin(REDACTED_JSON_KEYS), std::end(REDACTED_JSON_KEYS), same)
           || std::any_of(neverToLog.begin(), neverToLog.end(), sameQuoted);
}

// One way of redacting, and the keys whose values it masks.
struct Redaction
{
    std::function<std::string(const std::string&)> redact;
    std::function<bool(const std::string&)> masks;  // a key as JSON reads it
    bool withholdsSecurePayloads;
};

const Redaction& ForLog()
{
    static const Redaction redaction{RedactForLog, IsListedKey, true};
    return redaction;
}

Redaction OfKey(const std::string& key)
{
    return {[key](const std::string& text) { return MaskJsonValue(key, text); },
            [key](const std::string& other) { return IsSameKey(key, other); }, false};
}

void CollectKeysBeyondAscii(const json& value, std::vector<std::string>& keys)
{
    if (!value.is_structured())
        return;
    for (const auto& [key, member] : value.items()) {
        if (value.is_object() && std::any_of(key.begin(), key.end(), [](char c) { return c & 0x80; }))
            keys.push_back(key);
        CollectKeysBeyondAscii(member, keys);
    }
}

// The key beyond ASCII that MaskJsonValue masks: one of the document's own when it has any,
// so that its members are met.
std::string KeyBeyondAscii(const json& document, std::uint64_t seed)
{
    std::vector<std::string> keys;
    CollectKeysBeyondAscii(document, keys);
    if (keys.empty())
        keys = {"pässwort", "密码", "🔑", "p\xe4" "sswort"};
    return keys[seed % keys.size()];
}

// What the redacted JSON must read as; false when two keys become one and the
// comparison would mean nothing.
bool Expected(const json& value, const Redaction& redaction, json& expected)
{
    if (value.is_string()) {
        expected = redaction.redact(value.get<std::string>());
        return true;
    }
    if (value.is_array()) {
        expected = json::array();
        for (const json& element : value) {
            json item;
            if (!Expected(element, redaction, item))
                return false;
            expected.push_back(std::move(item));
        }
        return true;
    }
    if (value.is_object()) {
        expected = json::object();
        for (const auto& [key, member] : value.items()) {
            const std::string redactedKey = redaction.redact(key);
            if (expected.contains(redactedKey))
                return false;
            json item;
            if (redaction.masks(key) && !member.is_null())
                item = REDACTION_MASK;
            else if (!Expected(member, redaction, item))
                return false;
            expected[redactedKey] = std::move(item);
        }
        return true;
    }
    expected = value;
    return true;
}

// What a JSON text holds, read event by event (every member, also where a key occurs twice),
// with the JSON held in its strings (keys included) read the same way. A text that is not
// JSON is read up to where it stops being JSON.
class Reader : public nlohmann::json_sax<json>
{
public:
    struct Findings
    {
        bool leak = false;     // a masked key keeps a value other than null and the mask
        unsigned markers = 0;  // bit i: a string holds SECURE_PAYLOAD_MARKERS[i]
    };

    static Findings Read(const std::string& text, const Redaction& redaction)
    {
        Reader reader(redaction);
        json::sax_parse(text, &reader);
        return reader.found;
    }

    bool null() override { return Value(true); }
    bool boolean(bool) override { return Value(false); }
    bool number_integer(number_integer_t) override { return Value(false); }
    bool number_unsigned(number_unsigned_t) override { return Value(false); }
    bool number_float(number_float_t, const string_t&) override { return Value(false); }
    bool string(string_t& text) override
    {
        Inner(text);
        return Value(text == REDACTION_MASK);
    }
    bool binary(binary_t&) override { return Value(false); }
    bool start_object(std::size_t) override { return Value(false); }
    bool key(string_t& key) override
    {
        Inner(key);
        ofMaskedKey = redaction.masks(key);
        return true;
    }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return Value(false); }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    explicit Reader(const Redaction& redaction) : redaction(redaction) {}

    bool Value(bool allowed)
    {
        found.leak = found.leak || (ofMaskedKey && !allowed);
        ofMaskedKey = false;
        return true;
    }

    void Inner(const std::string& text)
    {
        for (std::size_t i = 0; i < std::size(SECURE_PAYLOAD_MARKERS); ++i) {
            if (text.find(SECURE_PAYLOAD_MARKERS[i]) != std::string::npos)
                found.markers |= 1u << i;
        }
        const Findings inner = Read(text, redaction);
        found.leak = found.leak || inner.leak;
        found.markers |= inner.markers;
    }

    const Redaction& redaction;
    bool ofMaskedKey = false;
    Findings found;
};

// Writes JSON with escapes that a JSON writer may choose: any character of a string as \uXXXX
// (hex digits of either case; a surrogate pair beyond U+FFFF), "/" as \/, the characters that
// must be escaped in either of their forms; blanks around colons and commas. A string that
// holds an array or an object may be written as the text this writer makes of it.
class EscapingWriter
{
public:
    explicit EscapingWriter(std::uint64_t seed) : state(seed) {}

    std::string Write(const json& value)
    {
        std::string out;
        WriteValue(value, out);
        return out;
    }

private:
    // splitmix64
    unsigned Choose(unsigned count)
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<unsigned>((z ^ (z >> 31)) % count);
    }

    void WriteBlanks(std::string& out)
    {
        static const char* const blanks[] = {"", "", "", " ", "\n  ", "\t", "\r\n"};
        out += blanks[Choose(std::size(blanks))];
    }

    void WriteValue(const json& value, std::string& out)
    {
        if (value.is_object() || value.is_array()) {
            out += value.is_object() ? '{' : '[';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first)
                    out += ',';
                first = false;
                WriteBlanks(out);
                if (value.is_object()) {
                    WriteString(key, out);
                    WriteBlanks(out);
                    out += ':';
                    WriteBlanks(out);
                }
                WriteValue(member, out);
                WriteBlanks(out);
            }
            out += value.is_object() ? '}' : ']';
        } else if (value.is_string()) {
            WriteString(value.get_ref<const std::string&>(), out);
        } else {
            out += value.dump();
        }
    }

    void WriteString(const std::string& text, std::string& out)
    {
        std::string content = text;
        if (Choose(2) == 0) {
            const json held = json::parse(text, nullptr, false);
            if (held.is_structured())
                content = Write(held);
        }
        out += '"';
        for (std::size_t i = 0; i < content.size();)
            i += WriteCharacter(content, i, out);
        out += '"';
    }

    // Writes the UTF-8 character at `i` of a valid UTF-8 text; its length.
    std::size_t WriteCharacter(const std::string& text, std::size_t i, std::string& out)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);

        const std::string_view shortForm = ShortEscape(code);
        const bool mustEscape = code == '"' || code == '\\' || code < 0x20;
        const unsigned choice = Choose(4);
        if (choice == 0 || (mustEscape && shortForm.empty()))
            WriteUnicode(code, out);
        else if (choice == 1 && !shortForm.empty())
            out += shortForm;
        else if (mustEscape)
            out += shortForm;
        else
            out.append(text, i, length);
        return length;
    }

    static std::string_view ShortEscape(char32_t code)
    {
        switch (code) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '/':
            return "\\/";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return {};
        }
    }

    void WriteUnicode(char32_t code, std::string& out)
    {
        if (code > 0xFFFF) {
            WriteUnit(0xD800 + ((code - 0x10000) >> 10), out);
            WriteUnit(0xDC00 + ((code - 0x10000) & 0x3FF), out);
        } else {
            WriteUnit(code, out);
        }
    }

    void WriteUnit(char32_t unit, std::string& out)
    {
        static const char lower[] = "0123456789abcdef";
        static const char upper[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += (Choose(2) == 0 ? lower : upper)[(unit >> shift) & 0xF];
    }

    std::uint64_t state;
};

std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return hash;
}

void CheckRedactedJson(const std::string& written, const Redaction& redaction)
{
    const std::string redacted = redaction.redact(written);
    fuzz_support::Require(redaction.redact(redacted) == redacted, "redacting written JSON again changes it");
    if (redaction.withholdsSecurePayloads && redacted == SECURE_PAYLOAD_TEXT)
        return;
    const json reread = json::parse(redacted, nullptr, false);
    fuzz_support::Require(!reread.is_discarded(), "the redacted JSON is no JSON");
    const Reader::Findings found = Reader::Read(redacted, redaction);
    fuzz_support::Require(!found.leak, "a masked key keeps its value");
    fuzz_support::Require(!redaction.withholdsSecurePayloads
                              || found.markers != (1u << std::size(SECURE_PAYLOAD_MARKERS)) - 1,
                          "a secure payload is not withheld");
    json expected;
    if (Expected(json::parse(written), redaction, expected))
        fuzz_support::Require(reread == expected, "the redacted JSON differs from the expected values");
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
    const json parsed = json::parse(text, nullptr, false);
    const std::uint64_t seed = Fnv1a(text);
    const Redaction ofKey = OfKey(KeyBeyondAscii(parsed, seed));
    for (const Redaction* redaction : {&ForLog(), &ofKey}) {
        const std::string once = redaction->redact(text);
        fuzz_support::Require(redaction->redact(once) == once, "redacting again changes the text");
    }

    if (parsed.is_discarded())
        return 0;
    for (const std::string& written :
         {text, parsed.dump(), parsed.dump(2), EscapingWriter(seed).Write(parsed), EscapingWriter(~seed).Write(parsed)}) {
        CheckRedactedJson(written, ForLog());
        CheckRedactedJson(written, ofKey);
    }
    return 0;
}
