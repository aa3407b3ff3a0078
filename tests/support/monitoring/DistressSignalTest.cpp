// Distress signal files written from a configured prototype and read back byte for
// byte, their names, and the ordering and pairing of the files of a folder.
#include "support/monitoring/distresssignal.h"

#include "ScratchPrototype.h"

#include "agentlib/agentutils.h"
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using Tesmora::AgentLib::ReadFileToString;
using namespace Tesmora::Common;

// Fixed milliseconds, so file names can be predicted. A collision moves the name to the next
// millisecond.
constexpr long kTimeMs = 1772813132000;
// The payload includes a NUL, 0xff bytes, quotes and a newline. Dropping only the array's
// terminator keeps all 17 bytes, including the embedded NUL.
constexpr char kPayloadBytes[] = "\xff\xff\xff\x00 payload \"q\"\n";
const std::string kPayload(kPayloadBytes, sizeof kPayloadBytes - 1);
// The expected "data" text for kPayload, compared exactly by the tests.
const char* const kPayloadBase64 = "////ACBwYXlsb2FkICJxIgo=";

struct Handover
{
    std::string code;
    fs::path path;
    unsigned long count;
};

// A prototype configured as a host does it, writing into a scratch folder and
// recording every hand-over.
class DistressSignals : public logging_test::LoggerTest
{
protected:
    // The hook records each hand-over, runs the callback, and returns hookResult, so a test can
    // make it refuse.
    void SetUp() override
    {
        prototype = std::make_unique<distress_test::ScratchPrototype>(
            [this](const std::string& code, const DistressSignal& signal, unsigned long count,
                   std::function<void()> callback) {
                handovers.push_back({code, signal.m_path, count});
                callback();
                return hookResult;
            });
        folder = prototype->folder;
    }

    void TearDown() override
    {
        prototype.reset();
        LoggerTest::TearDown();
    }

    // Agent and organisation details go into the prototype that every signal copies. They come out
    // in this order, before signalTime.
    void identity()
    {
        DistressSignal::Prototype()
            .AddAgentInfo("12.0.6844", "3.1", "V5;4c4c4544-0042;aa:bb", "42")
            .AddOrganizationInfo("division-1", "client-2", "7");
    }

    // Sorted, so comparisons do not depend on the directory's order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string content(const std::string& name) const { return ReadFileToString(folder / name); }

    // Binary mode keeps every byte. The file lands in the signal folder, so files() lists
    // "payload.bin" too.
    fs::path writePayload(const std::string& bytes)
    {
        const fs::path path = folder / "payload.bin";
        std::ofstream(path.string(), std::ios::binary) << bytes;
        return path;
    }

    std::unique_ptr<distress_test::ScratchPrototype> prototype;
    fs::path folder;
    std::vector<Handover> handovers;
    bool hookResult = true;
};

std::string SignalTimeOf(const std::string& json)
{
    std::smatch match;
    // If no signalTime is found, the EXPECT fails and an empty string is returned.
    EXPECT_TRUE(std::regex_search(json, match, std::regex("\"signalTime\": \"([^\"]*)\"")));
    return match[1];
}

