// The compiled-in resource tree, as an executable that links chatcore sees it.
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainterPath>
#include <QRawFont>
#include <QResource>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Ends in a slash, so relative paths are joined without one: "icons/tm16.ico" gives
// ":/ChatResources/icons/tm16.ico".
const QString kRoot = QStringLiteral(":/ChatResources/");

QString resourcePath(const char* relative)
{
    return kRoot + QLatin1String(relative);
}

struct ImageCase
{
    const char* path;
    QSize size;
};

// gtest finds this by argument-dependent lookup, so a failing case is reported by its path instead
// of a dump of the struct's bytes.
void PrintTo(const ImageCase& c, std::ostream* os)
{
    *os << c.path;
}

struct FontCase
{
    const char* path;
    const char* style;
    int weight;
    bool italic;
};

void PrintTo(const FontCase& c, std::ostream* os)
{
    *os << c.path;
}

// The pixel size each raster file must decode to; these paths, with the vector and font paths, are
// also the exact listing the tree must hold.
const ImageCase kImages[] = {
    {"icons/tm16.ico", {32, 32}},
    {"icons/technician.png", {16, 16}},
    {"icons/chat-tray-normal.png", {32, 32}},
    {"icons/chat-tray-alert.png", {32, 32}},
    {"buttons/paper_plane.png", {18, 17}},
    {"buttons/minimize_button.png", {20, 2}},
    {"buttons/maximize_button.png", {20, 20}},
    {"buttons/close_button.png", {20, 20}},
};

// Checked only as well-formed XML with an svg root, never rendered.
const char* const kVectorImages[] = {"icons/technician.svg", "buttons/paper_plane.svg"};

const FontCase kFonts[] = {
    {"fonts/Inter_18pt-Regular.ttf", "Regular", QFont::Normal, false},
    {"fonts/Inter_18pt-Bold.ttf", "Bold", QFont::Bold, false},
    {"fonts/Inter_18pt-Italic.ttf", "Italic", QFont::Normal, true},
    {"fonts/Inter_18pt-Black.ttf", "Black", QFont::Black, false},
};

// The one entry expected to be stored zlib-compressed; every other file must be stored
// uncompressed.
const char kCompressedEntry[] = "icons/tm16.ico";

// A gtest name from a resource path: "fonts/Inter_18pt-Bold.ttf" -> "fonts_Inter_18pt_Bold_ttf".
std::string caseName(const char* path)
{
    std::string name(path);
    for (char& c : name) {
        // The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative
        // values, which is undefined; gtest accepts only letters, digits and underscores in
        // parameter names.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

QStringList filesInTree()
{
    QStringList files;
    // QDir::Files leaves directory entries out, and Subdirectories walks the whole tree below the
    // root.
    QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
    // Stripping the root leaves paths such as "fonts/Inter_18pt-Bold.ttf", in the same form as the
    // tables.
    while (it.hasNext())
        files << it.next().mid(kRoot.size());
    // Sorted because the iterator's order is not fixed, and the comparison with the expected list
    // is element by element.
    files.sort();
    return files;
}

TEST(ChatResources, TreeHoldsExactlyTheApplicationFiles)
{
    QStringList expected;
    for (const ImageCase& image : kImages)
        expected << QLatin1String(image.path);
    for (const char* path : kVectorImages)
        expected << QLatin1String(path);
    for (const FontCase& font : kFonts)
        expected << QLatin1String(font.path);
    expected.sort();

    // Any file added to or dropped from the resource tree without a matching table entry fails
    // here.
    EXPECT_EQ(filesInTree(), expected);
}

TEST(ChatResources, OnlyTheWindowIconIsStoredCompressed)
{
    const QStringList files = filesInTree();
    // Without this an empty tree would let the loop below pass with no checks.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        const QResource resource(kRoot + file);
        const auto expected = file == QLatin1String(kCompressedEntry)
                                  ? QResource::Compression::ZlibCompression
                                  : QResource::Compression::NoCompression;
        EXPECT_EQ(resource.compressionAlgorithm(), expected) << file.toStdString();
        // Also catches an entry that is present but holds no bytes.
        EXPECT_GT(resource.size(), 0) << file.toStdString();
    }
}

TEST(ChatResources, VectorImagesAreSvgDocuments)
{
    for (const char* path : kVectorImages) {
        QFile file(resourcePath(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        QXmlStreamReader xml(&file);
        // Moves to the first start element, so the root element's name is what is compared.
        ASSERT_TRUE(xml.readNextStartElement()) << path;
        EXPECT_EQ(xml.name(), QLatin1String("svg")) << path;
        // Reading on to the end makes any syntax error later in the document show up in hasError.
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
    }
}

class ChatResourceImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ChatResourceImage, DecodesAtItsPixelSize)
{
    QImageReader reader(resourcePath(GetParam().path));
    // The reader's size comes from the image header alone; the decoded image's size is compared
    // again after reading.
    EXPECT_EQ(reader.size(), GetParam().size);
    if (reader.format() == "ico") {
        // An icon file with several images could decode to a size other than the one expected, so
        // exactly one is required.
        EXPECT_EQ(reader.imageCount(), 1);
    }
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), GetParam().size);
    // Every listed image must carry an alpha channel, not just decode.
    EXPECT_TRUE(image.hasAlphaChannel());
}

