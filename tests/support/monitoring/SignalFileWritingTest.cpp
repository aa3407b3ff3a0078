// Signal files show under their names only whole: in a folder that is full, has less room
// than a signal needs or is read-only, on a disk whose sync fails, and on a file system that
// cannot rename without replacing. Nothing else is left in the folder, neither a torn signal
// nor a temporary file.
#include "support/monitoring/distresssignal.h"

#include "ScratchPrototype.h"

#include "agentlib/agentutils.h"

#include "ProcessRunner.h"
#include "SmallTmpfs.h"
#include "TestFiles.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

namespace fs = boost::filesystem;
using Tesmora::AgentLib::ReadFileToString;
using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing_support::SmallTmpfs;

constexpr long kTimeMs = 1772813132000;
constexpr char kSignalName[] = "_ws_agent_signal1772813132000-AGENT_MINIDUMP.json";
constexpr char kFiller[] = "filler";
constexpr std::uintmax_t kDiskSize = 64 * 1024;
constexpr std::uintmax_t kPage = 4096;

enum class Room { Full, OnePage, TwoPages, ReadOnly };
enum class Kind { Message, File };
enum class Outcome { Sent, WriteError, NotSent };

std::ostream& operator<<(std::ostream& os, Outcome outcome)
{
    const char* const names[] = {"sent", "write error", "not sent"};
    return os << names[static_cast<int>(outcome)];
}

struct DiskCase
{
    const char* name;
    Room room;
    Kind kind;
    std::size_t size;  // of the message or of the payload file
    Outcome outcome;
};

void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

// The prototype writes into a small tmpfs; payload files lie elsewhere.
class SmallSignalFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("PRAVELLO_IN_AGENT_SANDBOX"), nullptr)
            << "run under tests/harness/run-test.sh --agent-sandbox";
        prototype = std::make_unique<distress_test::ScratchPrototype>(
            [this](const std::string&, const DistressSignal& signal, unsigned long, std::function<void()>) {
                handedOver.push_back(signal.m_path.filename().string());
                return true;
            });
        folder = prototype->folder;
    }

    void TearDown() override
    {
        disk.reset();
        prototype.reset();
    }

    void mount(Room room)
    {
        const SmallTmpfs::Access access = room == Room::ReadOnly ? SmallTmpfs::ReadOnly : SmallTmpfs::Writable;
        disk = std::make_unique<SmallTmpfs>(folder.string(), kDiskSize, access);
        if (room != Room::ReadOnly) {
            const std::uintmax_t pages = room == Room::Full ? 0 : room == Room::OnePage ? 1 : 2;
            ASSERT_TRUE(disk->fillLeaving(pages * kPage, kFiller)) << disk->freeBytes();
        }
    }

    fs::path payload(std::size_t size)
    {
        const fs::path file = fs::path(payloads.string()) / "payload.bin";
        testing_support::writeFile(file.string(), std::string(size, 'p'));
        return file;
    }

    Outcome raise(Kind kind, std::size_t size)
    {
        try {
            const std::string code = "AGENT_MINIDUMP";
            const bool sent = kind == Kind::Message
                                  ? DistressSignal::SendMessageSignal(code, std::string(size, 'm'), 1, [] {})
                                  : DistressSignal::CreateFromFile(kTimeMs, code, payload(size), {});
            return sent ? Outcome::Sent : Outcome::NotSent;
        } catch (const boost::property_tree::json_parser_error& error) {
            EXPECT_EQ(error.message(), "write error");
            return Outcome::WriteError;
        }
    }

    std::vector<std::string> files() const { return testing_support::fileNames(folder.string()); }

    std::unique_ptr<distress_test::ScratchPrototype> prototype;
    std::unique_ptr<SmallTmpfs> disk;
    const testing_support::TempDir payloads;
    fs::path folder;
    std::vector<std::string> handedOver;
};

class SmallSignalFolderCases : public SmallSignalFolder, public ::testing::WithParamInterface<DiskCase>
{
};

