#include "support/jsonmasker.h"

#include "support/commonutils.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

namespace Tesmora::Common::JsonMasker {

namespace {

constexpr std::size_t npos = std::string::npos;

// Strings within strings that are read for the JSON they hold. Deeper down a string is
// masked whole, so that neither the time nor the stack grows with crafted nesting.
constexpr unsigned MAX_LEVEL = 16;

int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool IsJsonSpace(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Ends a bare value such as a number or true.
bool IsDelimiter(char32_t c)
{
    return IsJsonSpace(c) || c == '"' || c == '\\' || c == ',' || c == ':' || c == '{' || c == '}' || c == '['
           || c == ']';
}

char AsciiLower(char32_t c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// One reading of the text. Level 0 is the text itself; the characters of a string at level n,
// its escapes decoded, are level n + 1. Each character is addressed by the position in the
// text where its writing begins, so that what is found at any level is replaced in the text.
class TextLevel
{
public:
    // Every character read at every level is one of these, returned by value: the fields
    // are ordered so that it takes 16 bytes and is returned in registers.
    struct Char
    {
        char32_t c;
        bool unit;         // c is the UTF-16 unit of a \uXXXX escape here or above, not a byte of the text
        std::size_t next;  // where the following character begins
    };

    explicit TextLevel(const std::string& text) : text(text), above(nullptr), limit(text.size()), level(0) {}
    // The characters of `above` before `limit`, read one level down.
    TextLevel(const TextLevel& above, std::size_t limit)
        : text(above.text), above(&above), limit(limit), level(above.level + 1)
    {
    }

    // The character that begins at `position` (< Limit()).
    Char At(std::size_t position) const
    {
        if (above == nullptr)
            return {static_cast<unsigned char>(text[position]), false, position + 1};
        return above->Below(position);
    }

    // The character one level down that begins at `position`: an escape of this level
    // decoded, any other character as it is. Each \uXXXX is one UTF-16 unit, so a surrogate
    // pair reads as two characters. An escape this level does not know reads as its second
    // character.
    Char Below(std::size_t position) const { return Below(At(position)); }

    // The same, for the character `first` of this level already read there.
    Char Below(Char first) const
    {
        if (first.c != '\\' || first.next >= limit)
            return first;
        const Char escaped = At(first.next);
        switch (escaped.c) {
        case 'b':
            return {'\b', false, escaped.next};
        case 'f':
            return {'\f', false, escaped.next};
        case 'n':
            return {'\n', false, escaped.next};
        case 'r':
            return {'\r', false, escaped.next};
        case 't':
            return {'\t', false, escaped.next};
        case 'u':
            return HexEscape(escaped.next).value_or(escaped);
        default:
            return escaped;
        }
    }

    std::size_t Limit() const { return limit; }
    unsigned Level() const { return level; }

private:
    // The unit of the four hex digits at `position`; none when they are not there.
    std::optional<Char> HexEscape(std::size_t position) const
    {
        char32_t unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            if (position >= limit)
                return std::nullopt;
            const Char hex = At(position);
            const int value = HexValue(hex.c);
            if (value < 0)
                return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(value);
            position = hex.next;
        }
        return Char{unit, true, position};
    }

    const std::string& text;
    const TextLevel* above;
    std::size_t limit;
    unsigned level;
};

std::size_t SkipSpace(const TextLevel& level, std::size_t position)
{
    while (position < level.Limit()) {
        const TextLevel::Char c = level.At(position);
        if (!IsJsonSpace(c.c))
            break;
        position = c.next;
    }
    return position;
}

// The closing quote of the string whose characters begin at `position`; Limit() when it has none.
std::size_t StringEnd(const TextLevel& level, std::size_t position)
{
    while (position < level.Limit()) {
        const TextLevel::Char c = level.At(position);
        if (c.c == '"')
            break;
        position = level.Below(c).next;
    }
    return position;
}

// Past the bracket that closes the array or object opened at `position`; Limit() when none does.
std::size_t CompoundEnd(const TextLevel& level, std::size_t position)
{
    std::size_t open = 0;
    while (position < level.Limit()) {
        const TextLevel::Char c = level.At(position);
        if (c.c == '"') {
            position = StringEnd(level, c.next);
            if (position < level.Limit())
                position = level.At(position).next;
            continue;
        }
        if (c.c == '{' || c.c == '[')
            ++open;
        else if ((c.c == '}' || c.c == ']') && --open == 0)
            return c.next;
        position = level.Below(c).next;
    }
    return position;
}

std::size_t TokenEnd(const TextLevel& level, std::size_t position)
{
    while (position < level.Limit()) {
        const TextLevel::Char c = level.At(position);
        if (IsDelimiter(c.c))
            break;
        position = c.next;
    }
    return position;
}

bool IsNull(const TextLevel& level, std::size_t position, std::size_t end)
{
    for (const char letter : std::string_view("null")) {
        if (position == end)
            return false;
        const TextLevel::Char c = level.At(position);
        if (c.c != static_cast<char32_t>(letter))
            return false;
        position = c.next;
    }
    return position == end;
}

bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the UTF-8 of `code`, beyond ASCII and no surrogate.
void AppendUtf8(char32_t code, std::string& out)
{
    static constexpr char32_t leads[] = {0, 0xC0, 0xE0, 0xF0};
    const int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    out += static_cast<char>(leads[continuations] | code >> (6 * continuations));
    for (int k = continuations - 1; k >= 0; --k)
        out += static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F));
}

// Appends the key character that begins with `first`, read one level down, to `key` as
// UTF-8, so that a key matches however its characters are written: ASCII in lower case, a
// byte of the text as it stands, an escaped unit encoded (a surrogate pair joined). Where
// the next character begins; npos at a lone surrogate, with which no key matches.
std::size_t AppendKeyCharacter(const TextLevel& level, TextLevel::Char first, std::string& key)
{
    const TextLevel::Char c = level.Below(first);
    if (!c.unit || c.c < 0x80) {
        key += AsciiLower(c.c);
        return c.next;
    }
    if (IsLowSurrogate(c.c))
        return npos;
    if (!IsHighSurrogate(c.c)) {
        AppendUtf8(c.c, key);
        return c.next;
    }
    if (c.next >= level.Limit())
        return npos;
    const TextLevel::Char low = level.Below(c.next);
    if (!IsLowSurrogate(low.c))  // a byte of the text never is
        return npos;
    AppendUtf8(0x10000 + ((c.c - 0xD800) << 10) + (low.c - 0xDC00), key);
    return low.next;
}

class Masker
{
public:
    Masker(const std::string& text, const std::vector<std::string_view>& listed) : text(text)
    {
        for (const std::string_view key : listed) {
            std::string& lower = keys.emplace_back();
            std::transform(key.begin(), key.end(), std::back_inserter(lower), AsciiLower);
            longestKey = std::max(longestKey, key.size());
        }
        Scan(TextLevel(text), 0);
    }

