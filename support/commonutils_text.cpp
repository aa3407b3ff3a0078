#include "support/commonutils.h"

#include "logging/kt_logger.h"

#include <arpa/inet.h>

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <clocale>
#include <codecvt>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <istream>
#include <iterator>
#include <locale>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace Tesmora::Common {

namespace {

constexpr std::size_t kConversionError = static_cast<std::size_t>(-1);

// A UUID-shaped text: hex digit groups of 8-4-4-4-12, either case, no word boundaries.
constexpr std::size_t UUID_GROUP_ENDS[] = {8, 13, 18, 23, 36};
constexpr std::size_t UUID_LENGTH = 36;
constexpr char GUID_MASK_TAIL[] = "-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
constexpr std::size_t GUID_KEPT_DIGITS = 8;

// "{" and "}" belong here too: left bare, an escaped "a{2}" would still be read as
// a repetition count.
constexpr wchar_t REGEX_METACHARACTERS[] = L"\\^.$|()[]{}*+?/";

using Utf8Codec = std::wstring_convert<std::codecvt_utf8<wchar_t>>;

// The locale switch is process-wide and happens once, whichever converter runs first.
void SwitchToConversionLocaleOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { std::setlocale(LC_ALL, CONVERSION_LOCALE); });
}

// The codec lets UTF-16 surrogates through as if they were code points, both ways;
// UTF-8 has no encoding for them.
void RejectSurrogates(const std::wstring& text, const char* what)
{
    if (std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }))
        throw std::range_error(what);
}

// Second stage of the UTF-8 converters: the C library's conversion under the
// conversion locale (wcsrtombs or mbsrtowcs). It stops at the first NUL. When the
// C library cannot convert the text, the codec's text of the first stage stands.
template <typename To, typename From, typename Convert>
std::basic_string<To> ConvertWithCLibrary(const std::basic_string<From>& text,
                                          std::basic_string<To> codecText, Convert convert)
{
    SwitchToConversionLocaleOnce();

    std::mbstate_t state{};
    const From* source = text.c_str();
    const std::size_t count = convert(nullptr, &source, 0, &state);
    if (count == kConversionError) {
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, INVALID_SEQUENCE_TEXT);
        return codecText;
    }

    std::basic_string<To> converted(count + 1, To());
    state = {};
    source = text.c_str();
    if (convert(converted.data(), &source, count + 1, &state) == kConversionError) {
        LogMessage(boost::log::trivial::error, __FILE__, __LINE__, INVALID_SEQUENCE_TEXT);
        return codecText;
    }
    converted.resize(count);
    return converted;
}

template <typename Char, typename IsSpace>
std::basic_string<Char>& TrimLeft(std::basic_string<Char>& text, IsSpace isSpace)
{
    std::size_t first = 0;
    while (first < text.size() && isSpace(text[first]))
        ++first;
    text.erase(0, first);
    return text;
}

template <typename Char, typename IsSpace>
std::basic_string<Char>& TrimRight(std::basic_string<Char>& text, IsSpace isSpace)
{
    std::size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    text.erase(end);
    return text;
}

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsWideSpace(wchar_t c)
{
    return std::iswspace(static_cast<std::wint_t>(c)) != 0;
}

template <typename Char>
std::vector<std::basic_string<Char>> SplitFields(const std::basic_string<Char>& text, Char delimiter)
{
    std::vector<std::basic_string<Char>> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::basic_string<Char>::npos) {
            fields.emplace_back(text, start);
            break;
        }
        fields.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return fields;
}

template <typename Char>
bool IsHexDigit(Char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

template <typename Char>
bool IsUuidAt(const std::basic_string<Char>& text, std::size_t start)
{
    if (text.size() - start < UUID_LENGTH)
        return false;
    std::size_t position = start;
    for (const std::size_t groupEnd : UUID_GROUP_ENDS) {
        if (position > start && text[position++] != '-')
            return false;
        for (; position < start + groupEnd; ++position) {
            if (!IsHexDigit(text[position]))
                return false;
        }
    }
    return true;
}

// Scans for the leftmost UUID shape, masks it and goes on behind it, as a regular
// expression search for the shape would, without the cost of one.
template <typename Char>
std::basic_string<Char> MaskUuids(const std::basic_string<Char>& text)
{
    static const std::basic_string<Char> tail(std::begin(GUID_MASK_TAIL), std::end(GUID_MASK_TAIL) - 1);
    std::basic_string<Char> masked;
    masked.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        if (IsUuidAt(text, position)) {
            masked.append(text, position, GUID_KEPT_DIGITS);
            masked += tail;
            position += UUID_LENGTH;
        } else {
            masked += text[position++];
        }
    }
    return masked;
}

bool IsRegexMetacharacter(wchar_t c)
{
    return std::wcschr(REGEX_METACHARACTERS, c) != nullptr && c != L'\0';
}

