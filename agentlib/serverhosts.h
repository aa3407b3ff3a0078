#pragma once

// The server host tables that complete a short server name to a host name. Every
// label and domain is a deployment setting (cmake/PravelloDeployment.cmake).
//
// Built during static initialisation: code that itself runs during static
// initialisation of another unit must not read them.

#include <map>
#include <string>

namespace Tesmora::AgentLib {

struct ServerHostEntry
{
    // Completes a label: a domain suffix when it begins with ".", otherwise a host-name
    // tail that follows the label after a ".".
    std::string domain;
    // Also completes names that only begin with the label.
    bool prefixMatch;
};

// Server label (lower case, one DNS label) to its entry.
using ServerHostTable = std::map<std::string, ServerHostEntry>;

struct ServerHostTables
{
    ServerHostTable production;
    ServerHostTable staging;
    ServerHostTable test;
};

extern const ServerHostTables SERVER_HOST_TABLES;

// The agent's main domain suffix, for a name that no table completes.
extern const std::string DEFAULT_SERVER_DOMAIN;

}  // namespace Tesmora::AgentLib
