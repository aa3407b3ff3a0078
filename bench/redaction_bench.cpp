// Time of RedactForLog on three texts: a 10 MB JSON document in which no member is masked, a
// log line of 113 bytes, and JSON held in strings four strings deep. Rounds of the three
// are taken in turn and each prints the median time of one call, with a digest of its
// output so that two builds can also be compared by what they write.
#include "support/commonutils.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDocumentSize = 10 * 1000 * 1000;
constexpr int kRounds = 15;
// Calls per round, so that a round of the short texts lasts long enough to be timed.
constexpr double kRoundSeconds = 0.05;

// Records with numbers, words, escapes in strings and characters beyond ASCII; none of
// their keys is one that redaction masks.
std::string Document()
{
    std::mt19937 random(7);
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    std::string text = "[";
    for (unsigned id = 0; text.size() < kDocumentSize; ++id) {
        const char* word = words[random() % 6];
        // One note in eight holds escapes, which are read again for the JSON they may hold.
        const std::string note = id % 8 == 0 ? fmt::format(R"(said \"{}\" at C:\\temp\t\u00e9)", word)
                                             : fmt::format("said {} at noon, ü", word);
        fmt::format_to(std::back_inserter(text),
                       R"({{"id":{},"user":"{}{}","note":"{}","score":{}.{},"tags":["{}","x"],)"
                       R"("flags":{{"ok":true,"none":null}}}},)",
                       id, word, id % 997, note, random() % 1000, random() % 100, word);
    }
    text.back() = ']';
    return text;
}

std::string LogLine()
{
    return R"(POST /login {"user":"ann","password":"s3cret","email":"ann@example.com","remember":false,"ts":"2026-03-06T16:05"})";
}

// A member list held in a string, that string's JSON in another string, four times, each
// level written with JSON's own escapes.
std::string NestedFourDeep()
{
    std::string text = R"({"user":"ann","password":"s3cret","phone":5551234,"note":"a \"b\" c"})";
    for (int level = 0; level < 4; ++level) {
        std::string escaped;
        for (const char c : text) {
            if (c == '"' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        text = R"({"level":)" + std::to_string(level) + R"(,"payload":")" + escaped + R"("})";
    }
    return text;
}

std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

struct Input
{
    Input(const char* name, std::string text) : name(name), text(std::move(text)) {}

    const char* name;
    std::string text;
    int calls = 1;
    std::vector<double> seconds;  // of one call, per round
    std::uint64_t digest = 0;
};

double TimeRound(Input& input)
{
    const auto start = Clock::now();
    for (int call = 0; call < input.calls; ++call)
        input.digest = Fnv1a(Tesmora::Common::RedactForLog(input.text));
    return std::chrono::duration<double>(Clock::now() - start).count() / input.calls;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    std::vector<Input> inputs{{"document", Document()}, {"log line", LogLine()}, {"four strings deep", NestedFourDeep()}};
    for (Input& input : inputs)
        input.calls = std::max(1, static_cast<int>(kRoundSeconds / TimeRound(input)));

    for (int round = 0; round < kRounds; ++round) {
        for (Input& input : inputs)
            input.seconds.push_back(TimeRound(input));
    }

    std::printf("RedactForLog, median of %d rounds taken in turn\n\n", kRounds);
    std::printf("%-18s %10s %8s %14s  %s\n", "text", "bytes", "calls", "us per call", "output digest");
    for (const Input& input : inputs) {
        std::printf("%-18s %10zu %8d %14.2f  %016llx\n", input.name, input.text.size(), input.calls,
                    Median(input.seconds) * 1e6, static_cast<unsigned long long>(input.digest));
    }
    return 0;
}
