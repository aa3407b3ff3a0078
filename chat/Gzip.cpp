/*
 * Compresses and decompresses gzip data through zlib, in 32 KiB slices of input and output. The
 * file forms read a whole file into memory, pass it to one of the two byte-array routines through
 * transformFile, and write the result with truncation. Each routine clears `output` first, so a
 * failure never leaves old data in it. Only zlib's stream state lives between calls, and every
 * return path that follows a successful init ends it.
 */
#include "chat/Gzip.h"

#define ZLIB_CONST
#include <zlib.h>

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

constexpr int kMemoryLevel = 8;

// For example, 12 gives 9, -3 gives Z_DEFAULT_COMPRESSION and 6 stays 6.
int clampLevel(int level)
{
    if (level > 9)
        return 9;
    if (level < 0)
        return Z_DEFAULT_COMPRESSION;
    return level;
}

bool readWholeFile(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    // readAll returns what it got even when a read fails, so the device error decides the result.
    return file.error() == QFileDevice::NoError;
}

bool writeWholeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write, or a flush that fails, counts as failure even when close later reports no
    // error.
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

using Transform = bool (*)(QByteArray, QByteArray&);

bool transformFile(const QString& inputPath, const QString& outputPath, Transform transform)
{
    QByteArray input;
    if (!readWholeFile(inputPath, input))
        return false;
    QByteArray output;
    // The && short-circuits, so the output file is neither created nor truncated when the
    // transform fails.
    return transform(std::move(input), output) && writeWholeFile(outputPath, output);
}

// Adapts gzipCompress to the two-argument Transform signature, so compressFile always uses zlib's
// default level.
bool compressAtDefaultLevel(QByteArray input, QByteArray& output)
{
    return gzipCompress(std::move(input), output, Z_DEFAULT_COMPRESSION);
}

}  // namespace

bool gzipCompress(QByteArray input, QByteArray& output, int level)
{
    output.clear();
    // Empty input gives empty output and true, with no gzip header at all.
    if (input.isEmpty())
        return true;

    z_stream stream{};
    // kGzipWindowBits (31) asks zlib to write the gzip header and trailer instead of a zlib
    // wrapper.
    if (deflateInit2(&stream, clampLevel(level), Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;

    char buffer[kGzipChunkSize];
    const auto* data = reinterpret_cast<const Bytef*>(input.constData());
    const int size = input.size();
    int result = Z_OK;
    // For example, 70000 bytes are fed as 32768, 32768 and 4464; only the last slice carries
    // Z_FINISH, which makes deflate write the trailer.
    for (int offset = 0; offset < size; offset += kGzipChunkSize) {
        const int sliceSize = std::min(kGzipChunkSize, size - offset);
        const int flush = offset + sliceSize == size ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = data + offset;
        stream.avail_in = static_cast<uInt>(sliceSize);
        // deflate filled the whole buffer, so more output may be waiting; the loop repeats until
        // the buffer is left partly empty.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = kGzipChunkSize;
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                return false;
            }
            output.append(buffer, kGzipChunkSize - static_cast<int>(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // Z_STREAM_END is returned only once Z_FINISH has flushed everything, so anything else means
    // the stream is incomplete.
    return result == Z_STREAM_END;
}

bool gzipDecompress(QByteArray input, QByteArray& output)
{
    output.clear();
    if (input.isEmpty())
        return true;

    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return false;

    char buffer[kGzipChunkSize];
    const auto* data = reinterpret_cast<const Bytef*>(input.constData());
    const int size = input.size();
    for (int offset = 0; offset < size; offset += kGzipChunkSize) {
        stream.next_in = data + offset;
        stream.avail_in = static_cast<uInt>(std::min(kGzipChunkSize, size - offset));
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = kGzipChunkSize;
            result = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is not in this list: it only means no progress was possible, and the
            // do-loop ends because avail_out is then non-zero.
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_STREAM_ERROR
                || result == Z_MEM_ERROR) {
                inflateEnd(&stream);
                return false;
            }
            output.append(buffer, kGzipChunkSize - static_cast<int>(stream.avail_out));
        } while (stream.avail_out == 0);
        // Decoding stops at the end of the first gzip member, and any input bytes after it are
        // ignored.
        if (result == Z_STREAM_END) {
            inflateEnd(&stream);
            return true;
        }
    }
    // The input ended before the gzip stream did.
    inflateEnd(&stream);
    return false;
}

bool compressFile(const QString& inputPath, const QString& outputPath)
{
    return transformFile(inputPath, outputPath, compressAtDefaultLevel);
}

bool decompressFile(const QString& inputPath, const QString& outputPath)
{
    return transformFile(inputPath, outputPath, gzipDecompress);
}

bool decompressToFile(const QByteArray& data, const QString& outputPath)
{
    QByteArray output;
    // Nothing is written unless the whole stream decodes.
    return gzipDecompress(data, output) && writeWholeFile(outputPath, output);
}
