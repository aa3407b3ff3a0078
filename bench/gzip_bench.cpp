// Throughput of gzipCompress / gzipDecompress against the system's gzip on the
// same 64 MiB of mixed text and binary data.
#include "chat/Gzip.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// 64 MiB is 67,108,864 bytes, which fits in an int and matches QByteArray's int sizes.
constexpr int kInputSize = 64 * 1024 * 1024;
constexpr int kRuns = 3;

// About one chunk in four is 256 random bytes, which hardly compress. The other chunks are 32
// repeated words, which compress well. The last chunk can run past the target size, so truncate
// cuts the result to exactly kInputSize.
QByteArray mixedInput()
{
    std::mt19937 random(42);
    const char* words[] = {"session ", "technician ", "message ", "typing ", "joined ", "left ",
                           "2026-12-15T10:00:00.000000Z ", "{\"action\":\"sendMessage\"} "};
    QByteArray bytes;
    bytes.reserve(kInputSize);
    while (bytes.size() < kInputSize) {
        if (random() % 4 == 0) {
            for (int i = 0; i < 256; ++i)
                bytes.append(static_cast<char>(random()));
        } else {
            for (int i = 0; i < 32; ++i)
                bytes.append(words[random() % 8]);
        }
    }
    bytes.truncate(kInputSize);
    return bytes;
}

// Runs work kRuns times and returns the fastest run in seconds; the result of work is thrown away.
template <typename F>
double bestSeconds(F&& work)
{
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

double mibPerSecond(double seconds)
{
    return kInputSize / (1024.0 * 1024.0) / seconds;
}

void runShell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void report(const char* what, double ours, double system)
{
    // The ratio divides gzip's time by ours, so a value above 1 means gzipHelpers is faster.
    std::printf("%-10s gzipHelpers %8.1f MiB/s   system gzip %8.1f MiB/s   speed ratio (ours / gzip) %.3f\n", what,
                mibPerSecond(ours), mibPerSecond(system), system / ours);
}

}  // namespace

int main()
{
    const QByteArray input = mixedInput();
    QByteArray compressed;
    QByteArray restored;

    // Level 6 matches the gzip -6 used for the system side. The output buffers are reused across
    // runs, so decompression times the output of the last compression run.
    const double compressTime = bestSeconds([&] { gzipCompress(input, compressed, 6); });
    const double decompressTime = bestSeconds([&] { gzipDecompress(compressed, restored); });
    // The round trip is checked only after timing, so a broken codec still spends its runs before
    // failing.
    if (restored != input) {
        std::fprintf(stderr, "round trip failed\n");
        return 1;
    }

    QTemporaryDir dir;
    const std::string plain = dir.filePath("input").toStdString();
    const std::string packed = dir.filePath("input.gz").toStdString();
    QFile file(QString::fromStdString(plain));
    // Returns 1 with no message if the input file cannot be written in full.
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        return 1;
    file.close();
    // Besides warming the cache, this writes the packed file that the gunzip timing reads.
    runShell("gzip -6 -c '" + plain + "' > '" + packed + "'");  // warm the page cache

    // These times include starting a shell and a gzip process for each run, while ours are
    // measured in memory only.
    const double gzipTime = bestSeconds([&] { runShell("gzip -6 -c '" + plain + "' > /dev/null"); });
    const double gunzipTime = bestSeconds([&] { runShell("gzip -d -c '" + packed + "' > /dev/null"); });

    std::printf("input %d MiB, compressed to %.1f%% (level 6), best of %d runs\n",
                kInputSize / (1024 * 1024), 100.0 * compressed.size() / input.size(), kRuns);
    report("compress", compressTime, gzipTime);
    report("decompress", decompressTime, gunzipTime);
    return 0;
}
