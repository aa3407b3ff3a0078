#include "support/commonutils.h"

#include "agentlib/agentheaders.h"
#include "logging/kt_logger.h"

#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace Tesmora::Common {

namespace {

constexpr std::size_t npos = std::string::npos;

// ----- Masking JSON string values ------------------------------------------------
//
// The text is searched quote by quote, so that it need not be JSON as a whole. JSON held
// as a string inside JSON has its quotes escaped once more: a quote after 2^d - 1
// backslashes (its own escape; any backslashes before those are escaped backslashes) is
// nested d deep, and a member is recognised from quotes of one depth.

bool IsJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t BackslashesBefore(const std::string& text, std::size_t position, std::size_t begin)
{
    std::size_t count = 0;
    while (position - count > begin && text[position - count - 1] == '\\')
        ++count;
    return count;
}

// The depth is the number of trailing one bits of the backslash count.
unsigned QuoteDepth(std::size_t backslashes)
{
    return static_cast<unsigned>(__builtin_ctzll(~static_cast<unsigned long long>(backslashes)));
}

std::size_t EscapeLength(unsigned depth)
{
    return (std::size_t{1} << depth) - 1;
}

// The position after a quote nested `depth` deep that starts at `position`; npos when
// none starts there.
std::size_t AfterQuote(const std::string& text, std::size_t position, unsigned depth)
{
    const std::size_t escape = EscapeLength(depth);
    if (position >= text.size() || text.size() - position <= escape)
        return npos;
    for (std::size_t i = position; i < position + escape; ++i) {
        if (text[i] != '\\')
            return npos;
    }
    return text[position + escape] == '"' ? position + escape + 1 : npos;
}

// Skips white space, also the escaped line breaks and tabs of nested JSON.
std::size_t SkipSpace(const std::string& text, std::size_t position)
{
    while (position < text.size()) {
        if (IsJsonSpace(text[position])) {
            ++position;
            continue;
        }
        std::size_t letter = position;
        while (letter < text.size() && text[letter] == '\\')
            ++letter;
        if (letter == position || letter == text.size()
            || (text[letter] != 'n' && text[letter] != 'r' && text[letter] != 't'))
            break;
        position = letter + 1;
    }
    return position;
}

bool StartsWithIgnoringCase(const std::string& text, std::size_t position, std::string_view key)
{
    if (text.size() - position < key.size())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (AsciiLower(text[position + i]) != AsciiLower(key[i]))
            return false;
    }
    return true;
}

// Where the string value begins when a member of one of `keys` with a string value
// starts at `position`, right after a quote nested `depth` deep; npos otherwise.
std::size_t MemberValueStart(const std::string& text, std::size_t position, unsigned depth,
                             const std::vector<std::string_view>& keys)
{
    for (const std::string_view key : keys) {
        if (!StartsWithIgnoringCase(text, position, key))
            continue;
        std::size_t next = AfterQuote(text, position + key.size(), depth);
        if (next == npos)
            continue;
        next = SkipSpace(text, next);
        if (next == text.size() || text[next] != ':')
            continue;
        next = AfterQuote(text, SkipSpace(text, next + 1), depth);
        if (next != npos)
            return next;
    }
    return npos;
}

struct ValueEnd
{
    std::size_t end;      // one past the value's last character
    std::size_t closing;  // the closing quote
};

// A value nested `depth` deep ends at the first quote that is not escaped deeper: its
// own closing quote, or that of an enclosing string. npos fields: no such quote.
ValueEnd FindValueEnd(const std::string& text, std::size_t start, unsigned depth)
{
    for (std::size_t quote = text.find('"', start); quote != npos; quote = text.find('"', quote + 1)) {
        const unsigned quoteDepth = QuoteDepth(BackslashesBefore(text, quote, start));
        if (quoteDepth <= depth)
            return {quote - EscapeLength(quoteDepth), quote};
    }
    return {npos, npos};
}

