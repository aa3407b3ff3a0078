// Throughput of the file digests (GetFileSha256, ComputeFileMd5, ComputeFileSha1) against
// `openssl dgst` and the coreutils sums on the same 256 MiB file, page cache warm. Every
// digest is also checked against the tools' answers.
#include "support/commonutils.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 256 MiB is 268,435,456 bytes, exactly 256 of the 1 MiB blocks that writeRandomFile writes, so
// the file ends without a partial block.
constexpr std::size_t kFileSize = 256 * 1024 * 1024;
// Each digest runs this many times, and only its fastest time is kept.
constexpr int kRuns = 5;

// Uses TMPDIR when it is set and not empty, and /tmp otherwise. The process id in the directory
// name keeps runs that happen at the same time apart. The overloads without an error_code throw if
// the directory cannot be created.
std::filesystem::path scratchFile()
{
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path dir = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")
                                / ("digest-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir / "input.bin";
}

void writeRandomFile(const std::filesystem::path& file)
{
    // The fixed seed gives the same file content on every run, so each run hashes the same bytes.
    std::mt19937_64 random(42);
    // 1 MiB divided by 8 bytes per word gives 131,072 words per block.
    std::vector<std::uint64_t> block(1024 * 1024 / sizeof(std::uint64_t));
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kFileSize; written += block.size() * sizeof(std::uint64_t)) {
        std::generate(block.begin(), block.end(), std::ref(random));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    // A write that failed earlier leaves the stream failed, so this single check covers every
    // block as well as the final flush.
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
}

// The first word of a command's output: the hex digest of `openssl dgst -r` and the sums.
std::string firstWord(const std::string& command)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char word[256] = {};
    // Only the first word is read; pclose then waits for the command to finish and returns its
    // exit status.
    const int read = std::fscanf(pipe, "%255s", word);
    // A failed popen, a non-zero exit status or no word at all each give an empty string, which
    // main treats as a disagreement.
    if (pclose(pipe) != 0 || read != 1)
        return {};
    return word;
}

struct Measurement
{
    std::string name;
    double seconds;
    std::string digest;
};

Measurement best(const std::string& name, const std::function<std::string()>& work)
{
    // The starting value of 1e9 seconds makes the first run always replace it. The digest kept is
    // the one from the last run.
    Measurement result{name, 1e9, {}};
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        result.digest = work();
        result.seconds = std::min(result.seconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return result;
}

double mibPerSecond(double seconds)
{
    // For example, a best time of 0.5 s gives 256 / 0.5 = 512 MiB/s.
    return kFileSize / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main()
{
    const std::filesystem::path file = scratchFile();
    writeRandomFile(file);
    const std::string path = file.string();
    const std::string quoted = "'" + path + "'";
    // Reads the whole file once so every timed run finds it in the page cache. The echo gives
    // firstWord one word to read, and the command a zero exit status.
    firstWord("cat " + quoted + " > /dev/null; echo warm");

    struct Row
    {
        Measurement ours;
        Measurement openssl;
        Measurement coreutils;
    };
    std::vector<Row> rows{
        {best("GetFileSha256", [&] { return Tesmora::Common::GetFileSha256(path); }),
         best("openssl dgst -sha256", [&] { return firstWord("openssl dgst -sha256 -r " + quoted); }),
         best("sha256sum", [&] { return firstWord("sha256sum " + quoted); })},
        {best("ComputeFileMd5", [&] { return Tesmora::Common::ComputeFileMd5(path); }),
         best("openssl dgst -md5", [&] { return firstWord("openssl dgst -md5 -r " + quoted); }),
         best("md5sum", [&] { return firstWord("md5sum " + quoted); })},
        {best("ComputeFileSha1", [&] { return Tesmora::Common::ComputeFileSha1(path); }),
         best("openssl dgst -sha1", [&] { return firstWord("openssl dgst -sha1 -r " + quoted); }),
         best("sha1sum", [&] { return firstWord("sha1sum " + quoted); })},
    };
    // Removes the whole per-process directory, not only the input file.
    std::filesystem::remove_all(file.parent_path());

    // Shifting right by 20 turns bytes into MiB, and by 10 turns them into KiB.
    std::printf("file of %zu MiB, page cache warm, best of %d runs (read block %zu KiB)\n\n", kFileSize >> 20, kRuns,
                Tesmora::Common::DIGEST_READ_SIZE >> 10);
    std::printf("%-16s %10s | %-22s %10s | %-10s %10s | %9s %9s\n", "ours", "MiB/s", "openssl", "MiB/s", "coreutils",
                "MiB/s", "/openssl", "/coreutils");
    bool agree = true;
    for (const Row& row : rows) {
        std::printf("%-16s %10.0f | %-22s %10.0f | %-10s %10.0f | %9.3f %9.3f\n", row.ours.name.c_str(),
                    mibPerSecond(row.ours.seconds), row.openssl.name.c_str(), mibPerSecond(row.openssl.seconds),
                    row.coreutils.name.c_str(), mibPerSecond(row.coreutils.seconds),
                    row.openssl.seconds / row.ours.seconds, row.coreutils.seconds / row.ours.seconds);
        // An empty digest of ours counts as a disagreement even if a tool also returned an empty
        // one.
        if (row.ours.digest.empty() || row.ours.digest != row.openssl.digest
            || row.ours.digest != row.coreutils.digest) {
            std::fprintf(stderr, "%s disagrees: %s, openssl %s, coreutils %s\n", row.ours.name.c_str(),
                         row.ours.digest.c_str(), row.openssl.digest.c_str(), row.coreutils.digest.c_str());
            agree = false;
        }
    }
    std::printf("\nratios are speed ratios: above 1 means ours is faster\n");
    // A non-zero exit status lets a script detect that a digest disagreed, not only read the
    // timings.
    return agree ? 0 : 1;
}
