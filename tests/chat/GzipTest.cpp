/*
 * Tests the gzip helpers in memory and on files. Round trips cover empty, small, single-chunk,
 * multi-chunk and incompressible inputs, and one whose compressed form is exactly one output
 * buffer long, the edge where a loop over fixed-size buffers can stop one step early. Other cases
 * cover level clamping, truncated or non-gzip input, concatenated members, and file errors that
 * must leave no output file behind. Inputs are produced by seeded generators, so each run
 * compresses the same bytes.
 */
#include "chat/Gzip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Text with some random binary runs: compressible, but not trivially.
QByteArray mixedBytes(int size, unsigned seed = 7)
{
    std::mt19937 random(seed);
    QByteArray bytes;
    bytes.reserve(size);
    const QByteArray text = "The technician joined the chat. ";
    while (bytes.size() < size) {
        // About one step in three appends 64 random bytes, breaking up the repeated sentence so
        // deflate has real work.
        if (random() % 3 == 0) {
            for (int i = 0; i < 64; ++i)
                bytes.append(static_cast<char>(random()));
        } else {
            bytes.append(text);
        }
    }
    // The last append can run past `size`, so the result is cut back to exactly that length.
    bytes.truncate(size);
    return bytes;
}

QByteArray randomBytes(int size, unsigned seed = 11)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// A failure is recorded in the test, but the output is still returned so the caller's checks go
// on.
QByteArray compressed(const QByteArray& input, int level = -1)
{
    QByteArray output;
    EXPECT_TRUE(gzipCompress(input, output, level));
    return output;
}

// Random data does not compress, so its gzip size follows its length; find a
// length whose gzip form is exactly one output buffer long.
QByteArray inputFillingOneBuffer()
{
    // Incompressible data grows a little under gzip, so lengths just below one chunk are tried
    // until level 9 gives exactly kGzipChunkSize bytes; an empty result means none was found.
    for (int size = kGzipChunkSize - 64; size < kGzipChunkSize; ++size) {
        QByteArray input = randomBytes(size);
        if (compressed(input, 9).size() == kGzipChunkSize)
            return input;
    }
    return {};
}

struct RoundTripCase
{
    const char* name;
    QByteArray input;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}


class GzipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(GzipRoundTrip, DecompressGivesTheInputBack)
{
    const QByteArray& input = GetParam().input;
    const QByteArray gzip = compressed(input);
    // Empty input compresses to empty output, with no header, so the header check is skipped for
    // it.
    if (!input.isEmpty()) {
        ASSERT_TRUE(gzip.startsWith("\x1f\x8b")) << "not a gzip header";
    }
    QByteArray output;
    ASSERT_TRUE(gzipDecompress(gzip, output));
    EXPECT_EQ(output.size(), input.size());
    // Compared with EXPECT_TRUE so a mismatch of large buffers is not printed byte by byte.
    EXPECT_TRUE(output == input);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, GzipRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", {}}, RoundTripCase{"Small", "hello, technician"},
                      RoundTripCase{"OneSlice", mixedBytes(kGzipChunkSize)},
                      RoundTripCase{"ManySlices", mixedBytes(5 * kGzipChunkSize + 123)},
                      RoundTripCase{"Incompressible", randomBytes(3 * kGzipChunkSize + 1)},
                      RoundTripCase{"FillsOneOutputBuffer", inputFillingOneBuffer()}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards the FillsOneOutputBuffer case, which would quietly test empty input if the search failed.
TEST(Gzip, InputFillingOneBufferExists)
{
    EXPECT_FALSE(inputFillingOneBuffer().isEmpty());
}

TEST(Gzip, EmptyInputGivesEmptyOutputBothWays)
{
    // Pre-filled so the check shows the output is cleared, not just left alone.
    QByteArray output = "stale";
    EXPECT_TRUE(gzipCompress({}, output, 6));
    EXPECT_TRUE(output.isEmpty());
    output = "stale";
    EXPECT_TRUE(gzipDecompress({}, output));
    EXPECT_TRUE(output.isEmpty());
}

TEST(Gzip, LevelsAreClamped)
{
    const QByteArray input = mixedBytes(200000);
    // Level 12 must act as 9 and -7 as the default level, while 0 must differ from 9, which shows
    // the level is passed through.
    EXPECT_TRUE(compressed(input, 12) == compressed(input, 9));
    EXPECT_TRUE(compressed(input, -7) == compressed(input, Z_DEFAULT_COMPRESSION));
    EXPECT_FALSE(compressed(input, 0) == compressed(input, 9));
}

TEST(Gzip, TruncatedStreamFails)
{
    const QByteArray gzip = compressed(mixedBytes(100000));
    // The gzip trailer is eight bytes, a CRC-32 and the length: cutting 1 damages it, cutting 8
    // removes it, and cutting half the stream leaves the deflate data unfinished.
    for (int cut : {1, 8, gzip.size() / 2}) {
        QByteArray output;
        EXPECT_FALSE(gzipDecompress(gzip.left(gzip.size() - cut), output)) << "cut " << cut;
    }
}

TEST(Gzip, OnlyGzipFramingIsAccepted)
{
    const QByteArray input = "zlib-wrapped, not gzip";
    // compressBound gives the largest size compress can produce; the buffer is then cut to the
    // real length.
    QByteArray zlibData(static_cast<int>(compressBound(input.size())), '\0');
    uLongf length = zlibData.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(zlibData.data()), &length,
                       reinterpret_cast<const Bytef*>(input.constData()), input.size()),
              Z_OK);
    zlibData.truncate(static_cast<int>(length));

    QByteArray output;
    // A zlib stream holds the same deflate data with a different header and trailer, and must
    // still be refused.
    EXPECT_FALSE(gzipDecompress(zlibData, output));
    EXPECT_FALSE(gzipDecompress("not compressed at all", output));
}

