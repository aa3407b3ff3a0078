#pragma once

// Distress signals: small JSON files that tell the host agent that something went wrong
// on the computer, so that it delivers them. Every signal is a copy of the process-wide
// prototype, which the host configures first: the folder for the files (m_path, which
// must exist), the hand-over hook (at_save_) and the identity keys that open every file.
//
//     DistressSignal& prototype = DistressSignal::Prototype();
//     prototype.m_path = signalFolder;
//     prototype.at_save_ = deliver;
//     prototype.AddAgentInfo(version, patcherVersion, machineId, nodeId);
//
// A file is named "_ws_agent_signal", the local wall-clock time in milliseconds, "-" and
// the code with '*', '/', ':', '<', '>', '?', '\' and '|' made '_', then ".json" (or
// ".brief.json" for a brief signal). It holds the identity keys, "signalTime" (UTC),
// "code", "count" and a "message" or "data" payload, every value a JSON string. Message
// signals are throttled per code by the distress monitor (CheckThrottle); file signals
// are not.

#include "support/monitoring/distressstorage.h"
#include "support/options.h"

#include <boost/filesystem/path.hpp>
#include <boost/locale/encoding_utf.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>

namespace Tesmora::Common {

// Keeps UTF-8 texts as code points and gives them back as UTF-8. Ill-formed
// sequences, surrogates and values above U+10FFFF are dropped.
struct Utf8WideTranslator
{
    using internal_type = std::wstring;
    using external_type = std::string;

    boost::optional<std::string> get_value(const std::wstring& value) const
    {
        return boost::locale::conv::utf_to_utf<char>(value, boost::locale::conv::skip);
    }
    boost::optional<std::wstring> put_value(const std::string& value) const
    {
        return boost::locale::conv::utf_to_utf<wchar_t>(value, boost::locale::conv::skip);
    }
};

}  // namespace Tesmora::Common

namespace boost::property_tree {
template <>
struct translator_between<std::wstring, std::string>
{
    using type = Tesmora::Common::Utf8WideTranslator;
};
}  // namespace boost::property_tree

namespace Tesmora::Common {

extern const std::string SIGNAL_FILE_EXTENSION;        // ".json"
extern const std::string BRIEF_SIGNAL_FILE_EXTENSION;  // ".brief.json"
inline constexpr char FILE_PLACEHOLDER[] = "@@@";      // "data" of a file signal until its file is placed

// The throttle's keys and intervals (seconds).
inline constexpr char COUNT_KEY_SUFFIX[] = "_count";
inline constexpr std::uint32_t DEFAULT_RESEND_INTERVAL = 86400;
inline constexpr std::uint32_t COMPONENT_DOWNLOAD_INTERVAL = 300;

class SignalFile;

class DistressSignal
{
public:
    enum OPTION : unsigned {
        BRIEF = 1,        // named ".brief.json"
        SKIP_NOTIFY = 2,  // CreateFromFile writes the file but does not hand it over
    };

    using Tree = boost::property_tree::basic_ptree<std::string, std::wstring>;
    // Called with every signal written; decides what becomes of the file and whether and
    // when `callback` runs. The result is that of the report.
    using SaveHook = std::function<bool(const std::string& code, const DistressSignal& signal, unsigned long count,
                                        std::function<void()> callback)>;
    using FileHandler = std::function<bool(const std::string& file, const std::string& briefFile)>;

    // An empty signal, as the prototype starts.
    DistressSignal();
    // Copies the tree, the hook and the folder; the copy has no time and no code.
    DistressSignal(const DistressSignal& other);
    DistressSignal& operator=(const DistressSignal&) = delete;

    // Builds the document from `prototype` and writes it into a new file in the
    // prototype's folder. When a file of that name exists (a second signal of the code
    // in the same millisecond), the time steps on by one millisecond, so that no signal
    // replaces another. The file shows under its name only whole. Throws
    // boost::property_tree::json_parser_error ("write error") when it cannot be created
    // or written; then no file is left.
    DistressSignal(const DistressSignal& prototype, long timeMs, const std::string& code, const std::string& key,
                   const std::string& value, unsigned long count, OPTIONS<OPTION> options);

    // The process-wide prototype, created empty on first use.
    static DistressSignal& Prototype();

    // Writes a signal with the "message" payload and hands it over; the hook's result.
    static bool SendMessageSignal(const std::string& code, const std::string& message, unsigned long count,
                                  std::function<void()> callback);
    // Writes a signal whose "data" is the Base64 text of `file` (empty when it cannot be
    // read) and, unless SKIP_NOTIFY, hands it over; true with SKIP_NOTIFY, else the
    // hook's result. False, with no file left, when the text cannot be written whole.
    // Not throttled.
    static bool CreateFromFile(long timeMs, const std::string& code, const boost::filesystem::path& file,
                               OPTIONS<OPTION> options);
    static bool CreateFromFile(const std::string& code, const boost::filesystem::path& file,
                               OPTIONS<OPTION> options);

