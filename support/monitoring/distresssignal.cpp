/*
 * Writes distress signals as pretty-printed JSON files and orders the files found for sending. A
 * shared prototype holds the folder path, the common members and the save hook. Each signal copies
 * it, adds its time, code, count and one member, stages the text and places it under a name made
 * of the millisecond time and the code. A file signal is first written with a placeholder, which
 * PlacePayload replaces with the file's base64 through a second staged file. SaveAndNotify hands a
 * signal to the hook; ProcessSignalFiles sorts found names by time and pairs each full signal with
 * its brief.
 */
#include "support/monitoring/distresssignal.h"

#include "agentlib/agentendpoints.h"
#include "agentlib/agentutils.h"
#include "logging/kt_logger.h"
#include "support/commonutils.h"
#include "support/monitoring/stagedfile.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace Tesmora::Common {

// Defined in construction order; destroyed in reverse order at exit.
const std::string SIGNAL_FILE_EXTENSION = ".json";
// It also ends in ".json", so every brief name ends in SIGNAL_FILE_EXTENSION too.
const std::string BRIEF_SIGNAL_FILE_EXTENSION = ".brief.json";

namespace {

constexpr char kMessageKey[] = "message";
constexpr char kFileKey[] = "data";
// Milliseconds a new signal may step on to find a free name.
constexpr int kMaxNameAttempts = 1000;

// "_ws_agent_signal": the endpoint path as it shows in file names.
const std::string& SignalNamePrefix()
{
    // Built once, on the first call; C++ runs the initialiser only once even when threads race to
    // it.
    static const std::string prefix = [] {
        std::string text = AgentLib::SIGNAL_PATH_PREFIX;
        SanitizeFileName(text);
        return text;
    }();
    return prefix;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The text of a top-level member as the pretty JSON writer puts it. A raw line feed
// occurs only between members (one inside a text is written as \n), so the text
// cannot be matched inside another member.
std::string MemberText(const std::string& key, const std::string& value)
{
    return "\n    \"" + key + "\": \"" + value + "\"";
}

[[noreturn]] void ThrowWriteError(const boost::filesystem::path& path)
{
    // The same exception type write_json throws, so callers handle a failed write and a failed
    // serialisation alike; the line given is 0.
    throw boost::property_tree::json_parser_error("write error", path.string(), 0);
}

// The time in a signal file name: the number after "_ws_agent_signal", read as C reads
// it (a leading 0x is hexadecimal, a leading 0 octal); 0 when there is none.
unsigned long long TimeInName(const std::string& name)
{
    const std::size_t at = name.find(SignalNamePrefix());
    if (at == std::string::npos)
        return 0;
    // Parsing stops at the first character that is not a digit: "_ws_agent_signal1234-X.json"
    // gives 1234. The first occurrence of the prefix is used.
    return std::strtoull(name.c_str() + at + SignalNamePrefix().size(), nullptr, 0);
}

}  // namespace

// Until the hook is replaced, every save reports failure.
DistressSignal::DistressSignal() : at_save_([](const std::string&, const DistressSignal&, unsigned long,
                                               std::function<void()>) { return false; })
{
}

// Only the tree, the hook and the path are copied; code and time are set by the signal's own
// constructor.
DistressSignal::DistressSignal(const DistressSignal& other)
    : m_tree(other.m_tree), at_save_(other.at_save_), m_path(other.m_path)
{
}

DistressSignal::DistressSignal(const DistressSignal& prototype, long timeMs, const std::string& code,
                               const std::string& key, const std::string& value, unsigned long count,
                               OPTIONS<OPTION> options)
    : DistressSignal(prototype)
{
    ScopeTracer tracer(__FILE__, __LINE__, "DistressSignal");
    // signalTime is the current UTC time, while the file name carries the caller's timeMs.
    m_tree.put("signalTime", NowIsoUtc(0));
    m_code = code;
    m_tree.put("code", code);
    m_tree.put("count", count);
    // Put after the common members, so a key equal to one of them replaces its value.
    m_tree.put(key, value);

    std::ostringstream text;
    boost::property_tree::write_json(text, m_tree, true);

    // The prototype's path is the folder that holds the signals; from here on m_path names this
    // signal's file.
    const boost::filesystem::path folder = m_path;
    m_timeMs = timeMs;
    m_path = folder / SignalFile(m_timeMs, code, options).filename_;
    StagedFile file(folder);
    file.Stream() << text.str();
    // A failed write throws before any name is taken.
    if (!file.Complete())
        ThrowWriteError(m_path);
    // A new name each time: a second signal of the code within the same millisecond
    // takes the next millisecond instead of replacing the first.
    for (int attempt = 1;; ++attempt) {
        // Keep never replaces an existing file; any result but Placed or Failed means the name is
        // taken.
        const StagedFile::Placement placement = file.Place(m_path, StagedFile::Keep);
        if (placement == StagedFile::Placed)
            break;
        if (placement == StagedFile::Failed || attempt == kMaxNameAttempts)
            ThrowWriteError(m_path);
        // Names run from timeMs to timeMs + 999: with timeMs 5000 the third attempt tries 5002,
        // and a taken name at the thousandth attempt throws.
        m_timeMs = timeMs + attempt;
        m_path = folder / SignalFile(m_timeMs, code, options).filename_;
    }
    KT_LOG_DEBUG("signal file \"{}\"", m_path.string());
}

DistressSignal& DistressSignal::Prototype()
{
    // Created on first use; every signal copies it, so its folder and members must be set before
    // signals are made.
    static DistressSignal prototype;
    return prototype;
}

bool DistressSignal::SendMessageSignal(const std::string& code, const std::string& message, unsigned long count,
                                       std::function<void()> callback)
{
    KT_LOG_DEBUG("Distress Signal[{}]:({}) {}", count, code, message);
    // No options: a full signal, not a brief.
    const DistressSignal signal(Prototype(), GetLocalTimeMs(), code, kMessageKey, message, count, {});
    return signal.SaveAndNotify(code, count, std::move(callback));
}

bool DistressSignal::CreateFromFile(long timeMs, const std::string& code, const boost::filesystem::path& file,
                                    OPTIONS<OPTION> options)
{
    ScopeTracer tracer(__FILE__, __LINE__, "CreateFromFile");
    // Written with count 0 and FILE_PLACEHOLDER as its "data" value, which PlacePayload replaces
    // next.
    DistressSignal signal(Prototype(), timeMs, code, kFileKey, FILE_PLACEHOLDER, 0, options);
    if (!signal.PlacePayload(FILE_PLACEHOLDER, file)) {
        // Without its payload the signal tells nothing: it is not left for the host.
        ::unlink(signal.m_path.c_str());
        return false;
    }
    // With SKIP_NOTIFY the file stays for the host, but the hook is not called.
    if (options & SKIP_NOTIFY)
        return true;
    return signal.SaveAndNotify(code, 0, [] {});
}

bool DistressSignal::CreateFromFile(const std::string& code, const boost::filesystem::path& file,
                                    OPTIONS<OPTION> options)
{
    return CreateFromFile(GetLocalTimeMs(), code, file, options);
}

std::list<SignalFile> DistressSignal::ProcessSignalFiles(std::list<SignalFile>& files, const FileHandler& handler)
{
    // Sorts by the time in each name; a brief sorts after its full signal, its name being longer.
    files.sort();
    std::list<SignalFile> unpairedBriefs;
    while (!files.empty()) {
        const auto first = files.begin();
        if (first->isBrief_) {
            // A brief at the head has no full signal before it, so it goes back to the caller.
            unpairedBriefs.splice(unpairedBriefs.end(), files, first);
            continue;
        }
        // Signals of other codes in the same millisecond may sort between a full signal
        // and its brief.
        const unsigned long long time = TimeInName(first->filename_);
        // The brief is looked for only among the files of the same time.
        auto brief = std::next(first);
        while (brief != files.end() && TimeInName(brief->filename_) == time && !brief->IsBriefOf(*first))
            ++brief;
        const bool paired = brief != files.end() && brief->IsBriefOf(*first);
        // A handler returning false stops the loop; that file and every one after it stay in
        // `files`.
        if (!handler(first->filename_, paired ? brief->filename_ : std::string()))
            break;
        // Without a pair the handler got an empty brief name and only the full signal is removed.
        if (paired)
            files.erase(brief);
        files.erase(first);
    }
    return unpairedBriefs;
}

bool DistressSignal::SaveAndNotify(const std::string& code, unsigned long count,
                                   std::function<void()> callback) const
{
    ScopeTracer tracer(__FILE__, __LINE__, "SaveAndNotify");
    try {
        // The hook takes the callback; any exception it throws becomes false.
        return at_save_(code, *this, count, std::move(callback));
    } catch (...) {
        return false;
    }
}

DistressSignal& DistressSignal::ExpandPlaceholder(const std::string& placeholder,
                                                  const boost::filesystem::path& file)
{
    // The result is not passed on; the chain goes on with *this.
    PlacePayload(placeholder, file);
    return *this;
}

bool DistressSignal::PlacePayload(const std::string& placeholder, const boost::filesystem::path& file) const
{
    ScopeTracer tracer(__FILE__, __LINE__, "ExpandPlaceholder");
    // Works on the file as written, not on m_tree.
    const std::string text = AgentLib::ReadFileToString(m_path);
    const std::string member = MemberText(kFileKey, placeholder);
    // The member text starts with a raw line feed, so only a top-level "data" member matches.
    const std::size_t at = text.find(member);
    if (at == std::string::npos)
        return false;
    // Only the placeholder inside the member's quotes is replaced.
    const std::size_t valueAt = at + member.size() - placeholder.size() - 1;

    // A write that fails part-way leaves the placeholder version.
    StagedFile expanded(m_path.parent_path());
    std::ostream& out = expanded.Stream();
    out.write(text.data(), static_cast<std::streamsize>(valueAt));
    // A file that cannot be opened leaves the value empty in place of the placeholder.
    std::ifstream in(file.native(), std::ios::binary);
    if (in) {
        in >> std::noskipws;
        Base64EncodeStream(in, out);
    }
    const std::size_t restAt = valueAt + placeholder.size();
    out.write(text.data() + restAt, static_cast<std::streamsize>(text.size() - restAt));
    // Only a completely written staged copy replaces the placeholder version.
    return expanded.Complete() && expanded.Place(m_path, StagedFile::Replace) == StagedFile::Placed;
}

DistressSignal& DistressSignal::AddAgentInfo(const std::string& agentVersion, const std::string& patcherVersion,
                                             const std::string& machineId, const std::string& nodeId)
{
    // Set on the prototype, these members are copied into every signal made afterwards.
    m_tree.put("agentVersion", agentVersion);
    m_tree.put("patcherVersion", patcherVersion);
    m_tree.put("machineId", machineId);
    m_tree.put("nodeId", nodeId);
    return *this;
}

DistressSignal& DistressSignal::AddOrganizationInfo(const std::string& divisionUid, const std::string& clientUid,
                                                    const std::string& locationId)
{
    m_tree.put("divisionUid", divisionUid);
    m_tree.put("clientUid", clientUid);
    m_tree.put("locationId", locationId);
    return *this;
}

SignalFile::SignalFile(long timeMs, const std::string& code, OPTIONS<DistressSignal::OPTION> options)
    : isSignal_(true),
      isBrief_(options & DistressSignal::BRIEF),
      filename_(fmt::format("{}{}-{}", AgentLib::SIGNAL_PATH_PREFIX, timeMs, code))
{
    // The prefix is sanitized too, which turns it into the "_ws_agent_signal" that TimeInName
    // looks for; code "a/b" becomes "a_b".
    SanitizeFileName(filename_);
    filename_ += isBrief_ ? BRIEF_SIGNAL_FILE_EXTENSION : SIGNAL_FILE_EXTENSION;
}

// A brief name counts as a signal too, since it also ends in ".json".
SignalFile::SignalFile(const std::string& name)
    : isSignal_(IsSignalFileName(name)), isBrief_(IsBriefFileName(name)), filename_(name)
{
}

bool SignalFile::IsBriefOf(const SignalFile& other) const
{
    if (!isBrief_ || other.isBrief_ || !EndsWith(other.filename_, SIGNAL_FILE_EXTENSION))
        return false;
    // For "S.json" and "S.brief.json" the stem is "S"; the brief must be exactly that stem plus
    // ".brief.json".
    const std::size_t stem = other.filename_.size() - SIGNAL_FILE_EXTENSION.size();
    return filename_.size() == stem + BRIEF_SIGNAL_FILE_EXTENSION.size() &&
           filename_.compare(0, stem, other.filename_, 0, stem) == 0;
}

bool SignalFile::operator<(const SignalFile& other) const noexcept
{
    // Signal names sort before all other names, which sort among themselves by text.
    const bool ordered = isSignal_ && !filename_.empty();
    const bool otherOrdered = other.isSignal_ && !other.filename_.empty();
    if (ordered != otherOrdered)
        return ordered;
    if (!ordered)
        return filename_ < other.filename_;
    const unsigned long long time = TimeInName(filename_);
    const unsigned long long otherTime = TimeInName(other.filename_);
    if (time != otherTime)
        return time < otherTime;
    // At equal times the shorter name comes first; names of equal length compare as equal, and
    // list::sort keeps their order.
    return filename_.size() < other.filename_.size();
}

long GetLocalTimeMs()
{
    // The local wall clock is counted as if it were UTC, so the value shifts with the time zone.
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return (boost::posix_time::microsec_clock::local_time() - epoch).total_milliseconds();
}

void SanitizeFileName(std::string& name)
{
    for (char& c : name) {
        switch (c) {
        // Each of these characters becomes '_', in place; the length never changes.
        case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
}

bool IsSignalFileName(const std::string& name)
{
    return EndsWith(name, SIGNAL_FILE_EXTENSION) && name.find(SignalNamePrefix()) != std::string::npos;
}

bool IsBriefFileName(const std::string& name)
{
    // Tests only the extension, unlike IsSignalFileName.
    return EndsWith(name, BRIEF_SIGNAL_FILE_EXTENSION);
}

}  // namespace Tesmora::Common
