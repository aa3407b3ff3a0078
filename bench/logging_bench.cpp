// Records per second of LogMessage with two arguments into a rotating file, against the same
// line written with fmt::format_to + fwrite and with spdlog's rotating file logger; unflushed and
// flushed after every record, from 1 and 8 threads. Also the cost of a disabled debug line.
#include "logging/kt_logger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

// Rotation size and file count are given to both LogMessage's Init and spdlog's rotating sink, so
// both roll their files over at the same size; kMaxTotalSize goes only to Init.
constexpr std::uint32_t kRotationSize = 10'000'000;
constexpr std::uint32_t kMaxFiles = 30;
constexpr std::uint32_t kMaxTotalSize = 100'000'000;
// Each variant formats this std::string as its second argument, so all three do the same string
// work.
const std::string kParticipant = "Technician Jane";

// main sets this once, to a new mkdtemp directory, before any benchmark is registered or run.
std::filesystem::path g_dir;

// The directory is emptied and made again for each run, so files rotated by an earlier run or
// repetition do not change the cost of the next one.
std::filesystem::path freshDir(const char* name)
{
    const std::filesystem::path dir = g_dir / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

void finish(benchmark::State& state)
{
    // Each iteration writes exactly one record, so items_per_second, which the summary reads, is
    // records per second.
    state.SetItemsProcessed(state.iterations());
}

// ---- LogMessage ---------------------------------------------------------------------------------

void BM_LogMessage(benchmark::State& state, bool flushed)
{
    // Only thread 0 starts and stops the shared logger. The library holds every thread at a
    // barrier before the first iteration and after the last, so no thread logs before Init or
    // after Shutdown.
    if (state.thread_index() == 0) {
        GetLogger()->Init(freshDir("kt").string(), "bench", false, "bench", 0, flushed, kRotationSize, kMaxFiles,
                          kMaxTotalSize, TimeOnly, Timestamped, false);
    }
    // A counter for each thread, so the formatted number changes from one record to the next.
    int i = 0;
    for (auto _ : state)
        LogMessage(2, __FILE__, __LINE__, "Sent message {} to participant {}", ++i, kParticipant);
    if (state.thread_index() == 0)
        GetLogger()->Shutdown();
    finish(state);
}

// ---- fmt::format_to + fwrite --------------------------------------------------------------------

FILE* g_file = nullptr;
// Gives every thread in a run a separate number for its label. It is never reset, so the numbers
// keep rising across runs and repetitions.
std::atomic<int> g_threadNumbers{0};

// The time of day, with localtime_r called once per second and thread as a careful writer would.
void appendTimeOfDay(fmt::memory_buffer& buffer)
{
    // These are thread_local, so the cache needs no lock. The value -1 matches no real second,
    // which forces localtime_r on the first call.
    thread_local time_t cachedSecond = -1;
    thread_local std::tm cached{};
    timeval now{};
    gettimeofday(&now, nullptr);
    if (now.tv_sec != cachedSecond) {
        cachedSecond = now.tv_sec;
        localtime_r(&now.tv_sec, &cached);
    }
    // Prints HH:MM:SS.mmm followed by a space; for example tv_usec 123456 gives ".123".
    fmt::format_to(std::back_inserter(buffer), "{:02}:{:02}:{:02}.{:03} ", cached.tm_hour, cached.tm_min,
                   cached.tm_sec, now.tv_usec / 1000);
}

void BM_Fwrite(benchmark::State& state, bool flushed)
{
    if (state.thread_index() == 0)
        g_file = std::fopen((freshDir("fwrite") / "bench.log").c_str(), "a");
    // Built once per thread, outside the timed loop, and then left-aligned in 13 columns on each
    // line.
    const std::string label = fmt::format("      :{}", g_threadNumbers++);
    fmt::memory_buffer buffer;
    int i = 0;
    for (auto _ : state) {
        // clear keeps the capacity, so after the first record the buffer does not allocate again.
        buffer.clear();
        appendTimeOfDay(buffer);
        fmt::format_to(std::back_inserter(buffer), "I {:<13} [{: >30.30}] Sent message {} to participant {}\n", label,
                       fmt::format("{}:{}", BaseNameView(__FILE__), __LINE__), ++i, kParticipant);
        // stdio locks the FILE for each call, so the 8 threads share g_file and each whole line is
        // written in one call.
        std::fwrite(buffer.data(), 1, buffer.size(), g_file);
        if (flushed)
            std::fflush(g_file);
    }
    if (state.thread_index() == 0) {
        // This runs after the final barrier, so no thread is still writing when the file is
        // closed.
        std::fclose(g_file);
        g_file = nullptr;
    }
    finish(state);
}

// ---- spdlog -------------------------------------------------------------------------------------

std::shared_ptr<spdlog::logger> g_spdlog;

void BM_Spdlog(benchmark::State& state, bool flushed)
{
    if (state.thread_index() == 0) {
        // spdlog registers the logger under the name "bench", and registering the same name again
        // throws, so the drop below must run before the next run creates it.
        g_spdlog = spdlog::rotating_logger_mt("bench", (freshDir("spdlog") / "bench.log").string(), kRotationSize,
                                              kMaxFiles);
        // This pattern copies the fwrite line: time with milliseconds, the short level letter, the
        // thread id left-aligned in 13 columns, and file:line right-aligned in 30 columns.
        g_spdlog->set_pattern("%H:%M:%S.%e %L %-13t [%30@] %v");
        // Every level is at or above trace, so trace flushes after each record; off never flushes.
        g_spdlog->flush_on(flushed ? spdlog::level::trace : spdlog::level::off);
    }
    // The location is built once per thread; its function name is empty, and the pattern does not
    // print it.
    const spdlog::source_loc location{BaseNameView(__FILE__).data(), __LINE__, ""};
    int i = 0;
    for (auto _ : state)
        g_spdlog->log(location, spdlog::level::info, "Sent message {} to participant {}", ++i, kParticipant);
    if (state.thread_index() == 0) {
        spdlog::drop("bench");
        // drop removes the registry's reference, and reset releases this one.
        g_spdlog.reset();
    }
    finish(state);
}

// ---- Disabled debug line ------------------------------------------------------------------------

std::atomic<bool> g_flag{false};

void BM_FlagRead(benchmark::State& state)
{
    for (auto _ : state) {
        // The flag is never set, so this measures a relaxed atomic load and a branch that is never
        // taken: the floor for a disabled check.
        if (g_flag.load(std::memory_order_relaxed))
            benchmark::DoNotOptimize(kParticipant.size());
    }
    finish(state);
}

void BM_DisabledDebugLine(benchmark::State& state)
{
    // This benchmark is registered without Threads, so it runs on one thread, and Init and
    // Shutdown need no thread_index check.
    GetLogger()->Init(freshDir("debug").string(), "bench", false, "bench", 0, false, kRotationSize, kMaxFiles,
                      kMaxTotalSize, TimeOnly, Timestamped, false);
    int i = 0;
    for (auto _ : state)
        KT_LOG_DEBUG("Participant {} typed {} characters", kParticipant + " (copied)", ++i);
    GetLogger()->Shutdown();
    // i changes only inside the macro's arguments; this marks it as used.
    benchmark::DoNotOptimize(i);
    finish(state);
}

// ---- Summary ------------------------------------------------------------------------------------

// Keeps the rate of every run (the median of repeated runs) for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    // Plain runs and the median share a run_name, so a later entry with the same name replaces an
    // earlier one; mean and stddev rows are skipped.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end() && (run.aggregate_name.empty() || run.aggregate_name == "median"))
                rates[run.run_name.str()] = items->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Keyed by run name, e.g. "LogMessage/flushed/real_time/threads:8" or "FlagRead".
    std::map<std::string, double> rates;
};