TEST_F(DistressSignals, MessageSignalIsPrettyJsonOfStringsAfterTheIdentity)
{
    identity();
    // Times taken around the call bracket both the milliseconds in the file name and the
    // seconds-precision UTC signalTime. Strings in the same fixed format compare in time order.
    const std::string before = NowIsoUtc(0);
    const long beforeMs = GetLocalTimeMs();
    int called = 0;
    EXPECT_TRUE(DistressSignal::SendMessageSignal("AGENT_LOGS_UPLOAD", "upload failed: 503", 3, [&] { ++called; }));
    const long afterMs = GetLocalTimeMs();
    const std::string after = NowIsoUtc(0);

    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].code, "AGENT_LOGS_UPLOAD");
    EXPECT_EQ(handovers[0].count, 3u);
    EXPECT_EQ(called, 1);
    ASSERT_EQ(files().size(), 1u);
    const std::string name = files()[0];
    EXPECT_EQ(handovers[0].path, folder / name);

    std::smatch match;
    // The name is the prefix, the milliseconds, "-", the code and ".json".
    ASSERT_TRUE(std::regex_match(name, match, std::regex("_ws_agent_signal([0-9]+)-AGENT_LOGS_UPLOAD\\.json")));
    const long timeMs = std::stol(match[1]);
    EXPECT_GE(timeMs, beforeMs);
    EXPECT_LE(timeMs, afterMs);

    const std::string json = content(name);
    const std::string signalTime = SignalTimeOf(json);
    EXPECT_TRUE(std::regex_match(signalTime, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
    EXPECT_GE(signalTime, before);
    EXPECT_LE(signalTime, after);
    // Every value is written as a string, including nodeId "42" and count "3", with four-space
    // indentation and a final newline.
    EXPECT_EQ(json,
              "{\n"
              "    \"agentVersion\": \"12.0.6844\",\n"
              "    \"patcherVersion\": \"3.1\",\n"
              "    \"machineId\": \"V5;4c4c4544-0042;aa:bb\",\n"
              "    \"nodeId\": \"42\",\n"
              "    \"divisionUid\": \"division-1\",\n"
              "    \"clientUid\": \"client-2\",\n"
              "    \"locationId\": \"7\",\n"
              "    \"signalTime\": \"" + signalTime + "\",\n"
              "    \"code\": \"AGENT_LOGS_UPLOAD\",\n"
              "    \"count\": \"3\",\n"
              "    \"message\": \"upload failed: 503\"\n"
              "}\n");
}

TEST_F(DistressSignals, HookDecidesTheResult)
{
    // The hook's false becomes the result, yet the file already written stays.
    hookResult = false;
    EXPECT_FALSE(DistressSignal::SendMessageSignal("AGENT_MINIDUMP", "m", 1, [] {}));
    EXPECT_EQ(files().size(), 1u) << "the file stays";

    // With no hook, or with one that throws, the result is false, and the exception does not reach
    // the caller.
    DistressSignal::Prototype().at_save_ = nullptr;
    EXPECT_FALSE(DistressSignal::SendMessageSignal("AGENT_MINIDUMP", "m", 1, [] {}));
    DistressSignal::Prototype().at_save_ = [](const std::string&, const DistressSignal&, unsigned long,
                                              std::function<void()>) -> bool { throw std::runtime_error("busy"); };
    EXPECT_FALSE(DistressSignal::SendMessageSignal("AGENT_MINIDUMP", "m", 1, [] {}));

    // The hook of a fresh prototype drops the callback.
    DistressSignal::Prototype().at_save_ = DistressSignal().at_save_;
    bool called = false;
    EXPECT_FALSE(DistressSignal::SendMessageSignal("AGENT_MINIDUMP", "m", 1, [&] { called = true; }));
    EXPECT_FALSE(called);
}

class DistressSignalDebugLines : public DistressSignals
{
protected:
    void SetUp() override
    {
        DistressSignals::SetUp();
        logging_test::InitOptions options;
        options.debugEnabled = true;
        init(options);
    }
};

TEST_F(DistressSignalDebugLines, TraceTheSignalAndNameItsFile)
{
    ASSERT_TRUE(DistressSignal::SendMessageSignal("AGENT_LOGS_UPLOAD", "upload failed", 3, [] {}));
    ASSERT_EQ(handovers.size(), 1u);
    std::vector<std::string> messages;
    for (const std::string& line : loggedLines()) {
        // Keeps only the text after the first "] "; lines without it are skipped.
        const std::size_t text = line.find("] ");
        if (text != std::string::npos)
            messages.push_back(line.substr(text + 2));
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Distress Signal[3]:(AGENT_LOGS_UPLOAD) upload failed",
                                                  "-->DistressSignal",
                                                  "signal file \"" + handovers[0].path.string() + "\"",
                                                  "<--DistressSignal",
                                                  "-->SaveAndNotify",
                                                  "<--SaveAndNotify"}));
}

