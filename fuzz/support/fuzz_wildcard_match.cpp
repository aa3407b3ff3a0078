// WildcardMatch and WildcardMatchNoCase on arbitrary texts and patterns: no crash, no
// hang, and for short inputs the same answer as the regular expression the pattern
// stands for ("*" -> ".*", "?" -> ".", everything else literal).
#include "support/commonutils.h"

#include "FuzzSupport.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <string>

using namespace Tesmora::Common;

namespace {

// The reference backtracks over every "*": it is asked only where that stays cheap.
constexpr std::size_t kReferenceTextLimit = 32;
constexpr std::size_t kReferenceStarLimit = 3;

std::wstring ReferenceExpression(const std::wstring& pattern)
{
    std::wstring expression;
    for (const wchar_t c : pattern) {
        if (c == L'*') {
            expression += L".*";
        } else if (c == L'?') {
            expression += L'.';
        } else {
            std::wstring literal(1, c);
            EscapeRegex(literal);
            expression += literal;
        }
    }
    return expression;
}

void CompareWithReference(const std::wstring& text, const std::wstring& pattern, bool ignoreCase, bool matched)
{
    if (text.size() > kReferenceTextLimit
        || static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), L'*')) > kReferenceStarLimit)
        return;
    try {
        const auto flags = ignoreCase ? boost::regex::perl | boost::regex::icase : boost::regex::perl;
        const bool expected = boost::regex_match(text, boost::wregex(ReferenceExpression(pattern), flags));
        fuzz_support::Require(matched == expected, "the match differs from the reference");
    } catch (const std::runtime_error&) {
        // The reference gave up on a pattern too ambiguous for it.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::SilenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    std::string pattern;
    fuzz_support::SplitInput(data, size, text, pattern);
    const std::wstring wideText = Widen(text);
    const std::wstring widePattern = Widen(pattern);

    const bool matched = WildcardMatch(wideText, widePattern);
    CompareWithReference(wideText, widePattern, false, matched);
    const bool matchedIgnoringCase = WildcardMatchNoCase(wideText, widePattern);
    CompareWithReference(wideText, widePattern, true, matchedIgnoringCase);
    fuzz_support::Require(!matched || matchedIgnoringCase, "a match is lost when case is ignored");
    return 0;
}
