#pragma once

// The DSN of a project at the crash-report service, and the endpoint it names.

#include <optional>
#include <string>

namespace crashreport {

struct Dsn
{
    std::string text;          // as given
    std::string envelopeUrl;   // scheme://host[:port][/path]/api/<project>/envelope/
    std::string publicKey;

    // "http" or "https" "://" public key [":" secret] "@" host [":" port] ["/" path] "/" project.
    // Nothing for any other text.
    static std::optional<Dsn> Parse(const std::string& text);
};

}  // namespace crashreport