    std::string Result() const
    {
        std::string result;
        result.reserve(text.size());
        std::size_t copied = 0;
        for (const Edit& edit : edits) {
            const std::string_view quote = std::string_view(text).substr(edit.quote, edit.quoteEnd - edit.quote);
            result.append(text, copied, edit.begin - copied).append(quote).append(REDACTION_MASK).append(quote);
            copied = edit.end;
        }
        result.append(text, copied, npos);
        return result;
    }

private:
    // [begin, end) of the text is replaced by the mask between two copies of [quote, quoteEnd).
    struct Edit
    {
        std::size_t begin;
        std::size_t end;
        std::size_t quote = 0;
        std::size_t quoteEnd = 0;
    };

    // Every quote of the level may open a member. The characters between two quotes may be
    // those of a string: when they hold an escape, they are read one level down as well.
    void Scan(const TextLevel& level, std::size_t position)
    {
        std::size_t stretch = position;
        bool escaped = false;
        while (position < level.Limit()) {
            const TextLevel::Char c = level.At(position);
            if (c.c != '"') {
                // A backslash at the end reads as itself: nothing below it to read.
                const std::size_t next = level.Below(c).next;
                escaped = escaped || next != c.next;
                position = next;
                continue;
            }
            if (escaped)
                ScanBelow(level, stretch, position);
            escaped = false;
            position = MaskMember(level, position, c.next);
            stretch = position;
        }
        if (escaped)
            ScanBelow(level, stretch, level.Limit());
    }