struct MessageCase
{
    const char* name;
    std::string message;
    std::string written;  // between the quotes of "message"
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageText : public DistressSignals, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageText, IsEscapedAsUtf8)
{
    ASSERT_TRUE(DistressSignal::SendMessageSignal("CODE", GetParam().message, 1, [] {}));
    ASSERT_EQ(handovers.size(), 1u);
    const std::string json = ReadFileToString(handovers[0].path);
    // "message" is the last member, so the file must end with it.
    const std::string member = "    \"message\": \"" + GetParam().written + "\"\n}\n";
    ASSERT_GE(json.size(), member.size());
    EXPECT_EQ(json.substr(json.size() - member.size()), member);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageText,
    ::testing::Values(
        MessageCase{"Escapes", "line\nnext\t\"q\" back\\slash/", "line\\nnext\\t\\\"q\\\" back\\\\slash\\/"},
        MessageCase{"Controls", "\x01\x1f\x7f\b\f\r", "\\u0001\\u001F\x7f\\b\\f\\r"},
        MessageCase{"Utf8", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        MessageCase{"InvalidBytesVanish", "a\xff" "b\xc0\xaf" "c\xed\xa0\x80" "d\xe2\x82", "abcd"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CodeCase
{
    const char* name;
    std::string code;
    std::string fileName;
    std::string written;  // the "code" value as written
};

void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalCode : public DistressSignals, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(SignalCode, NamesTheFileSanitised)
{
    // CreateFromFile with a fixed time, so the expected name can be written out.
    const CodeCase& c = GetParam();
    ASSERT_TRUE(DistressSignal::CreateFromFile(kTimeMs, c.code, writePayload(""), {}));
    EXPECT_TRUE(fs::exists(folder / c.fileName)) << c.fileName;
    EXPECT_NE(content(c.fileName).find("    \"code\": \"" + c.written + "\",\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SignalCode,
    ::testing::Values(
        CodeCase{"Minidump", "AGENT_MINIDUMP", "_ws_agent_signal1772813132000-AGENT_MINIDUMP.json", "AGENT_MINIDUMP"},
        CodeCase{"Empty", "", "_ws_agent_signal1772813132000-.json", ""},
        CodeCase{"ForbiddenCharacters", "a*b/c:d<e>f?g\\h|i", "_ws_agent_signal1772813132000-a_b_c_d_e_f_g_h_i.json",
                 "a*b\\/c:d<e>f?g\\\\h|i"},
        CodeCase{"QuoteStays", "say \"hi\"", "_ws_agent_signal1772813132000-say \"hi\".json", "say \\\"hi\\\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistressSignals, FileSignalCarriesTheBase64OfEveryByte)
{
    identity();
    const fs::path payload = writePayload(kPayload);
    EXPECT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", payload, {}));

    const std::string name = "_ws_agent_signal1772813132000-AGENT_MINIDUMP.json";
    ASSERT_EQ(files(), (std::vector<std::string>{name, "payload.bin"}));
    ASSERT_EQ(handovers.size(), 1u);
    // File signals are handed over with count 0, and "data" follows as the last member.
    EXPECT_EQ(handovers[0].count, 0u);
    const std::string json = content(name);
    const std::string expectedEnd = "    \"code\": \"AGENT_MINIDUMP\",\n"
                                    "    \"count\": \"0\",\n"
                                    "    \"data\": \"" + std::string(kPayloadBase64) + "\"\n"
                                    "}\n";
    ASSERT_GE(json.size(), expectedEnd.size());
    EXPECT_EQ(json.substr(json.size() - expectedEnd.size()), expectedEnd);
    // rfind at position 0 tests only whether the file starts with this text.
    EXPECT_EQ(json.rfind("{\n    \"agentVersion\": \"12.0.6844\",\n", 0), 0u);
}

TEST_F(DistressSignals, FileSignalOfAnEmptyOrMissingFileHasEmptyData)
{
    // An empty payload and a missing one both give empty "data" without failing. Each signal is
    // removed, so the second pass leaves the folder as the first found it.
    for (const fs::path& payload : {writePayload(""), folder / "missing.bin"}) {
        handovers.clear();
        ASSERT_TRUE(DistressSignal::CreateFromFile("AGENT_MINIDUMP", payload, {}));
        ASSERT_EQ(handovers.size(), 1u);
        const std::string json = ReadFileToString(handovers[0].path);
        EXPECT_NE(json.find("    \"count\": \"0\",\n    \"data\": \"\"\n}\n"), std::string::npos) << json;
        fs::remove(handovers[0].path);
    }
}

TEST_F(DistressSignals, PlaceholderTextElsewhereIsNotReplaced)
{
    // The note holds the same text as the code, "@@@". Only "data" receives the Base64, and the
    // other members with that text stay unchanged.
    DistressSignal::Prototype().m_tree.put("note", std::string(FILE_PLACEHOLDER));
    const fs::path payload = writePayload(kPayload);
    ASSERT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "@@@", payload, {}));
    const std::string json = content("_ws_agent_signal1772813132000-@@@.json");
    EXPECT_NE(json.find("    \"note\": \"@@@\",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("    \"code\": \"@@@\",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("    \"data\": \"" + std::string(kPayloadBase64) + "\"\n"), std::string::npos) << json;
}

TEST_F(DistressSignals, SkipNotifyAndBriefOptions)
{
    const fs::path payload = writePayload("brief");
    // BRIEF puts ".brief" before ".json", and SKIP_NOTIFY writes the file without calling the
    // hook. OPTIONS turns the first flag into a set that can be ORed.
    EXPECT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", payload,
                                               OPTIONS<DistressSignal::OPTION>(DistressSignal::BRIEF) |
                                                   DistressSignal::SKIP_NOTIFY));
    EXPECT_TRUE(handovers.empty());
    const std::string json = content("_ws_agent_signal1772813132000-AGENT_MINIDUMP.brief.json");
    EXPECT_NE(json.find("    \"data\": \"YnJpZWY=\"\n}\n"), std::string::npos) << json;
}

TEST_F(DistressSignals, SecondSignalInTheSameMillisecondTakesTheNext)
{
    ASSERT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", writePayload("first"), {}));
    ASSERT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", writePayload("second"), {}));
    ASSERT_EQ(handovers.size(), 2u);
    EXPECT_EQ(handovers[0].path.filename(), "_ws_agent_signal1772813132000-AGENT_MINIDUMP.json");
    // A name already taken moves the second signal one millisecond on. Each file keeps its own
    // payload's Base64.
    EXPECT_EQ(handovers[1].path.filename(), "_ws_agent_signal1772813132001-AGENT_MINIDUMP.json");
    EXPECT_NE(ReadFileToString(handovers[0].path).find("\"Zmlyc3Q=\""), std::string::npos);
    EXPECT_NE(ReadFileToString(handovers[1].path).find("\"c2Vjb25k\""), std::string::npos);
}

// Names of the code taken for the milliseconds from the signal's time on, by signals of a
// burst or planted ahead: a signal tries a thousand of them, then gives up.
struct TakenAheadCase
{
    const char* name;
    int taken;
    bool placed;  // under the first name after the taken ones
};

void PrintTo(const TakenAheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class NamesTakenAhead : public DistressSignals, public ::testing::WithParamInterface<TakenAheadCase> {};

TEST_P(NamesTakenAhead, SignalTakesTheFirstFreeOfAThousandOrGivesUp)
{
    const TakenAheadCase& c = GetParam();
    // The candidate name step milliseconds after kTimeMs.
    const auto name = [](int step) {
        return "_ws_agent_signal" + std::to_string(kTimeMs + step) + "-AGENT_MINIDUMP.json";
    };
    std::vector<std::string> expected{"payload.bin"};
    for (int step = 0; step < c.taken; ++step) {
        expected.push_back(name(step));
        // Planted files say "taken", which is checked at the end, so none is overwritten.
        std::ofstream((folder / expected.back()).string()) << "taken";
    }
    const fs::path payload = writePayload("new");

    if (c.placed) {
        ASSERT_TRUE(DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", payload, {}));
        ASSERT_EQ(handovers.size(), 1u);
        EXPECT_EQ(handovers[0].path, folder / name(c.taken));
        EXPECT_NE(content(name(c.taken)).find("\"data\": \"bmV3\""), std::string::npos);
        expected.push_back(name(c.taken));
    } else {
        // With 1000 names taken, a json_parser_error reading "write error" is thrown and nothing
        // is handed over.
        try {
            DistressSignal::CreateFromFile(kTimeMs, "AGENT_MINIDUMP", payload, {});
            ADD_FAILURE() << "placed past " << c.taken << " taken names";
        } catch (const boost::property_tree::json_parser_error& error) {
            EXPECT_EQ(error.message(), "write error");
        }
        EXPECT_TRUE(handovers.empty());
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(files(), expected);  // nor a temporary file left
    for (int step = 0; step < c.taken; ++step)
        ASSERT_EQ(content(name(step)), "taken") << name(step);
}

INSTANTIATE_TEST_SUITE_P(Bursts, NamesTakenAhead,
                         ::testing::Values(TakenAheadCase{"AllButTheThousandth", 999, true},
                                           TakenAheadCase{"AThousand", 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DistressSignals, UnwritableFolderThrowsAndHandsNothingOver)
{
    // A folder that does not exist: both ways of creating a signal throw json_parser_error.
    DistressSignal::Prototype().m_path = folder / "missing";
    try {
        DistressSignal::SendMessageSignal("AGENT_MINIDUMP", "m", 1, [] {});
        ADD_FAILURE() << "no exception";
    } catch (const boost::property_tree::json_parser_error& error) {
        EXPECT_EQ(error.message(), "write error");
    }
    EXPECT_THROW(DistressSignal::CreateFromFile("AGENT_MINIDUMP", writePayload("x"), {}),
                 boost::property_tree::json_parser_error);
    EXPECT_TRUE(handovers.empty());
}

TEST(SignalFileNames, RecognisedByPrefixAndExtension)
{
    // A name is a signal if it contains the prefix and ends in ".json" (not ".json.tmp"). It is
    // brief if it ends in ".brief.json", whatever its prefix. The name is kept verbatim.
    const struct
    {
        const char* name;
        bool signal;
        bool brief;
    } cases[] = {
        {"_ws_agent_signal1-A.json", true, false},
        {"_ws_agent_signal1-A.brief.json", true, true},
        {"x_ws_agent_signal.json", true, false},
        {"_ws_agent_signal1-A.json.tmp", false, false},
        {"other.brief.json", false, true},
        {"other.json", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        const SignalFile file(c.name);
        EXPECT_EQ(file.isSignal_, c.signal) << c.name;
        EXPECT_EQ(file.isBrief_, c.brief) << c.name;
        EXPECT_EQ(file.filename_, c.name);
    }
    // Built from a time and a code: -5 gives "-5", "/" in the code becomes "_", and BRIEF adds
    // ".brief".
    const SignalFile created(-5, "a/b", DistressSignal::BRIEF);
    EXPECT_EQ(created.filename_, "_ws_agent_signal-5-a_b.brief.json");
    EXPECT_TRUE(created.isSignal_);
    EXPECT_TRUE(created.isBrief_);
}

std::vector<std::string> Names(const std::list<SignalFile>& files)
{
    std::vector<std::string> names;
    for (const SignalFile& file : files)
        names.push_back(file.filename_);
    return names;
}

std::list<SignalFile> Records(const std::vector<std::string>& names)
{
    // Each string converts to a SignalFile through its name constructor.
    return std::list<SignalFile>(names.begin(), names.end());
}

TEST(SignalFileOrder, ByTimeThenLengthThenOtherNames)
{
    std::list<SignalFile> files = Records({"notes.txt", "_ws_agent_signal10-A.json", "_ws_agent_signal9-A.brief.json",
                                           "", "_ws_agent_signal9-A.json", "_ws_agent_signalx-A.json",
                                           "_ws_agent_signal0x10-A.json", "backup.json"});
    files.sort();
    // Signal names come first. 9 sorts before 10 by number, not as text. At the same time the
    // shorter name comes first. Names that are not signals follow in plain string order.
    EXPECT_EQ(Names(files), (std::vector<std::string>{"_ws_agent_signalx-A.json", "_ws_agent_signal9-A.json",
                                                      "_ws_agent_signal9-A.brief.json", "_ws_agent_signal10-A.json",
                                                      "_ws_agent_signal0x10-A.json", "", "backup.json",
                                                      "notes.txt"}));
}

// Sorting needs a strict weak ordering over every name a folder may hold.
TEST(SignalFileOrder, IsAStrictWeakOrderingAlsoForNamesThatDoNotParse)
{
    // Includes a missing time, a leading zero, a time too large for a number, and names that are
    // not signals, so the checks below cover unparsed names too.
    const std::list<SignalFile> files =
        Records({"", "a.txt", "b.json", "x.brief.json", "_ws_agent_signal-A.json", "_ws_agent_signal5-A.json",
                 "_ws_agent_signal5-B.json", "_ws_agent_signal5-A.brief.json", "_ws_agent_signal05-AA.json",
                 "_ws_agent_signal99999999999999999999999-A.json", "_ws_agent_signal7-A.json"});
    // Two files are equivalent when neither orders before the other. This must be transitive for a
    // sort to work.
    const auto equivalent = [](const SignalFile& a, const SignalFile& b) { return !(a < b) && !(b < a); };
    for (const SignalFile& a : files) {
        EXPECT_FALSE(a < a) << a.filename_;
        for (const SignalFile& b : files) {
            EXPECT_FALSE(a < b && b < a) << a.filename_ << " / " << b.filename_;
            for (const SignalFile& c : files) {
                if (a < b && b < c) {
                    EXPECT_TRUE(a < c) << a.filename_ << " < " << b.filename_ << " < " << c.filename_;
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c)) << a.filename_ << " ~ " << b.filename_ << " ~ " << c.filename_;
                }
            }
        }
    }
}

TEST(SignalFileBrief, OnlyTheBriefOfTheSameName)
{
    const SignalFile full("_ws_agent_signal5-A.json");
    // Only the full name with ".brief" before ".json" matches. A longer code, another full file, a
    // brief as the base, or a base without ".json" do not.
    EXPECT_TRUE(SignalFile("_ws_agent_signal5-A.brief.json").IsBriefOf(full));
    EXPECT_FALSE(SignalFile("_ws_agent_signal5-A1.brief.json").IsBriefOf(full));
    EXPECT_FALSE(SignalFile("_ws_agent_signal5-A.json").IsBriefOf(full));
    EXPECT_FALSE(SignalFile("_ws_agent_signal5-A.brief.json").IsBriefOf(SignalFile("_ws_agent_signal5-A.brief.json")));
    EXPECT_FALSE(SignalFile("_ws_agent_signal5-A.brief.json").IsBriefOf(SignalFile("_ws_agent_signal5-A")));
}

struct Call
{
    std::string file;
    std::string brief;
    // Equality and printing let gtest compare Call lists and show them on failure.
    bool operator==(const Call& other) const { return file == other.file && brief == other.brief; }
};

std::ostream& operator<<(std::ostream& os, const Call& call)
{
    return os << "(" << call.file << ", " << call.brief << ")";
}

TEST(ProcessSignalFiles, PairsBriefsAndReturnsLoneBriefs)
{
    std::list<SignalFile> files = Records({"_ws_agent_signal20-B.json", "_ws_agent_signal10-A.brief.json",
                                           "_ws_agent_signal5-C.brief.json", "_ws_agent_signal10-A.json",
                                           "_ws_agent_signal30-D.json", "_ws_agent_signal30-D1.brief.json",
                                           "_ws_agent_signal40-AGENT_MINIDUMP.brief.json",
                                           "_ws_agent_signal40-AGENT_LOGS_UPLOAD.json",
                                           "_ws_agent_signal40-AGENT_MINIDUMP.json"});
    std::vector<Call> calls;
    // Files are processed in time order. Each full file is passed with its brief, or with "" if it
    // has none. Briefs without a full file are returned in order, and the list is emptied.
    const std::list<SignalFile> lone = DistressSignal::ProcessSignalFiles(files, [&](const std::string& file,
                                                                                     const std::string& brief) {
        calls.push_back({file, brief});
        return true;
    });
    // At time 40 the brief is still paired, although LOGS_UPLOAD sorts between the minidump and
    // its brief.
    EXPECT_EQ(calls, (std::vector<Call>{{"_ws_agent_signal10-A.json", "_ws_agent_signal10-A.brief.json"},
                                        {"_ws_agent_signal20-B.json", ""},
                                        {"_ws_agent_signal30-D.json", ""},
                                        // another code sorts between the signal and its brief
                                        {"_ws_agent_signal40-AGENT_MINIDUMP.json",
                                         "_ws_agent_signal40-AGENT_MINIDUMP.brief.json"},
                                        {"_ws_agent_signal40-AGENT_LOGS_UPLOAD.json", ""}}));
    EXPECT_EQ(Names(lone), (std::vector<std::string>{"_ws_agent_signal5-C.brief.json",
                                                     "_ws_agent_signal30-D1.brief.json"}));
    EXPECT_TRUE(files.empty());
}

TEST(ProcessSignalFiles, RefusalStopsAndKeepsTheRestSorted)
{
    std::list<SignalFile> files = Records({"_ws_agent_signal20-B.json", "_ws_agent_signal10-A.brief.json",
                                           "_ws_agent_signal10-A.json", "_ws_agent_signal30-C.json"});
    int calls = 0;
    // The first call succeeds and the second refuses. The refused file and everything after it
    // stay in the list, still sorted.
    const auto refuseSecond = [&](const std::string&, const std::string&) { return ++calls < 2; };
    EXPECT_TRUE(DistressSignal::ProcessSignalFiles(files, refuseSecond).empty());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Names(files), (std::vector<std::string>{"_ws_agent_signal20-B.json", "_ws_agent_signal30-C.json"}));

    const auto refuseAll = [](const std::string&, const std::string&) { return false; };
    DistressSignal::ProcessSignalFiles(files, refuseAll);
    EXPECT_EQ(files.size(), 2u);
    // A null callback throws bad_function_call when it is called.
    EXPECT_THROW(DistressSignal::ProcessSignalFiles(files, nullptr), std::bad_function_call);
}

}  // namespace
