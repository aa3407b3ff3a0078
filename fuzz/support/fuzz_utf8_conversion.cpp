// The UTF-8 converters on arbitrary bytes, read both as UTF-8 and as wide characters:
// each throws std::range_error exactly when its input is not text of its own encoding,
// and otherwise gives well-formed text of the other one that converts back unchanged.
#include "support/commonutils.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Tesmora::Common;

namespace {

bool IsCodePoint(wchar_t c)
{
    return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The well-formed byte sequences of UTF-8, as the Unicode standard lists them: the
// second byte's range depends on the first, which leaves out overlong forms, surrogates
// and values above U+10FFFF.
bool IsWellFormedUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else if (lead > 0x7F) {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

// The converter's text, or nothing when it threw std::range_error.
template <typename Result, typename Text>
std::optional<Result> Convert(Result (*convert)(const Text&), const Text& text)
{
    try {
        return convert(text);
    } catch (const std::range_error&) {
        return std::nullopt;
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
    // The C library's conversion stops at a NUL, so only texts without one convert back whole.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::wstring> fromUtf8 = Convert(Utf8ToWide, bytes);
    fuzz_support::Require(fromUtf8.has_value() == IsWellFormedUtf8(bytes), "Utf8ToWide does not accept exactly UTF-8");
    if (fromUtf8 && bytes.find('\0') == std::string::npos)
        fuzz_support::Require(Convert(WideToUtf8, *fromUtf8) == bytes, "UTF-8 does not convert back");

    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    const std::optional<std::string> fromWide = Convert(WideToUtf8, wide);
    fuzz_support::Require(fromWide.has_value() == std::all_of(wide.begin(), wide.end(), IsCodePoint),
                          "WideToUtf8 does not accept exactly code points");
    if (fromWide) {
        fuzz_support::Require(IsWellFormedUtf8(*fromWide), "WideToUtf8 writes what is not UTF-8");
        if (wide.find(L'\0') == std::wstring::npos)
            fuzz_support::Require(Convert(Utf8ToWide, *fromWide) == wide, "wide text does not convert back");
    }
    return 0;
}