    void ScanBelow(const TextLevel& level, std::size_t begin, std::size_t end)
    {
        if (level.Level() == MAX_LEVEL)
            edits.push_back({begin, end});
        else
            Scan(TextLevel(level, end), begin);
    }

    // Masks the value when a member of a listed key begins at the quote [quote, afterQuote);
    // where the scan goes on.
    std::size_t MaskMember(const TextLevel& level, std::size_t quote, std::size_t afterQuote)
    {
        std::size_t position = ListedKeyEnd(level, afterQuote);
        if (position == npos)
            return afterQuote;
        position = SkipSpace(level, position);
        if (position == level.Limit() || level.At(position).c != ':')
            return afterQuote;
        position = SkipSpace(level, level.At(position).next);
        if (position == level.Limit())
            return afterQuote;

        const TextLevel::Char first = level.At(position);
        if (first.c == '"') {
            const std::size_t closing = StringEnd(level, first.next);
            edits.push_back({first.next, closing});
            return closing == level.Limit() ? closing : level.At(closing).next;
        }
        const std::size_t end =
            first.c == '{' || first.c == '[' ? CompoundEnd(level, position) : TokenEnd(level, position);
        if (end == position || IsNull(level, position, end))
            return afterQuote;
        edits.push_back({position, end, quote, afterQuote});
        return end;
    }

    // Past the closing quote when the key whose characters begin at `position` is listed; npos otherwise.
    std::size_t ListedKeyEnd(const TextLevel& level, std::size_t position) const
    {
        std::string key;
        while (position < level.Limit()) {
            const TextLevel::Char c = level.At(position);
            if (c.c == '"')
                return std::find(keys.begin(), keys.end(), key) != keys.end() ? c.next : npos;
            if (key.size() >= longestKey)
                return npos;
            position = AppendKeyCharacter(level, c, key);
            if (position == npos)
                return npos;
        }
        return npos;
    }

    const std::string& text;
    std::vector<std::string> keys;  // ASCII letters in lower case
    std::size_t longestKey = 0;
    std::vector<Edit> edits;  // in the order of the text, none overlapping
};

// What `text` reads as with its escapes decoded once, one byte a character: characters beyond
// ASCII all read as 0x80. Shorter than `text` when it held an escape.
std::string DecodedOnce(const std::string& text)
{
    const TextLevel level(text);
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const TextLevel::Char c = level.Below(position);
        decoded += c.c < 0x80 ? static_cast<char>(c.c) : '\x80';
        position = c.next;
    }
    return decoded;
}

}  // namespace

std::string MaskMembers(const std::string& text, const std::vector<std::string_view>& keys)
{
    return Masker(text, keys).Result();
}

bool HoldsAll(const std::string& text, const std::vector<std::string_view>& words)
{
    std::vector<bool> found(words.size(), false);
    std::string reading = text;
    for (unsigned level = 0;; ++level) {
        bool all = true;
        for (std::size_t i = 0; i < words.size(); ++i) {
            found[i] = found[i] || reading.find(words[i]) != npos;
            all = all && found[i];
        }
        if (all)
            return true;
        std::string decoded = DecodedOnce(reading);
        if (level == MAX_LEVEL || decoded.size() == reading.size())
            return false;  // no escape left to decode
        reading = std::move(decoded);
    }
}

}  // namespace Tesmora::Common::JsonMasker