INSTANTIATE_TEST_SUITE_P(Images, ChatResourceImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return caseName(info.param.path); });

class ChatResourceFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(ChatResourceFont, IsInter18ptInItsStyle)
{
    const QString family = QStringLiteral("Inter 18pt");
    const QString style = QLatin1String(GetParam().style);
    // addApplicationFont gives -1 when the bytes cannot be registered as a font.
    const int id = QFontDatabase::addApplicationFont(resourcePath(GetParam().path));
    ASSERT_NE(id, -1);
    // The file must register exactly one family, with no second name.
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{family});

    const QFontDatabase database;
    // Stops here when the style is missing, since weight and italic lookups for an unknown style
    // say nothing; the message lists the styles that were found.
    ASSERT_TRUE(database.styles(family).contains(style)) << database.styles(family).join(", ").toStdString();
    EXPECT_EQ(database.weight(family, style), GetParam().weight);
    EXPECT_EQ(database.italic(family, style), GetParam().italic);
}

// The marks that set names apart come from the window's own font, never from a fallback
// font whose ascent and descent would enter the line; they draw nothing and take no width.
TEST_P(ChatResourceFont, HoldsTheIsolateMarksAsEmptyGlyphs)
{
    QFile file(resourcePath(GetParam().path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Loads the font straight from its bytes at pixel size 16, without registering it, so no other
    // font can stand in for it.
    const QRawFont font(file.readAll(), 16);
    ASSERT_TRUE(font.isValid());
    // The four Unicode bidirectional isolate controls: left-to-right, right-to-left and
    // first-strong isolate, and the pop that closes them.
    for (char32_t mark : {U'\u2066', U'\u2067', U'\u2068', U'\u2069'}) {
        EXPECT_TRUE(font.supportsCharacter(mark)) << std::hex << mark;
        const QVector<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&mark, 1));
        ASSERT_EQ(glyphs.size(), 1);
        // value(0) cannot fall back to a default here, because the assert above guarantees one
        // advance.
        EXPECT_EQ(font.advancesForGlyphIndexes(glyphs).value(0), QPointF(0, 0)) << std::hex << mark;
        EXPECT_TRUE(font.pathForGlyph(glyphs[0]).isEmpty()) << std::hex << mark;
    }
}

// Named by caseName, so a case reads as its file, e.g.
// "Fonts/ChatResourceFont.IsInter18ptInItsStyle/fonts_Inter_18pt_Bold_ttf".
INSTANTIATE_TEST_SUITE_P(Fonts, ChatResourceFont, ::testing::ValuesIn(kFonts),
                         [](const auto& info) { return caseName(info.param.path); });

}  // namespace
