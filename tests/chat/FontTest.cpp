/*
 * Checks loadApplicationFont: a font file in the resources gives a regular, upright QFont of that
 * file's family, and a missing file gives a default QFont.
 */
#include "chat/Utils.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(ApplicationFont, IsTheFirstFamilyOfTheFile)
{
    const QFont font = loadApplicationFont(QStringLiteral(":/ChatResources/fonts/Inter_18pt-Regular.ttf"));
    EXPECT_EQ(font.family(), QStringLiteral("Inter 18pt"));
    // QFontInfo reports the font actually resolved, so this fails if the family fell back to
    // another font.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Inter 18pt"));
    EXPECT_FALSE(font.italic());
    EXPECT_EQ(font.weight(), QFont::Normal);
}

TEST(ApplicationFont, MissingFileGivesTheDefaultFont)
{
    EXPECT_EQ(loadApplicationFont(QStringLiteral(":/no/such/font.ttf")), QFont());
}

}  // namespace
