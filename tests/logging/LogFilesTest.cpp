// Log files: naming schemes, rotation, collection of old files, banners and re-initialisation.
#include "LogTestSupport.h"

#include <boost/regex.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace logging_test {
namespace {

using namespace testing_support;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

const char* const kFile = "files.cpp";
// Matches a start banner: a date with a month abbreviation, the time with optional fraction, a
// number in parentheses and the version text.
const char* const kStartedBanner =
    "=============== Started at [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9:]{8}(\\.[0-9]+)?\\([0-9]+\\), version 1\\.2\\.3";

// The file counter of a Timestamped name.
unsigned counterOf(const std::string& name)
{
    // Takes the digits between the dot before ".log" and ".log"; for example, a name ending
    // ".12.log" gives 12.
    const std::size_t end = name.rfind(".log");
    const std::size_t start = name.rfind('.', end - 1) + 1;
    return static_cast<unsigned>(std::stoul(name.substr(start, end - start)));
}

bool isTimestampedName(const std::string& name)
{
    // regex_match must cover the whole name, so any extra character fails it.
    return boost::regex_match(name, boost::regex("test" + ROTATED_LOG_FILE_REGEX));
}

// Timestamped file names in the order their counters give.
std::vector<std::string> byCounter(std::vector<std::string> names)
{
    // Sorts numerically, because a sort by name would place counter 10 before counter 2.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return counterOf(a) < counterOf(b); });
    return names;
}

void logNumbered(int from, int to)
{
    for (int i = from; i < to; ++i)
        LogMessage(2, kFile, 1, "record number {}", i);
}

TEST_F(LoggerTest, TimestampedNamingOpensANewFileAtEveryRotation)
{
    InitOptions options;
    options.rotationSize = 300;
    // Three records fit in 300 bytes, so 12 records fill four files with counters 0 to 3, read
    // back in counter order.
    init(options);
    logNumbered(0, 12);
    GetLogger()->Shutdown();

    const std::vector<std::string> files = byCounter(fileNames(logDir.path()));
    ASSERT_THAT(files, SizeIs(4));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(isTimestampedName(files[i])) << files[i];
        EXPECT_EQ(counterOf(files[i]), i);
        const auto size = std::filesystem::file_size(logDir.path() / files[i]);
        EXPECT_LE(size, 300u) << files[i];
        for (const std::string& line : splitLines(readFile(logDir.path() / files[i])))
            lines.push_back(line);
    }
    ASSERT_THAT(lines, SizeIs(12));
    for (int i = 0; i < 12; ++i)
        EXPECT_THAT(lines[i], EndsWith("] record number " + std::to_string(i)));
}

TEST_F(LoggerTest, TimestampedRestartContinuesTheCounterAndCollectsEarlierFiles)
{
    InitOptions options;
    options.rotationSize = 300;
    init(options);
    logNumbered(0, 12);  // counters 0 to 3
    GetLogger()->Shutdown();

    // The restart must continue with counter 4 and not reuse a name. With maxFiles 2, the
    // collector prunes the earlier run's four files.
    options.maxFiles = 2;
    init(options);
    logNumbered(12, 16);  // counter 4, rotated once into 5
    GetLogger()->Shutdown();

    // Files of one second are equally old to the collector: which earlier file stays is open.
    const std::vector<std::string> files = byCounter(fileNames(logDir.path()));
    ASSERT_THAT(files, SizeIs(3)) << "two collected files and the open one";
    EXPECT_LT(counterOf(files[0]), 4u);
    EXPECT_EQ(counterOf(files[1]), 4u);
    EXPECT_EQ(counterOf(files[2]), 5u);
}

struct CollectorCase
{
    const char* name;
    std::int32_t fileNaming;
    std::uint32_t maxFiles;
    std::uint32_t maxTotalSize;
};

void PrintTo(const CollectorCase& c, std::ostream* os)
{
    *os << c.name;
}

