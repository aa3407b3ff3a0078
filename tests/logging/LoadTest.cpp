// Many threads logging through one rotating file: every record arrives once, whole and unmixed.
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <thread>

namespace logging_test {
namespace {

using namespace testing_support;

// Eight threads of 100,000 records each give 800,000 records, far more than one file of
// kRotationSize bytes can hold, so the run rotates many times while threads write concurrently.
constexpr int kThreads = 8;
constexpr int kRecordsPerThread = 100'000;
constexpr std::uint32_t kRotationSize = 1'000'000;
const char* const kFile = "load.cpp";
const std::string kPayload = "the quick brown fox jumps over the lazy dog";

// The number after `key` in `text` at `position`; advances past it. -1 when malformed.
long numberAfter(const std::string& text, std::size_t& position, std::string_view key)
{
    if (text.compare(position, key.size(), key) != 0)
        return -1;
    position += key.size();
    long value = -1;
    // from_chars reads base-10 digits from position, for example "3 record 12 ..." gives 3 and
    // stops at the blank. A non-digit at position gives invalid_argument, and a value beyond long
    // gives result_out_of_range; both return -1.
    const auto [end, error] = std::from_chars(text.data() + position, text.data() + text.size(), value);
    if (error != std::errc())
        return -1;
    // Moves position to the first unparsed character, so the next key (" record ") must start
    // exactly there.
    position = static_cast<std::size_t>(end - text.data());
    return value;
}

class LoadTest : public LoggerTest, public ::testing::WithParamInterface<LogFileNaming> {};

TEST_P(LoadTest, EightThreadsThroughARotatingFileLoseAndMixNothing)
{
    InitOptions options;
    options.fileNaming = GetParam();
    options.rotationSize = kRotationSize;
    // With flushing off, records may sit in buffers. The files are read only after every thread
    // has joined and Shutdown has run, so the count check sees every record.
    options.autoFlush = false;
    init(options);

    std::vector<std::string> labels(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value. Each thread writes only its own labels slot, so no lock is
        // needed, and join makes the write visible to the checks below.
        threads.emplace_back([t, &labels] {
            for (int i = 0; i < kRecordsPerThread; ++i)
                LogMessage(2, kFile, 7, "thread {} record {} {}", t, i, kPayload);
            labels[t] = ThreadLabel();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    GetLogger()->Shutdown();

    const std::string prefix = AgentLogger::FormatLocationPrefix(kFile, 7);
    // One counter per (thread, record) pair: 0 means lost, 2 or more means duplicated.
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kRecordsPerThread, 0));
    std::size_t maxLine = 0;
    int malformed = 0;
    const std::vector<std::string> files = fileNames(logDir.path());
    for (const std::string& name : files) {
        const std::string text = readFile(logDir.path() / name);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // A file whose text does not end in a newline holds a torn record.
            ASSERT_NE(end, std::string::npos) << name << " ends inside a record";
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            // The longest line, newline included, feeds the lower bound on the file count below.
            maxLine = std::max(maxLine, line.size() + 1);

            // HH:MM:SS.mmm I label........ [location] thread T record I payload
            std::size_t position = 13 + 2 + 13;
            std::size_t after = position + prefix.size();
            // "I " at column 13 is the letter for severity 2; any other letter or prefix makes t
            // -1, and the line is counted as malformed.
            const long t = line.compare(13, 2, "I ") == 0 && line.compare(position, prefix.size(), prefix) == 0
                               ? numberAfter(line, after, "thread ")
                               : -1;
            const long i = t >= 0 ? numberAfter(line, after, " record ") : -1;
            // The label at column 15 must be the one recorded by the thread that the record names.
            // A line carrying another thread's label, a cut payload or an out-of-range number
            // therefore fails, which is how mixed records are caught.
            if (t < 0 || t >= kThreads || i < 0 || i >= kRecordsPerThread ||
                line.compare(after, std::string::npos, " " + kPayload) != 0 ||
                line.compare(15, labels[t].size(), labels[t]) != 0) {
                // Every malformed line is counted, but only the first five are printed, to keep
                // the output bounded.
                if (++malformed <= 5)
                    ADD_FAILURE() << "malformed line in " << name << ": " << line;
                continue;
            }
            ++seen[t][i];
        }
        EXPECT_LE(std::filesystem::file_size(logDir.path() / name), kRotationSize) << name;
    }
    EXPECT_EQ(malformed, 0);
    // Every file holds at most kRotationSize bytes, so the records need at least this many files;
    // for example, a longest line of 100 bytes gives 800,000 × 100 / 1,000,000 = 80.
    EXPECT_GE(files.size(), kThreads * kRecordsPerThread * maxLine / kRotationSize);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kRecordsPerThread; ++i)
            ASSERT_EQ(seen[t][i], 1) << "thread " << t << " record " << i;
    }
}

// Rotated files keep their names, or take names of one-second resolution that many rotations share.
INSTANTIATE_TEST_SUITE_P(Naming, LoadTest, ::testing::Values(Timestamped, RenamedOnRotation),
                         [](const ::testing::TestParamInfo<LogFileNaming>& info) {
                             return std::string(info.param == Timestamped ? "Timestamped" : "RenamedOnRotation");
                         });

}  // namespace
}  // namespace logging_test
