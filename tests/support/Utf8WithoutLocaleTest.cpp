// The UTF-8 converters on a machine without the en_US.utf8 locale. A process of its own:
// the converters switch the locale once per process, and this one must find none.
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

using namespace Tesmora::Common;

// glibc's setlocale keeps its copy of LOCPATH when it finds no locale there.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

namespace {

class Utf8WithoutLocale : public logging_test::LoggerTest
{
protected:
    static void SetUpTestSuite()
    {
        // An empty locale directory in place of the system's locale archive.
        setenv("LOCPATH", emptyDir().string().c_str(), 1);
    }

    static testing_support::TempDir& emptyDir()
    {
        static testing_support::TempDir dir;
        return dir;
    }
};

TEST_F(Utf8WithoutLocale, ConvertersKeepTheCodecTextAndLogTheFailure)
{
    const locale_t missing = newlocale(LC_ALL_MASK, CONVERSION_LOCALE, nullptr);
    if (missing != nullptr)
        freelocale(missing);
    ASSERT_EQ(missing, nullptr) << "the locale is still found";

    init();
    EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xc3\xa9");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(Utf8ToWide("\xc3\xa9"), L"\u00e9");
    EXPECT_EQ(WideToUtf8(L"plain"), "plain");
    // Without the C library's check the converters still reject surrogates, silently.
    EXPECT_THROW(Utf8ToWide("\xed\xa0\x80"), std::range_error);
    EXPECT_THROW(WideToUtf8(L"\xDC00"), std::range_error);
    EXPECT_EQ(logging_test::severityAndText(loggedLines()),
              (std::vector<std::string>{"E Invalid multibyte sequence.", "E Invalid multibyte sequence."}));
}

}  // namespace
