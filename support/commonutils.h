#pragma once

// Common utilities of the agent support library: free functions grouped by topic.
// Each topic is implemented in its own source file, commonutils_<topic>.cpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

namespace Tesmora::Common {

// ---------------------------------------------------------------------------------
// Text and encodings (commonutils_text.cpp)
// ---------------------------------------------------------------------------------

// C library locale that the UTF-8 converters switch the whole process to, once.
inline constexpr char CONVERSION_LOCALE[] = "en_US.utf8";
// Logged when the C library cannot convert a text under CONVERSION_LOCALE.
inline constexpr char INVALID_SEQUENCE_TEXT[] = "Invalid multibyte sequence.";
// What ParseQuotedIpAddress returns for a text that holds no address.
inline constexpr char NO_ADDRESS_TEXT[] = "0.0.0.0";

// UTF-8 <-> wide text (one code point per wchar_t). Both throw std::range_error on
// input that is not text of their encoding or that the other encoding cannot represent:
// bytes that are not UTF-8 (overlong forms and encoded surrogates included), and wide
// values that are surrogates, negative or above 0x10FFFF. Their first call sets the C
// library locale of the whole process to CONVERSION_LOCALE.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// The directory part of a wide path, as UTF-8; the whole path when it has none;
// "" for a null or empty path.
std::string ParentPathToUtf8(const wchar_t* path, std::size_t length);

// One wchar_t per byte, the byte sign-extended as a signed char; no decoding.
std::wstring Widen(const std::string& text);

// Two lower-case hex digits per byte.
std::string ToHex(const std::string& bytes);

// Writes the Base64 text (RFC 4648 alphabet, "=" padding, no line breaks) of the
// characters extracted from `in`. Extraction honours `in`'s skipws flag: clear it
// (std::noskipws) to encode every byte.
void Base64EncodeStream(std::istream& in, std::ostream& out);

// `text` between double quotes; inner quotes are not escaped.
std::string Quote(const std::string& text);
// `text` with the first occurrence of `from` replaced by `to`.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to);

// In-place trims of white space (isspace / iswspace under the current C locale).
std::string& LTrim(std::string& text);
std::string& RTrim(std::string& text);
std::string& Trim(std::string& text);
std::wstring& LTrim(std::wstring& text);
std::wstring& RTrim(std::wstring& text);
std::wstring& Trim(std::wstring& text);

// The fields between delimiters: "a,,b" -> a, "", b; ",a" -> "", a; "a," -> a;
// "" -> no field.
std::vector<std::string> Split(const std::string& text, char delimiter);
std::vector<std::wstring> Split(const std::wstring& text, wchar_t delimiter);

// Puts a backslash before every regular-expression metacharacter, in place.
void EscapeRegex(std::wstring& pattern);

// Cuts every UUID-shaped substring to its first eight hex digits followed by
// "-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
std::string MaskGuids(const std::string& text);
std::wstring MaskGuids(const std::wstring& text);

// The IP address (IPv4 or IPv6) of a text that may hold it in double quotes;
// NO_ADDRESS_TEXT when what is left without the quotes is no address.
std::string ParseQuotedIpAddress(const std::string& text);
std::string ParseQuotedIpAddress(const std::wstring& text);

// Whole-text match against a pattern where "*" is any run of characters and "?"
// any one character; a pattern without either is compared exactly.
bool WildcardMatch(const std::wstring& text, const std::wstring& pattern);
bool WildcardMatchNoCase(const std::wstring& text, const std::wstring& pattern);

// ---------------------------------------------------------------------------------
// Time and calendar (commonutils_time.cpp)
// ---------------------------------------------------------------------------------

// 100-ns FILETIME ticks and seconds from 1601-01-01 to 1970-01-01 (UTC).
inline constexpr std::uint64_t FILETIME_EPOCH_OFFSET = 116444736000000000ULL;
inline constexpr std::int64_t FILETIME_EPOCH_SECONDS = 11644473600LL;
inline constexpr std::uint64_t FILETIME_TICKS_PER_SECOND = 10000000ULL;
// An epoch text of at least this many digits counts milliseconds.
inline constexpr std::size_t MILLISECOND_EPOCH_DIGITS = 13;
// IsRecentlyBooted's limit, inclusive.
inline constexpr long RECENT_BOOT_SECONDS = 3 * 60;

// Local wall-clock time now as YYYYMMDDTHH.MM.SS.mmm (file-name stamp).
std::string LocalTimestamp();
// UTC time `seconds` + `offsetSeconds` after the epoch as YYYY-MM-DDTHH:MM:SSZ.
// Throws std::out_of_range (boost::gregorian::bad_year) outside the years 1400-9999.
std::string EpochToIsoUtc(std::time_t seconds, int offsetSeconds);
// EpochToIsoUtc of the current time.
std::string NowIsoUtc(int offsetSeconds);
// A decimal epoch text (seconds, or milliseconds from 13 digits on) as
// EpochToIsoUtc; "" for an empty or bad text.
std::string EpochStringToIsoUtc(const std::string& epochText);
// Seconds since the epoch of an ISO 8601 date-time text taken as UTC, fractions
// cut toward zero. Throws on a text it cannot read.
std::int64_t IsoToEpochSeconds(const std::string& isoText);
std::optional<std::int64_t> TryIsoToEpochSeconds(const std::string& isoText);

// Conversions between seconds since 1970 and Windows FILETIME ticks.
std::uint64_t UnixTimeToFileTime(std::uint64_t seconds);
std::int64_t FileTimeToUnixTime(std::uint64_t fileTime);

// localtime_r, the result passed through (null on failure).
std::tm* LocalTime(const std::time_t* when, std::tm* result);

// Days of a 0-based month; a month outside 0-11 counts as February.
short DaysInMonth(short month, int year);
bool IsLeapYear(int year);
// Wraps `value` into [minimum, maximum] once; true when it carried into the next
// larger field, with the carried-over amount in `overflow`.
bool NormalizeField(int& value, int minimum, int maximum, int& overflow);
// Brings the fields of `time` back into range, carrying upward; returns a copy.
std::tm NormalizeTm(std::tm& time);

// Seconds since boot (sysinfo); 0 when they cannot be read.
long GetUptimeSeconds();
// Whether the computer booted at most RECENT_BOOT_SECONDS ago.
bool IsRecentlyBooted();

// ---------------------------------------------------------------------------------
// Digests (commonutils_digest.cpp)
// ---------------------------------------------------------------------------------
// Digests are written as lower-case hex text; "" stands for no digest.

// Bytes read at a time from streams and files.
inline constexpr std::size_t DIGEST_READ_SIZE = 64 * 1024;
// Further attempts of the retrying file digests, and the wait before each.
inline constexpr int HASH_RETRY_COUNT = 3;
inline constexpr std::chrono::seconds HASH_RETRY_WAIT{30};
// VerifyFileHash's type names, compared ignoring case.
inline constexpr char HASH_TYPE_MD5[] = "md5";
inline constexpr char HASH_TYPE_SHA1[] = "sha1";

// The raw 32-byte SHA-256 digest of `data` (not hex).
std::string Sha256Bytes(const std::string& data);
// SHA-256 of everything still readable from `stream`; a stream that has already
// failed gives the digest of no data.
std::string ComputeSha256Hex(std::istream& stream);
std::string GetSha256Hex(std::istream& stream);
// SHA-256 of a file; "" when it cannot be opened or read (a read error is logged).
std::string GetFileSha256(const std::string& path);
// GetFileSha256, tried HASH_RETRY_COUNT more times HASH_RETRY_WAIT apart while it
// gives ""; "" at once for a path that does not exist. Blocks for up to 90 s.
std::string GetFileSha256WithRetry(const std::string& path);
// MD5 of a file; "" when it cannot be opened or read.
std::string ComputeFileMd5(const std::string& path);
std::string GetFileMd5(const std::string& path);
// GetFileMd5 with the retries of GetFileSha256WithRetry. Throws
// boost::filesystem::filesystem_error when the path's status cannot be read.
std::string GetFileMd5WithRetry(const std::string& path);
// SHA-1 of a file; "" when it cannot be opened or read.
std::string ComputeFileSha1(const std::string& path);
std::string GetFileSha1(const std::string& path);
// MD5 of `data`.
std::string ComputeMd5Hex(const std::string& data);
std::string GetMd5Hex(const std::string& data);
// Whether the file's digest of `type` (HASH_TYPE_MD5, with retries, or
// HASH_TYPE_SHA1) equals `expected`, ignoring case; false for an empty `expected`
// and an unknown type. Throws as GetFileMd5WithRetry for "md5".
bool VerifyFileHash(const std::string& path, const std::string& expected, const std::string& type);

// ---------------------------------------------------------------------------------
// Log redaction, explicit logs and job status lines (commonutils_redaction.cpp)
// ---------------------------------------------------------------------------------

// JSON keys whose values RedactForLog masks before the secure-payload test.
inline constexpr const char* REDACTED_JSON_KEYS[] = {"password", "email", "appUserEmail", "phone", "number"};
// Masked after the secure-payload test.
inline constexpr char SESSION_KEY_NAME[] = "sessionKey";
// Put in place of a masked value.
inline constexpr char REDACTION_MASK[] = "***********";
// A text holding both markers is withheld as a whole.
inline constexpr const char* SECURE_PAYLOAD_MARKERS[] = {"scriptVariables", "SECURE"};
inline constexpr char SECURE_PAYLOAD_TEXT[] = "Secure payload, cannot be logged";
// Begins every job status line.
inline constexpr char JOB_LINE_MARKER[] = "AGTJOB";

// The host's job record; the job status line shows its tag.
struct JobDescriptor
{
    std::string tag;
};

// `text` with the value of every member of `key` replaced by REDACTION_MASK. Keys are
// matched whole as UTF-8, with their escapes decoded (\uXXXX, a surrogate pair as its one
// character, \", \\, \/ and the letter escapes) and ignoring ASCII case, with any white space
// around the colon; a key holding a lone surrogate escape matches none. A string value keeps
// its quotes; a number, true, false, an array or an object becomes the JSON string of the
// mask; null stays.
// JSON held as a string inside the text is masked the same way, however its quotes are escaped
// (JSON more than 16 strings deep is masked whole). A value without its closing quote or
// bracket is masked to the end of the text, or of the string that holds it. The rest of the
// text stays as it is, so that JSON stays JSON.
std::string MaskJsonValue(const std::string& key, const std::string& text);
// SECURE_PAYLOAD_TEXT when `text` holds both SECURE_PAYLOAD_MARKERS, also when they are
// written with escapes; else `text`.
std::string MaskSecurePayload(const std::string& text);
// `text` as it may be logged: the values of REDACTED_JSON_KEYS and of the keys never to
// log (AgentLib::SENSITIVE_JSON_KEYS) masked, a secure payload withheld, then the
// session key masked.
std::string RedactForLog(const std::string& text);
// Writes RedactForLog (text) to a new file location/<name><LocalTimestamp>.<extension>,
// making `location` (not its parents) when missing. An existing file or link under that
// name is neither followed nor replaced: the file takes the stamp of a later millisecond.
// Never throws; an empty location, a name or extension holding "/", and failures of the
// folder are logged at fatal; a file that cannot be created or written is not reported.
void WriteExplicitLog(const std::string& location, const std::string& extension, const std::string& text,
                      const std::string& name);
// Logs "<tag> uid[..] name[..] status[..] result[..] " at info, with only the
// non-empty fields; a tag without JOB_LINE_MARKER is written "AGTJOB:<tag>". With all
// four fields empty, logs the prefix and "All job status params were empty!" at error.
void LogJobStatus(const std::string& uid, const std::string& name, const std::string& status,
                  const std::string& result, const JobDescriptor& job);

// ---------------------------------------------------------------------------------
// File operations, server host names and HTTP status (commonutils_files.cpp)
// ---------------------------------------------------------------------------------

// Gateway and availability errors worth another attempt.
inline constexpr int RETRYABLE_HTTP_STATUSES[] = {502, 503, 504};

// True when `path` is a directory or one was made, with its missing parents; false
// when something else is in its place. Throws boost::filesystem::filesystem_error when
// the status query or the creation fails.
bool EnsureDirectory(const std::wstring& path);
// Moves `source` to `target`, replacing a target file, in up to `attempts` attempts
// (at least one) `delayMs` apart. Across file systems a file is copied beside the
// target, renamed over it and its source removed (a directory is copied as it is).
// Element 0 tells whether the move was made; element 1 is always 0. Never throws.
std::tuple<bool, int> RenameWithRetry(const std::string& source, const std::string& target, int attempts,
                                      unsigned int delayMs);
// Reads the whole file into `content`, in up to `attempts` attempts one after the other
// until it is not empty; whether it is. A failed attempt leaves `content` as it was.
bool ReadFileWithRetries(std::string& content, const std::string& path, int attempts);
// The host name of a server label or name, lower-cased: a name within one of the
// server host tables' domains as it is; else a label of the tables, or a name that
// begins with a prefix-matching label, completed with its entry's domain; else the
// name followed by the default server domain. Only the host part counts: a trailing
// dot and a ":port" stay as written after it. Not for static initialisers.
std::string ResolveServerHost(const std::string& serverName);
// True for RETRYABLE_HTTP_STATUSES.
bool IsRetryableHttpStatus(int status);
// True for no response (0 and below) and server errors (500 and above).
bool IsServerFailureStatus(int status);
// An empty list.
std::vector<std::string> EmptyResult();

// ---------------------------------------------------------------------------------
// Identifiers, random numbers and machine id access (commonutils_ids.cpp)
// ---------------------------------------------------------------------------------

// Fallback random source of GenerateURandomGuid.
inline constexpr char URANDOM_PATH[] = "/dev/urandom";
// The distress signal sent when no UUID could be made.
inline constexpr char UUID_FAILURE_CODE[] = "AGENT_LINUX_UUID_FAILURE";
inline constexpr char UUID_FAILURE_MESSAGE[] = "Agent could not generate a UUID from urandom.";
// Token of the standard random device behind RandomInt.
inline constexpr char RANDOM_DEVICE_TOKEN[] = "default";
// Group 1 is the system UUID of a machine id (ECMAScript).
inline constexpr char MACHINE_ID_UUID_PATTERN[] = "[^;]*;([^;]+);.*";

// A version-4 UUID from 16 bytes of URANDOM_PATH. Never throws: when none can be made,
// the failure is logged, reported as a UUID_FAILURE_CODE distress signal, and the nil
// UUID is returned.
boost::uuids::uuid GenerateURandomGuid();
// The 36-character text of a new version-4 UUID from the kernel's random source, or
// from GenerateURandomGuid when that fails; "" when neither gives one.
std::string GenerateGuid();
void GenerateGuidInto(std::string& out);
// A uniformly drawn integer of [low, high], both included; 0 when low > high.
// Throws std::runtime_error when no random source can be opened.
int RandomInt(int low, int high);
// The machine id override; none in this system (false, `machineId` unchanged).
bool FindMachineIdOverride(std::string& machineId);
// The override when there is one, else GenerateMachineId.
std::string GetMachineId();
// The system UUID part of a newly generated machine id, lower-cased; "" when it has none.
std::string GetSystemUuidFromMachineId();

}  // namespace Tesmora::Common