// Matches "*" and "?" directly rather than through a regular expression: the
// backtracking of ".*" runs makes a regex engine give up on patterns as plain as
// "*a*a*a*a*a*a*a*a*b". On a mismatch after a "*", the "*" takes one more character
// and matching resumes behind it; only the last "*" needs revisiting, so the cost
// stays within text length times pattern length.
template <typename Equal>
bool MatchWildcards(const std::wstring& text, const std::wstring& pattern, Equal equal)
{
    constexpr std::size_t none = std::wstring::npos;
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = none;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == L'?' || equal(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (star != none) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

}  // namespace

std::string WideToUtf8(const std::wstring& text)
{
    RejectSurrogates(text, "wstring_convert::to_bytes");
    std::string codecText = Utf8Codec().to_bytes(text);
    return ConvertWithCLibrary<char>(text, std::move(codecText), std::wcsrtombs);
}

std::wstring Utf8ToWide(const std::string& text)
{
    Utf8Codec codec;
    std::wstring codecText = codec.from_bytes(text);
    // The codec takes a sequence cut short at the end of the text for a complete
    // text and drops it.
    if (codec.converted() != text.size())
        throw std::range_error("wstring_convert::from_bytes");
    RejectSurrogates(codecText, "wstring_convert::from_bytes");
    return ConvertWithCLibrary<wchar_t>(text, std::move(codecText), std::mbsrtowcs);
}

std::string ParentPathToUtf8(const wchar_t* path, std::size_t length)
{
    if (path == nullptr || path[0] == L'\0' || length == 0)
        return {};
    const boost::filesystem::path whole(std::wstring(path, length));
    const boost::filesystem::path parent = whole.parent_path();
    return WideToUtf8((parent.empty() ? whole : parent).wstring());
}

std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
    return wide;
}

std::string ToHex(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(std::max<std::size_t>(128, bytes.size() * 2));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return hex;
}

void Base64EncodeStream(std::istream& in, std::ostream& out)
{
    namespace iterators = boost::archive::iterators;
    using Encoder = iterators::base64_from_binary<iterators::transform_width<std::istream_iterator<char>, 6, 8>>;

    // Counted rather than taken from tellp, which a stream that cannot seek answers with -1.
    std::size_t written = 0;
    for (Encoder c{std::istream_iterator<char>(in)}, end{std::istream_iterator<char>()}; c != end; ++c) {
        out.put(*c);
        ++written;
    }
    static constexpr char padding[] = "==";
    out.write(padding, static_cast<std::streamsize>((4 - written % 4) % 4));
}

std::string Quote(const std::string& text)
{
    return '"' + text + '"';
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t position = text.find(from);
    if (position != std::string::npos)
        text.replace(position, from.size(), to);
    return text;
}

std::string& LTrim(std::string& text)
{
    return TrimLeft(text, IsSpace);
}

std::string& RTrim(std::string& text)
{
    return TrimRight(text, IsSpace);
}

std::string& Trim(std::string& text)
{
    return LTrim(RTrim(text));
}

std::wstring& LTrim(std::wstring& text)
{
    return TrimLeft(text, IsWideSpace);
}

std::wstring& RTrim(std::wstring& text)
{
    return TrimRight(text, IsWideSpace);
}

std::wstring& Trim(std::wstring& text)
{
    return LTrim(RTrim(text));
}

std::vector<std::string> Split(const std::string& text, char delimiter)
{
    return SplitFields(text, delimiter);
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t delimiter)
{
    return SplitFields(text, delimiter);
}

void EscapeRegex(std::wstring& pattern)
{
    std::wstring escaped;
    escaped.reserve(pattern.size() * 2);
    for (const wchar_t c : pattern) {
        if (IsRegexMetacharacter(c))
            escaped += L'\\';
        escaped += c;
    }
    pattern = std::move(escaped);
}

std::string MaskGuids(const std::string& text)
{
    return MaskUuids(text);
}

std::wstring MaskGuids(const std::wstring& text)
{
    return MaskUuids(text);
}

std::string ParseQuotedIpAddress(const std::string& text)
{
    std::string address;
    for (const char c : text) {
        if (c != '"')
            address += c;
    }
    unsigned char binary[sizeof(in6_addr)];
    if (address.find('\0') != std::string::npos)
        return NO_ADDRESS_TEXT;
    if (inet_pton(AF_INET, address.c_str(), binary) == 1 || inet_pton(AF_INET6, address.c_str(), binary) == 1)
        return address;
    return NO_ADDRESS_TEXT;
}

std::string ParseQuotedIpAddress(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text) {
        if (c < 0 || c > 0x7f)
            return NO_ADDRESS_TEXT;  // an address is ASCII
        narrow += static_cast<char>(c);
    }
    return ParseQuotedIpAddress(narrow);
}

bool WildcardMatch(const std::wstring& text, const std::wstring& pattern)
{
    return MatchWildcards(text, pattern, std::equal_to<wchar_t>());
}

bool WildcardMatchNoCase(const std::wstring& text, const std::wstring& pattern)
{
    const std::locale locale;
    return MatchWildcards(text, pattern, [&locale](wchar_t a, wchar_t b) {
        return std::toupper(a, locale) == std::toupper(b, locale);
    });
}

}  // namespace Tesmora::Common