    // Sorts `files` and hands each full signal, with its brief when that follows it among
    // the files of the same time, to `handler`, removing what it accepts; stops at the
    // first refusal. Returns the briefs met without their full signal; what was not
    // handled stays in `files`.
    static std::list<SignalFile> ProcessSignalFiles(std::list<SignalFile>& files, const FileHandler& handler);

    // Hands this signal to at_save_; false when the hook is empty or throws.
    bool SaveAndNotify(const std::string& code, unsigned long count, std::function<void()> callback) const;

    // Replaces `placeholder` as the value of the file's "data" member by the Base64 text
    // of `file`'s bytes. A file without that member stays as it is, and so does one whose
    // expanded text cannot be written whole.
    DistressSignal& ExpandPlaceholder(const std::string& placeholder, const boost::filesystem::path& file);

    // Identity keys, meant for the prototype: "agentVersion", "patcherVersion",
    // "machineId", "nodeId" and "divisionUid", "clientUid", "locationId".
    DistressSignal& AddAgentInfo(const std::string& agentVersion, const std::string& patcherVersion,
                                 const std::string& machineId, const std::string& nodeId);
    DistressSignal& AddOrganizationInfo(const std::string& divisionUid, const std::string& clientUid,
                                        const std::string& locationId);

    // ---- Throttle (distresssignalthrottle.cpp) ----
    //
    // Per code the store holds the last time a signal passed, in seconds since 1970
    // (key: the code), and a counter of occurrences (key: the code + COUNT_KEY_SUFFIX).
    // Without a store nothing is held back and every count is 1.

    // Decides one occurrence: (held back, count to send). Held back within the code's
    // interval after its last send; crash codes ("AGENT_UNHANDLED_EXCEPTION...",
    // "AGENT_MINIDUMP...") also within their interval after the last send of
    // "AGENT_PROCESS_KILLED_BY_PATCHER". A stored time that is not a number counts as
    // none, and one that lies further ahead than the interval (the clock was set back)
    // no longer holds the code back.
    static std::pair<bool, unsigned long> CheckThrottle(DistressStorage* storage, const std::string& code);
    // The counter step of CheckThrottle for the counter of `key`.
    static std::pair<bool, unsigned long> UpdateCount(DistressStorage* storage, std::string key, bool throttled);
    // The resend interval of a code in seconds, DEFAULT_RESEND_INTERVAL for most.
    static std::uint32_t ResendInterval(const std::string& code);
    // The stored last send time of a code, 0 when there is none. Throws
    // boost::bad_lexical_cast when the stored text is not a whole decimal number.
    static long GetLastSentTime(DistressStorage* storage, const std::string& code);
    // Stores the current time as the code's last send time.
    static void SetLastSentTime(DistressStorage* storage, const std::string& code);

    Tree m_tree;
    SaveHook at_save_;
    // The prototype's folder for signal files; a signal's own file.
    boost::filesystem::path m_path;
    long m_timeMs = 0;
    std::string m_code;

private:
    // ExpandPlaceholder's work; true when the file now holds the payload.
    bool PlacePayload(const std::string& placeholder, const boost::filesystem::path& file) const;
};

// One signal file name, to recognise, order and pair the files of a folder.
class SignalFile
{
public:
    // The name of a new signal file.
    SignalFile(long timeMs, const std::string& code, OPTIONS<DistressSignal::OPTION> options);
    // The record of an existing name.
    explicit SignalFile(const std::string& name);

    // Whether this is the brief of the full signal `other` (N.brief.json of N.json).
    bool IsBriefOf(const SignalFile& other) const;
    // Signal files by the time in their names, then shorter names first, so that a full
    // signal sorts right before its brief; then other names in text order.
    bool operator<(const SignalFile& other) const noexcept;

    bool isSignal_;
    bool isBrief_;
    std::string filename_;
};

// Local wall-clock time in milliseconds since 1970, counted as if it were UTC. Throws
// std::runtime_error when the local time cannot be computed.
long GetLocalTimeMs();
// Replaces each of '*', '/', ':', '<', '>', '?', '\' and '|' by '_'.
void SanitizeFileName(std::string& name);
// A name that ends in ".json" and holds "_ws_agent_signal".
bool IsSignalFileName(const std::string& name);
// A name that ends in ".brief.json".
bool IsBriefFileName(const std::string& name);

}  // namespace Tesmora::Common
