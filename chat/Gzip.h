#pragma once

// gzip (RFC 1952) compression of byte arrays and files over zlib. Empty input maps
// to empty output both ways; decompression reads the first gzip member only.

#include <QByteArray>
#include <QString>

constexpr int kGzipWindowBits = 31;  // 15 window bits + 16: the gzip wrapper
constexpr int kGzipChunkSize = 32768;

// level: 0..9; above 9 counts as 9, below 0 as zlib's default level.
bool gzipCompress(QByteArray input, QByteArray& output, int level);
bool gzipDecompress(QByteArray input, QByteArray& output);

// The file forms return false when the input cannot be read, the data cannot be
// transformed, or the output cannot be written whole.
bool compressFile(const QString& inputPath, const QString& outputPath);
bool decompressFile(const QString& inputPath, const QString& outputPath);
bool decompressToFile(const QByteArray& data, const QString& outputPath);