std::string MaskJsonValues(const std::vector<std::string_view>& keys, const std::string& text)
{
    std::string result;
    std::size_t copied = 0;
    for (std::size_t quote = text.find('"'); quote != npos;) {
        const unsigned depth = QuoteDepth(BackslashesBefore(text, quote, 0));
        const std::size_t valueStart = MemberValueStart(text, quote + 1, depth, keys);
        if (valueStart == npos) {
            quote = text.find('"', quote + 1);
            continue;
        }
        result.append(text, copied, valueStart - copied).append(REDACTION_MASK);
        const ValueEnd value = FindValueEnd(text, valueStart, depth);
        if (value.end == npos)
            return result;  // no closing quote: masked to the end
        copied = value.end;
        quote = text.find('"', value.closing + 1);
    }
    return result.append(text, copied, npos);
}

// The keys masked before the secure-payload test: the redacted keys, then the keys never
// to log (held with their quotes) that are not among them.
const std::vector<std::string_view>& RedactedKeys()
{
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all(std::begin(REDACTED_JSON_KEYS), std::end(REDACTED_JSON_KEYS));
        for (const std::string& quoted : AgentLib::SENSITIVE_JSON_KEYS.utf8) {
            const std::string_view key = std::string_view(quoted).substr(1, quoted.size() - 2);
            if (!key.empty() && std::find(all.begin(), all.end(), key) == all.end())
                all.push_back(key);
        }
        return all;
    }();
    return keys;
}

// ----- Explicit logs ---------------------------------------------------------------

// A name or extension must not lead out of the explicit log's folder.
bool IsFileNamePart(const std::string& part)
{
    return part.find_first_of(std::string("/\0", 2)) == npos;
}

}  // namespace

std::string MaskJsonValue(const std::string& key, const std::string& text)
{
    return MaskJsonValues({key}, text);
}

std::string MaskSecurePayload(const std::string& text)
{
    for (const char* marker : SECURE_PAYLOAD_MARKERS) {
        if (text.find(marker) == npos)
            return text;
    }
    return SECURE_PAYLOAD_TEXT;
}

std::string RedactForLog(const std::string& text)
{
    static const std::vector<std::string_view> sessionKey{SESSION_KEY_NAME};
    return MaskJsonValues(sessionKey, MaskSecurePayload(MaskJsonValues(RedactedKeys(), text)));
}

void WriteExplicitLog(const std::string& location, const std::string& extension, const std::string& text,
                      const std::string& name)
{
    if (location.empty()) {
        LogMessage(5, __FILE__, __LINE__, "Failed to capture explicit log due to empty location!");
        return;
    }
    try {
        if (!IsFileNamePart(name) || !IsFileNamePart(extension))
            throw std::invalid_argument("not a file name");
        if (boost::filesystem::status(location).type() == boost::filesystem::file_not_found)
            boost::filesystem::create_directory(location);
        const std::string redacted = RedactForLog(text);
        KT_LOG_DEBUG("Explicit Write: location[{}]", location);
        std::ofstream file(location + "/" + name + LocalTimestamp() + "." + extension,
                           std::ios::binary | std::ios::trunc);
        if (file)
            file << redacted;
    } catch (...) {
        LogMessage(5, __FILE__, __LINE__, "Failed to capture explicit log for {}", location);
    }
}

void LogJobStatus(const std::string& uid, const std::string& name, const std::string& status,
                  const std::string& result, const JobDescriptor& job)
{
    std::string prefix = job.tag + " ";
    if (prefix.find(JOB_LINE_MARKER) == npos)
        prefix = fmt::format("{}:{} ", JOB_LINE_MARKER, job.tag);

    std::string body;
    const std::pair<const char*, const std::string*> fields[] = {
        {"uid", &uid}, {"name", &name}, {"status", &status}, {"result", &result}};
    for (const auto& [field, value] : fields) {
        if (!value->empty())
            fmt::format_to(std::back_inserter(body), "{}[{}] ", field, *value);
    }

    if (!body.empty())
        LogMessage(2, __FILE__, __LINE__, prefix + body);
    else
        LogMessage(4, __FILE__, __LINE__, prefix + "All job status params were empty!");
}

}  // namespace Tesmora::Common