// The numbers of the "record number N" lines in a directory's files, sorted.
std::vector<int> recordNumbers(const std::filesystem::path& dir)
{
    // Gathers the numbers from all files in the directory and sorts them, so file order does not
    // matter.
    std::vector<int> numbers;
    const std::string marker = "] record number ";
    for (const std::string& line : splitLines(allFilesText(dir))) {
        const std::size_t found = line.find(marker);
        if (found != std::string::npos)
            numbers.push_back(std::stoi(line.substr(found + marker.size())));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

class Collector : public LoggerTest, public ::testing::WithParamInterface<CollectorCase> {};

TEST_P(Collector, KeepsTheNewestRotatedFilesWithinItsLimits)
{
    InitOptions options;
    options.fileNaming = GetParam().fileNaming;
    options.rotationSize = 300;
    options.maxFiles = GetParam().maxFiles;
    options.maxTotalSize = GetParam().maxTotalSize;
    init(options);
    logNumbered(0, 60);  // about 20 files
    // The active file is taken before Shutdown so it can be left out below; the limits are checked
    // against rotated files only.
    const std::string active = std::filesystem::path(CurrentLogFileName()).filename().string();
    GetLogger()->Shutdown();

    std::vector<std::string> files = fileNames(logDir.path());
    ASSERT_GE(files.size(), 2u);
    files.erase(std::remove(files.begin(), files.end(), active), files.end());
    std::uintmax_t total = 0;
    for (const std::string& file : files)
        total += std::filesystem::file_size(logDir.path() / file);
    EXPECT_LE(files.size(), GetParam().maxFiles);
    EXPECT_LE(total, GetParam().maxTotalSize);
    // The collector must not remove more than needed: for MaxFiles, min(4294967295, 900) = 900, so
    // more than 600 bytes must remain; for MaxTotalSize, min(1000, 300,000) = 1000, so more than
    // 700.
    EXPECT_GE(total + 300, std::min<std::uintmax_t>(GetParam().maxTotalSize, 300ull * GetParam().maxFiles))
        << "the collector removed more than it needed to";
    // The newest files stay: the records left run without a gap up to the last one.
    const std::vector<int> numbers = recordNumbers(logDir.path());
    ASSERT_FALSE(numbers.empty());
    // The surviving numbers must be the last n records; for example, n = 9 must give 51 to 59.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], 60 - static_cast<int>(numbers.size() - i));
    EXPECT_THAT(readFile(logDir.path() / active), EndsWith("] record number 59\n"));
}

INSTANTIATE_TEST_SUITE_P(Limits, Collector,
                         ::testing::Values(CollectorCase{"MaxFiles", Timestamped, 3, 0xFFFFFFFFu},
                                           CollectorCase{"MaxTotalSize", Timestamped, 1000, 1000},
                                           CollectorCase{"RenamedMaxFiles", RenamedOnRotation, 3, 0xFFFFFFFFu},
                                           CollectorCase{"RenamedMaxTotalSize", RenamedOnRotation, 1000, 1000}),
                         [](const ::testing::TestParamInfo<CollectorCase>& info) {
                             return std::string(info.param.name);
                         });

class DefaultRotationSize : public LoggerTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(DefaultRotationSize, RotatesAtTenMillionBytes)
{
    InitOptions options;
    options.rotationSize = GetParam();
    options.autoFlush = false;
    init(options);
    const std::string text(1000, 'x');
    // Logs about 1 MB per batch and checks after each batch whether a second file has appeared,
    // that is, whether a rotation has happened.
    while (fileNames(logDir.path()).size() < 2) {
        for (int i = 0; i < 1000; ++i)
            LogMessage(2, kFile, 1, text);
    }
    GetLogger()->Shutdown();
    const std::vector<std::string> files = byCounter(fileNames(logDir.path()));
    const auto firstSize = std::filesystem::file_size(logDir.path() / files[0]);
    // All records are the same length, so the first file is full when one more record would pass
    // 10,000,000 bytes: size ≤ 10,000,000 < size + record.
    const std::size_t recordSize = splitLines(readFile(logDir.path() / files[0]))[0].size() + 1;
    EXPECT_LE(firstSize, 10'000'000u);
    EXPECT_GT(firstSize + recordSize, 10'000'000u);
}

INSTANTIATE_TEST_SUITE_P(ZeroOrExplicit, DefaultRotationSize, ::testing::Values(0u, 10'000'000u));

// Two runs of a process, one record each, into the same directory.
void logTwoRuns(const std::string& dir, const InitOptions& options)
{
    for (const char* run : {"first run", "second run"}) {
        // Each run inits and shuts down, like a separate process start.
        initLogger(dir, options);
        LogMessage(2, kFile, 1, run);
        GetLogger()->Shutdown();
    }
}

TEST_F(LoggerTest, FixedNameRestartAppendsToTheSameFile)
{
    InitOptions options;
    options.fileNaming = FixedName;
    logTwoRuns(logDir.string(), options);
    EXPECT_THAT(loggedLines(), ElementsAre(EndsWith("] first run"), EndsWith("] second run")));
    EXPECT_THAT(fileNames(logDir.path()), ElementsAre("test.log"));
}

TEST_F(LoggerTest, RenamedOnRotationMovesTheFullFileAndShutdownKeepsTheActiveName)
{
    InitOptions options;
    options.fileNaming = RenamedOnRotation;
    options.rotationSize = 200;
    init(options);
    // Two records fit in 200 bytes. The third makes the full file move to a timestamped name, and
    // the active name test.log holds only record 2.
    logNumbered(0, 3);  // the third record does not fit any more
    GetLogger()->Shutdown();

    const std::vector<std::string> files = fileNames(logDir.path());
    ASSERT_THAT(files, ElementsAre("test.log", MatchesRegex("test_[0-9]{8}_[0-9]{6}\\.log")));
    EXPECT_THAT(splitLines(readFile(logDir.path() / files[1])),
                ElementsAre(EndsWith("] record number 0"), EndsWith("] record number 1")));
    EXPECT_THAT(splitLines(readFile(logDir.path() / "test.log")), ElementsAre(EndsWith("] record number 2")));
}

// The optional _N suffix tells apart files rotated within the same second.
const char* const kRotatedName = "test_[0-9]{8}_[0-9]{6}(_[1-9][0-9]*)?\\.log";

// The files of a RenamedOnRotation directory from the first rotated to the active one.
std::vector<std::string> inRotationOrder(std::vector<std::string> names)
{
    // The key is the 20-character timestamped stem plus the counter after '_', or 0 when ".log"
    // follows. An unsuffixed name therefore sorts before _1, and stoul stops at ".log".
    const auto key = [](const std::string& name) {
        const std::size_t counter = std::string("test_YYYYMMDD_HHMMSS").size();
        return std::pair(name.substr(0, counter), name[counter] == '_' ? std::stoul(name.substr(counter + 1)) : 0);
    };
    // test.log is the active file, so it belongs after every rotated one.
    names.erase(std::remove(names.begin(), names.end(), "test.log"), names.end());
    std::sort(names.begin(), names.end(), [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
    names.push_back("test.log");
    return names;
}

TEST_F(LoggerTest, RenamedOnRotationKeepsEveryFileRotatedWithinOneSecond)
{
    InitOptions options;
    options.fileNaming = RenamedOnRotation;
    options.rotationSize = 300;
    init(options);
    // Ten rotations inside one second must keep ten distinct files, and the records read in
    // rotation order must run 0 to 29 without a gap.
    logNumbered(0, 30);  // ten rotations in a few milliseconds
    GetLogger()->Shutdown();

    const std::vector<std::string> files = inRotationOrder(fileNames(logDir.path()));
    EXPECT_GE(files.size(), 10u);
    std::vector<std::string> lines;
    for (const std::string& file : files) {
        EXPECT_THAT(file, MatchesRegex(file == "test.log" ? std::string("test\\.log") : kRotatedName));
        EXPECT_LE(std::filesystem::file_size(logDir.path() / file), 300u) << file;
        for (const std::string& line : splitLines(readFile(logDir.path() / file)))
            lines.push_back(line);
    }
    ASSERT_THAT(lines, SizeIs(30));
    for (int i = 0; i < 30; ++i)
        EXPECT_THAT(lines[i], EndsWith("] record number " + std::to_string(i)));
}

TEST_F(LoggerTest, RenamedOnRotationRestartCollectsEarlierFilesWithCounters)
{
    // Left by an earlier run that rotated three times in one second, oldest first.
    const std::vector<std::string> earlier = {"test_20240105_090503.log", "test_20240105_090503_1.log",
                                              "test_20240105_090503_2.log"};
    // Modification times of 10, 9 and 8 minutes ago make the list oldest first for the collector.
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        writeFile(logDir.path() / earlier[i], "earlier run\n");
        std::filesystem::last_write_time(logDir.path() / earlier[i], std::filesystem::file_time_type::clock::now() -
                                                                        std::chrono::minutes(10 - i));
    }
    // A file outside the naming scheme must be left alone.
    writeFile(logDir.path() / "notes.txt", "not a log file\n");

    InitOptions options;
    options.fileNaming = RenamedOnRotation;
    options.rotationSize = 200;
    options.maxFiles = 2;
    init(options);
    // One rotation adds a file beside the three earlier ones. With maxFiles 2, only the newest
    // earlier file (_2) and the new one stay.
    logNumbered(0, 3);  // one rotation: the collector now holds four files and keeps two
    GetLogger()->Shutdown();

    const std::vector<std::string> files = fileNames(logDir.path());
    ASSERT_THAT(files, ElementsAre("notes.txt", "test.log", earlier[2], MatchesRegex(kRotatedName)));
    EXPECT_THAT(splitLines(readFile(logDir.path() / files[3])),
                ElementsAre(EndsWith("] record number 0"), EndsWith("] record number 1")));
}

TEST_F(LoggerTest, BannersMarkStartsAndRotations)
{
    InitOptions options;
    options.fileNaming = FixedName;
    options.banners = true;
    logTwoRuns(logDir.string(), options);
    // Nine newlines set a start apart from earlier content; no rotation banner at shutdown.
    const std::vector<std::string> lines = splitLines(readFile(logDir.path() / "test.log"));
    // Banner, record, nine blank lines, banner, record: the blank lines come only at the second
    // start, and shutdown writes no rotation banner.
    ASSERT_THAT(lines, SizeIs(13));
    EXPECT_THAT(lines[0], MatchesRegex(kStartedBanner));
    EXPECT_THAT(lines[1], EndsWith("] first run"));
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.begin() + 11), Each(IsEmpty()));
    EXPECT_THAT(lines[11], MatchesRegex(kStartedBanner));
    EXPECT_THAT(lines[12], EndsWith("] second run"));

    std::filesystem::remove(logDir.path() / "test.log");
    options.fileNaming = Timestamped;
    // Record 1 does not fit after the banner and record 0. The first file therefore ends with a
    // rotation banner, and the second file starts with its own start banner.
    options.rotationSize = 200;  // the banner and one record
    init(options);
    logNumbered(0, 2);
    GetLogger()->Shutdown();
    const std::vector<std::string> files = byCounter(fileNames(logDir.path()));
    ASSERT_THAT(files, SizeIs(2));
    EXPECT_THAT(splitLines(readFile(logDir.path() / files[0])),
                ElementsAre(MatchesRegex(kStartedBanner), EndsWith("] record number 0"),
                            MatchesRegex("=============== Rotated log at [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} "
                                         "[0-9:]{8}(\\.[0-9]+)?\\.")));
    EXPECT_THAT(splitLines(readFile(logDir.path() / files[1])),
                ElementsAre(MatchesRegex(kStartedBanner), EndsWith("] record number 1")));
}

TEST_F(LoggerTest, InitWithoutDirectoryBaseNameOrKnownNamingDoesNothing)
{
    const std::string dir = logDir.string();
    // An empty directory, an empty base name or an unknown naming value must each leave the logger
    // disabled, debug included, with the other arguments held fixed.
    for (const auto& [directory, baseName, naming] :
         {std::tuple{std::string(), std::string("test"), Timestamped}, std::tuple{dir, std::string(), Timestamped},
          std::tuple{dir, std::string("test"), LogFileNaming(3)}}) {
        GetLogger()->Init(directory, baseName, true, "9", 0, true, 0, 10, 1000000, TimeOnly, naming, false);
        EXPECT_FALSE(GetLogger()->enabled);
        EXPECT_FALSE(GetLogger()->debugEnabled);
    }
    CapturedStream err(std::cerr);
    LogMessage(2, kFile, 1, "to standard error");
    EXPECT_EQ(err.str(), "Agent logger not initialized! Console only: to standard error\n");
    EXPECT_THAT(fileNames(logDir.path()), IsEmpty());

    init();
    // A rejected Init on a running logger changes nothing: the record still reaches the first
    // file.
    GetLogger()->Init(dir, "", true, "9", 0, true, 0, 10, 1000000, TimeOnly, Timestamped, false);
    LogMessage(2, kFile, 1, "the running logger is left as it was");
    EXPECT_THAT(loggedLines(), ElementsAre(EndsWith("] the running logger is left as it was")));
}

TEST_F(LoggerTest, SecondInitShutsDownWaitsAndStartsAfresh)
{
    init();
    // The comma operator logs first, so the thread has a label before ThreadLabel reads it.
    const std::string label = (LogMessage(2, kFile, 1, "first"), std::string(ThreadLabel()));
    GetLogger()->AddExcludedAttribute("excluded");
    AgentLogger::AddThreadAttribute("excluded");
    // The excluded attribute on this thread drops this record, so the first directory shows only
    // "first".
    LogMessage(2, kFile, 1, "dropped by the exclusion filter");
    CapturedStream out(std::cout);
    AddConsoleLog(0);

    TempDir secondDir;
    const auto start = std::chrono::steady_clock::now();
    initLogger(secondDir.string());
    // A second Init on a running logger shuts it down and waits, taking at least 1.1 seconds here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));

    LogMessage(2, kFile, 1, "second");
    EXPECT_EQ(out.str(), "") << "the console sink went with the shutdown";
    // The excluded-attribute list and the thread label survive the restart, and the record
    // "second" is written although this thread still has the excluded attribute.
    EXPECT_THAT(GetLogger()->excludedAttributes, ElementsAre("excluded"));
    EXPECT_EQ(ThreadLabel(), label);
    GetLogger()->Shutdown();
    EXPECT_THAT(splitLines(allFilesText(logDir.path())), ElementsAre(EndsWith("] first")));
    // Init's severity filter replaced the exclusion filter.
    EXPECT_THAT(splitLines(allFilesText(secondDir.path())), ElementsAre(EndsWith("] second")));
}

TEST_F(LoggerTest, InitWhilePausedKeepsTheEarlierSinkWriting)
{
    init();
    GetLogger()->Pause();
    TempDir secondDir;
    const auto start = std::chrono::steady_clock::now();
    initLogger(secondDir.string());
    // While paused, Init returns in under a second, and the earlier sink keeps writing, so one
    // record lands in both directories.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    LogMessage(2, kFile, 1, "both files");
    GetLogger()->Shutdown();
    EXPECT_THAT(splitLines(allFilesText(logDir.path())), ElementsAre(EndsWith("] both files")));
    EXPECT_THAT(splitLines(allFilesText(secondDir.path())), ElementsAre(EndsWith("] both files")));
}

}  // namespace
}  // namespace logging_test