void printSummary(const std::map<std::string, double>& rates)
{
    std::printf("\n%-30s %14s %10s %10s\n", "LogMessage", "records/s", "/ fwrite", "/ spdlog");
    for (const char* flush : {"unflushed", "flushed"}) {
        for (const char* threads : {"threads:1", "threads:8"}) {
            const auto rate = [&](const char* name) {
                // This rebuilds the name the library gives a registered run: name/flush, then
                // real_time from UseRealTime, then threads:N.
                const auto found = rates.find(fmt::format("{}/{}/real_time/{}", name, flush, threads));
                return found != rates.end() ? found->second : 0.0;
            };
            const double ours = rate("LogMessage");
            // A row is skipped when LogMessage has no result, for example when --benchmark_filter
            // left it out.
            if (ours == 0.0)
                continue;
            // A ratio above 1 means LogMessage writes more records per second than the other
            // method.
            std::printf("%-30s %14.0f %10.2f %10.2f\n", fmt::format("{} {}", flush, threads).c_str(), ours,
                        ours / rate("Fwrite"), ours / rate("Spdlog"));
        }
    }
    const auto flag = rates.find("FlagRead");
    const auto debug = rates.find("DisabledDebugLine");
    // Nanoseconds per call is 1e9 divided by the rate; for example 5e8 items/s prints 2.00 ns.
    if (flag != rates.end() && debug != rates.end())
        std::printf("\nDisabled debug line: %.2f ns (a flag read: %.2f ns)\n", 1e9 / debug->second,
                    1e9 / flag->second);
}

void registerRateBenchmark(const char* name, void (*function)(benchmark::State&, bool))
{
    for (const bool flushed : {false, true}) {
        // Two names per function, and with Threads(1) and Threads(8) that makes four runs each,
        // all timed by wall clock.
        benchmark::RegisterBenchmark(fmt::format("{}/{}", name, flushed ? "flushed" : "unflushed").c_str(), function,
                                     flushed)
            ->Threads(1)
            ->Threads(8)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kt-logging-bench.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which works because std::string::data() is writable;
    // if the directory cannot be made, nothing runs and the exit code is 1.
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    g_dir = pattern;

    registerRateBenchmark("LogMessage", &BM_LogMessage);
    registerRateBenchmark("Fwrite", &BM_Fwrite);
    registerRateBenchmark("Spdlog", &BM_Spdlog);
    benchmark::RegisterBenchmark("FlagRead", &BM_FlagRead);
    benchmark::RegisterBenchmark("DisabledDebugLine", &BM_DisabledDebugLine);

    // Called after registration, and it parses the --benchmark_* flags, such as a filter or
    // repetitions.
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The summary is printed after the library's own report, from the rates the reporter kept.
    printSummary(reporter.rates);

    // Removes every directory that freshDir made, along with the log files in them.
    std::filesystem::remove_all(g_dir);
    return 0;
}