TEST_P(SmallSignalFolderCases, ShowsASignalWholeOrNotAtAll)
{
    const DiskCase& c = GetParam();
    mount(c.room);
    EXPECT_EQ(raise(c.kind, c.size), c.outcome);

    std::vector<std::string> expected;
    if (c.room != Room::ReadOnly)
        expected.push_back(kFiller);
    if (c.outcome == Outcome::Sent) {
        ASSERT_EQ(handedOver.size(), 1u);
        expected.push_back(handedOver[0]);
        boost::property_tree::ptree document;
        std::istringstream json(ReadFileToString(folder / handedOver[0]));
        boost::property_tree::read_json(json, document);
        EXPECT_EQ(document.get<std::string>(c.kind == Kind::Message ? "message" : "data").size(),
                  c.kind == Kind::Message ? c.size : (c.size + 2) / 3 * 4);
    } else {
        EXPECT_TRUE(handedOver.empty());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
}

const DiskCase kDiskCases[] = {
    {"MessageIntoAFullFolder", Room::Full, Kind::Message, 100, Outcome::WriteError},
    {"FileIntoAFullFolder", Room::Full, Kind::File, 100, Outcome::WriteError},
    {"MessageLargerThanThePageLeft", Room::OnePage, Kind::Message, 10000, Outcome::WriteError},
    {"PayloadLargerThanThePageLeft", Room::OnePage, Kind::File, 64 * 1024, Outcome::NotSent},
    {"MessageIntoAReadOnlyFolder", Room::ReadOnly, Kind::Message, 100, Outcome::WriteError},
    {"FileIntoAReadOnlyFolder", Room::ReadOnly, Kind::File, 100, Outcome::WriteError},
    {"MessageThatFitsThePageLeft", Room::OnePage, Kind::Message, 1000, Outcome::Sent},
    // The placeholder version stays until its expansion is complete.
    {"PayloadThatFitsBesideItsPlaceholderVersion", Room::TwoPages, Kind::File, 1000, Outcome::Sent},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmallSignalFolderCases, ::testing::ValuesIn(kDiskCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

// A placeholder version rewritten on a full disk stays as it was.
TEST_F(SmallSignalFolder, PayloadThatDoesNotFitLeavesThePlaceholderVersionWhole)
{
    mount(Room::OnePage);
    DistressSignal signal(DistressSignal::Prototype(), kTimeMs, "AGENT_MINIDUMP", "data", FILE_PLACEHOLDER, 0, {});
    const std::string placeholderVersion = ReadFileToString(signal.m_path);
    ASSERT_NE(placeholderVersion.find("    \"data\": \"@@@\"\n}\n"), std::string::npos) << placeholderVersion;

    signal.ExpandPlaceholder(FILE_PLACEHOLDER, payload(64 * 1024));
    EXPECT_EQ(ReadFileToString(signal.m_path), placeholderVersion);
    EXPECT_THAT(files(), ElementsAre(kSignalName, kFiller));
}

// Where renames cannot be told not to replace, by the file system or for want of the call, a
// second signal of the same millisecond still takes the next one.
class SignalFileWithoutNoReplaceRenames : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SignalFileWithoutNoReplaceRenames, SecondSignalOfTheMillisecondTakesTheNext)
{
    const testing_support::TempDir folder;
    const testing_support::TempDir payloads;
    const fs::path payload = fs::path(payloads.string()) / "payload.bin";
    std::vector<std::string> printed;
    for (const char* content : {"first", "second"}) {
        testing_support::writeFile(payload.string(), content);
        const testing_support::ProcessResult result = testing_support::runProcess(
            {"/usr/bin/env", std::string("LD_PRELOAD=") + PRAVELLO_NO_RENAME_NOREPLACE,
             std::string("NO_RENAME_NOREPLACE=") + GetParam(), testing_support::preloadTolerantAsanOptions(), PRAVELLO_DISTRESS_PROBE, "file", folder.string(),
             std::to_string(kTimeMs), "AGENT_MINIDUMP", payload.string()});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        printed.push_back(result.standardOutput);
    }
    const std::string next = "_ws_agent_signal1772813132001-AGENT_MINIDUMP.json";
    const fs::path first = fs::path(folder.string()) / kSignalName;
    const fs::path second = fs::path(folder.string()) / next;
    EXPECT_THAT(printed, ElementsAre(first.string() + "\n", second.string() + "\n"));
    EXPECT_THAT(testing_support::fileNames(folder.path()), ElementsAre(kSignalName, next));
    EXPECT_NE(ReadFileToString(first).find("\"data\": \"Zmlyc3Q=\""), std::string::npos);
    EXPECT_NE(ReadFileToString(second).find("\"data\": \"c2Vjb25k\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Reasons, SignalFileWithoutNoReplaceRenames, ::testing::Values("EINVAL", "ENOSYS"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

// Raises signals in the probe, with a shim preloaded, into a folder of their own.
class ProbeSignals
{
protected:
    // Raises a signal of `kind`, for a file signal one of `payload`, in the probe started
    // with the shims of `preload` (blank-separated) and `environment` set.
    Outcome raise(Kind kind, const std::string& preload, const std::vector<std::string>& environment,
                  const std::string& payload = "payload")
    {
        std::vector<std::string> command{"/usr/bin/env", "LD_PRELOAD=" + preload,
                                         testing_support::preloadTolerantAsanOptions()};
        command.insert(command.end(), environment.begin(), environment.end());
        command.push_back(PRAVELLO_DISTRESS_PROBE);
        if (kind == Kind::Message) {
            command.insert(command.end(), {"signal", folderPath, "AGENT_MINIDUMP"});
        } else {
            const fs::path file = fs::path(scratch.string()) / "payload.bin";
            testing_support::writeFile(file.string(), payload);
            command.insert(command.end(), {"file", folderPath, std::to_string(kTimeMs), "AGENT_MINIDUMP", file.string()});
        }
        const testing_support::ProcessResult result = testing_support::runProcess(command);
        if (result.exitCode == 3 && result.standardOutput == "write error\n")
            return Outcome::WriteError;
        EXPECT_THAT(result.exitCode, ::testing::AnyOf(0, 1)) << result.standardOutput << result.standardError;
        return result.exitCode == 0 ? Outcome::Sent : Outcome::NotSent;
    }

    std::vector<std::string> files() const { return testing_support::fileNames(folder.path()); }

    const testing_support::TempDir folder;
    const std::string folderPath = fs::canonical(folder.string()).string();
    const testing_support::TempDir scratch;  // the payload and what shims record
};

// A disk may report a write error only when the file is synced: the signal then fails as on
// any other write error, and neither it nor its temporary file stays. What is synced is the
// temporary file in the signal folder, whole: a sync of anything else, or before the last
// byte is written, would not keep the signal through a power failure.
struct SyncCase
{
    const char* name;
    Kind kind;
    int syncsPassing;  // before the first that fails
    Outcome outcome;
};

void PrintTo(const SyncCase& c, std::ostream* os)
{
    *os << c.name;
}

// A descriptor as the sync shim saw it when it was synced.
struct Synced
{
    std::string kind;
    long long size;
    fs::path path;
};

std::vector<Synced> readSynced(const fs::path& records)
{
    std::vector<Synced> synced;
    for (const std::string& line : testing_support::splitLines(testing_support::readFile(records.string()))) {
        std::istringstream fields(line);
        Synced record;
        fields >> record.kind >> record.size;
        fields.get();  // the blank before the path, which may hold blanks itself
        std::string path;
        std::getline(fields, path);
        record.path = path;
        synced.push_back(record);
    }
    return synced;
}

// The documents the probe's signals are synced with, in the order of their syncs; their
// time stands for any, all times being written at the same length.
std::vector<std::string> syncedDocuments(Kind kind)
{
    if (kind == Kind::Message)
        return {"{\n    \"signalTime\": \"2026-03-06T16:05:32Z\",\n    \"code\": \"AGENT_MINIDUMP\",\n"
                "    \"count\": \"1\",\n    \"message\": \"probe\"\n}\n"};
    const std::string head = "{\n    \"signalTime\": \"2026-03-06T16:05:32Z\",\n    \"code\": \"AGENT_MINIDUMP\",\n"
                             "    \"count\": \"0\",\n    \"data\": \"";
    return {head + "@@@\"\n}\n", head + "cGF5bG9hZA==\"\n}\n"};  // the Base64 of "payload"
}

class SignalFileSync : public ProbeSignals, public ::testing::TestWithParam<SyncCase>
{
protected:
    // Raises the signal in the probe, with the sync failing after c.syncsPassing syncs.
    Outcome raise(const SyncCase& c)
    {
        return ProbeSignals::raise(c.kind, PRAVELLO_FAIL_FSYNC,
                                   {"FAIL_FSYNC_AFTER=" + std::to_string(c.syncsPassing), "FSYNC_RECORDS=" + records.string()});
    }

    const fs::path records = fs::path(scratch.string()) / "syncs";
};

TEST_P(SignalFileSync, AFailedSyncLeavesNothing)
{
    const SyncCase& c = GetParam();
    EXPECT_EQ(raise(c), c.outcome);
    if (c.outcome == Outcome::Sent)
        EXPECT_THAT(files(), ElementsAre(kSignalName));
    else
        EXPECT_THAT(files(), IsEmpty());
}

TEST_P(SignalFileSync, SyncsTheWholeTemporaryFileInTheFolder)
{
    const SyncCase& c = GetParam();
    raise(c);
    std::vector<std::string> documents = syncedDocuments(c.kind);
    // The syncs stop at the first that fails.
    documents.resize(std::min<std::size_t>(documents.size(), c.syncsPassing + 1));

    const std::vector<Synced> synced = readSynced(records);
    ASSERT_EQ(synced.size(), documents.size());
    for (std::size_t i = 0; i < synced.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sync " << i + 1 << " of " << synced[i].path);
        EXPECT_EQ(synced[i].kind, "regular");
        EXPECT_EQ(synced[i].path.parent_path(), folderPath);
        EXPECT_THAT(synced[i].path.filename().string(), MatchesRegex(R"(\.staged-[0-9]+-[0-9]+\.tmp)"));
        EXPECT_EQ(synced[i].size, static_cast<long long>(documents[i].size()));
    }
}

// A file signal is synced twice: with its placeholder, then with its payload.
const SyncCase kSyncCases[] = {
    {"MessageWhoseSyncFails", Kind::Message, 0, Outcome::WriteError},
    {"FileWhoseSyncFails", Kind::File, 0, Outcome::WriteError},
    {"FileWhosePayloadFailsToSync", Kind::File, 1, Outcome::NotSent},
    {"FileWhoseSyncsSucceed", Kind::File, 2, Outcome::Sent},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignalFileSync, ::testing::ValuesIn(kSyncCases),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// A disk may also fail at a write or at placing the signal under its name for a moment, or
// report a write error only when the file is closed or renamed into place: the signal then
// fails, and nothing stays. A placement that fails is no taken name: the signal does not take
// the next millisecond instead. A write that a signal interrupts is written again.
struct DiskFaultCase
{
    const char* name;
    const char* fault;
    int at;  // for the faults of writes, placements and links: the call that fails
    Kind kind;
    Outcome outcome;
};

void PrintTo(const DiskFaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalFileDiskFaults : public ProbeSignals, public ::testing::TestWithParam<DiskFaultCase>
{
};

TEST_P(SignalFileDiskFaults, ShowsASignalWholeOrNotAtAll)
{
    const DiskFaultCase& c = GetParam();
    const std::string payload(3 * 6667, 'p');  // "ppp" is "cHBw" in Base64
    // Placements link only where renames cannot be told not to replace.
    const std::string preload = std::string(c.fault) == "link"
                                    ? std::string(PRAVELLO_NO_RENAME_NOREPLACE) + " " + PRAVELLO_DISK_FAULTS
                                    : PRAVELLO_DISK_FAULTS;
    EXPECT_EQ(raise(c.kind, preload,
                    {std::string("DISK_FAULT=") + c.fault, "DISK_FAULT_AT=" + std::to_string(c.at),
                     "DISK_FAULT_FOLDER=" + folderPath},
                    payload),
              c.outcome);
    if (c.outcome != Outcome::Sent) {
        EXPECT_THAT(files(), IsEmpty());
        return;
    }
    ASSERT_THAT(files(), ElementsAre(kSignalName));
    boost::property_tree::ptree document;
    std::istringstream json(ReadFileToString(fs::path(folderPath) / kSignalName));
    boost::property_tree::read_json(json, document);
    std::string base64;
    for (std::size_t i = 0; i < payload.size() / 3; ++i)
        base64 += "cHBw";
    EXPECT_EQ(document.get<std::string>("data"), base64);
}

// A file signal is written in one write with its placeholder, then, with a payload of
// 20,001 bytes, in four: three full buffers and the rest. Its placeholder version is placed
// without replacing, its payload version by a rename that replaces.
const DiskFaultCase kDiskFaultCases[] = {
    {"MessageWhoseCloseFails", "close", 0, Kind::Message, Outcome::WriteError},
    {"FileWhoseCloseFails", "close", 0, Kind::File, Outcome::WriteError},
    {"FileWhosePayloadCannotBeRenamedIntoPlace", "rename", 0, Kind::File, Outcome::NotSent},
    {"MessageWhosePlacementFails", "rename-noreplace", 1, Kind::Message, Outcome::WriteError},
    {"FileWhosePlacementFails", "rename-noreplace", 1, Kind::File, Outcome::WriteError},
    {"MessageWhoseLinkIntoPlaceFails", "link", 1, Kind::Message, Outcome::WriteError},
    {"FileWhoseLinkIntoPlaceFails", "link", 1, Kind::File, Outcome::WriteError},
    {"FileWhosePayloadFailsAtItsSecondWrite", "write-error", 3, Kind::File, Outcome::NotSent},
    {"FileWhosePayloadIsInterruptedAtItsSecondWrite", "write-interrupt", 3, Kind::File, Outcome::Sent},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignalFileDiskFaults, ::testing::ValuesIn(kDiskFaultCases),
                         [](const ::testing::TestParamInfo<DiskFaultCase>& info) { return info.param.name; });

}  // namespace
