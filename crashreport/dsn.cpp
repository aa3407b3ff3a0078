/*
 * Checks a DSN text piece by piece and derives from it the public key and the envelope endpoint
 * URL. Parse splits off the scheme, the credentials before the first '@', the host and port up to
 * the first '/', and the path, whose last segment is the numeric project. The helpers each check
 * the characters of one piece.
 */
#include "crashreport/dsn.h"

#include <algorithm>
#include <cctype>

namespace crashreport {
namespace {

bool IsDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A host name or IPv4 address, with an optional port.
bool IsHostAndPort(const std::string& text)
{
    const std::size_t colon = text.find(':');
    const std::string host = text.substr(0, colon);
    // A colon needs a non-empty, all-digit port after it, so "host:" and "host:x" are rejected.
    if (colon != std::string::npos && !IsDigits(text.substr(colon + 1)))
        return false;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

bool IsPathSegmentText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
    });
}

}  // namespace

std::optional<Dsn> Dsn::Parse(const std::string& text)
{
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    const std::string scheme = text.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;

    const std::string rest = text.substr(schemeEnd + 3);
    const std::size_t at = rest.find('@');
    const std::size_t slash = rest.find('/');
    // The first '/' must come after the '@', so credentials cannot hold a slash and a DSN with no
    // path is rejected.
    if (at == std::string::npos || slash == std::string::npos || slash < at)
        return std::nullopt;
    const std::string credentials = rest.substr(0, at);
    // Any secret after ':' is dropped: only the key is kept and checked.
    const std::string key = credentials.substr(0, credentials.find(':'));
    const std::string hostAndPort = rest.substr(at + 1, slash - at - 1);
    const std::string path = rest.substr(slash);  // "/" [path "/"] project
    const std::size_t lastSlash = path.rfind('/');
    const std::string prefix = path.substr(0, lastSlash);
    const std::string project = path.substr(lastSlash + 1);

    const auto keyCharacter = [](unsigned char c) { return std::isalnum(c) != 0; };
    // The prefix may not contain "//" or end in '/', so none of its segments is empty.
    if (key.empty() || !std::all_of(key.begin(), key.end(), keyCharacter) || !IsHostAndPort(hostAndPort) ||
        !IsDigits(project) || !IsPathSegmentText(prefix) || prefix.find("//") != std::string::npos ||
        (!prefix.empty() && prefix.back() == '/'))
        return std::nullopt;

    Dsn dsn;
    dsn.text = text;
    dsn.publicKey = key;
    dsn.envelopeUrl = scheme + "://" + hostAndPort + prefix + "/api/" + project + "/envelope/";
    return dsn;
}

}  // namespace crashreport