TEST(Gzip, SecondMemberIsIgnored)
{
    QByteArray output;
    // Two gzip members back to back: only the first is decoded, and the trailing bytes are not an
    // error.
    ASSERT_TRUE(gzipDecompress(compressed("first") + compressed("second"), output));
    EXPECT_EQ(output, QByteArray("first"));
}

class GzipFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
    // failed write.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Removed with its contents when the fixture is destroyed, so every test starts with an empty
    // directory.
    QTemporaryDir dir;
};

TEST_F(GzipFiles, FileRoundTrip)
{
    const QByteArray input = mixedBytes(300000);
    write(path("plain"), input);
    ASSERT_TRUE(compressFile(path("plain"), path("plain.gz")));
    ASSERT_TRUE(decompressFile(path("plain.gz"), path("again")));
    EXPECT_TRUE(read(path("again")) == input);
    ASSERT_TRUE(decompressToFile(read(path("plain.gz")), path("from-memory")));
    EXPECT_TRUE(read(path("from-memory")) == input);
}

TEST_F(GzipFiles, ExistingOutputIsTruncated)
{
    write(path("plain"), "short");
    // The old content is far longer than the new, so leftover bytes would corrupt the stream
    // unless the output is truncated.
    write(path("out"), mixedBytes(100000));
    ASSERT_TRUE(compressFile(path("plain"), path("out")));
    ASSERT_TRUE(decompressFile(path("out"), path("back")));
    EXPECT_EQ(read(path("back")), QByteArray("short"));
}

TEST_F(GzipFiles, UnreadableInputFailsAndWritesNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("a-directory"));
    // A missing path cannot be opened, and a directory cannot be read as a file.
    for (const QString& input : {path("missing"), path("a-directory")}) {
        EXPECT_FALSE(compressFile(input, path("out"))) << input.toStdString();
        EXPECT_FALSE(decompressFile(input, path("out"))) << input.toStdString();
        EXPECT_FALSE(QFile::exists(path("out")));
    }
}

TEST_F(GzipFiles, UnwritableOutputFails)
{
    write(path("plain"), mixedBytes(1000));
    ASSERT_TRUE(compressFile(path("plain"), path("plain.gz")));
    const QByteArray gzip = read(path("plain.gz"));
    // The first path cannot be created because its directory does not exist; on Linux, writing to
    // /dev/full fails with no space left.
    for (const QString& output : {path("no-such-dir/out"), QStringLiteral("/dev/full")}) {
        EXPECT_FALSE(compressFile(path("plain"), output)) << output.toStdString();
        EXPECT_FALSE(decompressFile(path("plain.gz"), output)) << output.toStdString();
        EXPECT_FALSE(decompressToFile(gzip, output)) << output.toStdString();
    }
}

TEST_F(GzipFiles, CorruptInputWritesNothing)
{
    write(path("not-gzip"), "plain text");
    EXPECT_FALSE(decompressFile(path("not-gzip"), path("out")));
    // Bytes that are not gzip must fail before any output file is created.
    EXPECT_FALSE(decompressToFile("plain text", path("out")));
    EXPECT_FALSE(QFile::exists(path("out")));
}

}  // namespace
