#include "agentlib/agentheaders.h"

#include <initializer_list>

namespace Tesmora::AgentLib {
namespace {

SensitiveJsonKeys MakeSensitiveJsonKeys(std::initializer_list<const char*> keys)
{
    SensitiveJsonKeys result;
    for (const char* key : keys) {
        const std::string quoted = std::string("\"") + key + '"';
        result.utf8.push_back(quoted);
        // The keys are ASCII: widening each byte is exact.
        result.wide.emplace_back(quoted.begin(), quoted.end());
        result.qt.push_back(QString::fromStdString(quoted));
    }
    return result;
}

}  // namespace

// Defined in construction order; destroyed in reverse order at exit.
const std::string ETAG_HEADER = "ETag";
const std::string RETRY_AFTER_HEADER = "Retry-After";
const std::string CONTENT_MD5_HEADER = "Content-MD5";
const std::string AMZ_SSE_HEADER = "x-amz-server-side-encryption";
const SensitiveJsonKeys SENSITIVE_JSON_KEYS =
    MakeSensitiveJsonKeys({"btlkProtectorNumericalPassword", "btlkProtectorExternalKeyFile", "password"});
const std::string CLOCK_UPDATED_EVENT = "CLOCK_UPDATED";

}  // namespace Tesmora::AgentLib
