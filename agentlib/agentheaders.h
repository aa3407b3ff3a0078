#pragma once

// HTTP header names and lines, the JSON keys never to log, and the agent's file names.
//
// The std::string, QString and list constants are built during static initialisation:
// code that itself runs during static initialisation of another unit must not read them.

#include <QString>

#include <string>
#include <vector>

namespace Tesmora::AgentLib {

extern const std::string ETAG_HEADER;          // "ETag"
extern const std::string RETRY_AFTER_HEADER;   // "Retry-After"
extern const std::string CONTENT_MD5_HEADER;   // "Content-MD5"
extern const std::string AMZ_SSE_HEADER;       // "x-amz-server-side-encryption"

// JSON keys of fields that hold passwords or key material, each with its two double
// quotes, as they appear in a JSON text: "btlkProtectorNumericalPassword",
// "btlkProtectorExternalKeyFile", "password". The same texts in three string types.
struct SensitiveJsonKeys
{
    std::vector<std::string> utf8;
    std::vector<std::wstring> wide;
    std::vector<QString> qt;
};
extern const SensitiveJsonKeys SENSITIVE_JSON_KEYS;

extern const std::string CLOCK_UPDATED_EVENT;  // "CLOCK_UPDATED"

inline constexpr const char* FILE_BIN_NAME = "ktfile.bin";
inline constexpr const char* GENERIC_FILE_BIN_NAME = "ktgenericfile.bin";

// Complete header lines, without a line end.
struct HttpHeaderLines
{
    const char* contentEncodingGzip;
    const char* acceptJson;
    const char* contentTypeJson;
};
inline constexpr HttpHeaderLines HTTP_HEADER_LINES{
    "Content-Encoding: gzip",
    "Accept: application/json",
    "Content-Type: application/json",
};

}  // namespace Tesmora::AgentLib
