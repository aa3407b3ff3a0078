// Runs on an X server of a known DPI (the harness's --dpi, exported as PRAVELLO_TEST_DPI).
#include "chat/Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ScreenScale, IsTheLogicalDpiOverNinetySix)
{
    const char* dpi = std::getenv("PRAVELLO_TEST_DPI");
    ASSERT_NE(dpi, nullptr);
    EXPECT_DOUBLE_EQ(primaryScreenScale(), std::atof(dpi) / 96.0);
}

}  // namespace
