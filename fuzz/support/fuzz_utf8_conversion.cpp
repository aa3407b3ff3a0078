// The UTF-8 converters on arbitrary bytes, read both as UTF-8 and as wide characters:
// they either throw std::range_error or give a text that converts back unchanged.
#include "support/commonutils.h"

#include "FuzzSupport.h"

#include <cstring>
#include <stdexcept>
#include <string>

using namespace Tesmora::Common;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::SilenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The C library's conversion stops at a NUL, so only texts without one convert back whole.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::wstring wide = Utf8ToWide(bytes);
        if (bytes.find('\0') == std::string::npos)
            fuzz_support::Require(WideToUtf8(wide) == bytes, "UTF-8 does not convert back");
    } catch (const std::range_error&) {
    }

    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    try {
        const std::string utf8 = WideToUtf8(wide);
        if (wide.find(L'\0') == std::wstring::npos)
            fuzz_support::Require(Utf8ToWide(utf8) == wide, "wide text does not convert back");
    } catch (const std::range_error&) {
    }
    return 0;
}
