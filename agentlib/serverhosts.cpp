/*
 * Fills the three server host tables and the default domain from deployment setting macros; each
 * table's braces wrap a macro that lists its entries.
 */
#include "agentlib/serverhosts.h"

#include "agentlib/deploymentsettings.h"

namespace Tesmora::AgentLib {

const ServerHostTables SERVER_HOST_TABLES{
    {PRAVELLO_PRODUCTION_SERVER_HOSTS},
    {PRAVELLO_STAGING_SERVER_HOSTS},
    {PRAVELLO_TEST_SERVER_HOSTS},
};

const std::string DEFAULT_SERVER_DOMAIN = PRAVELLO_DEFAULT_SERVER_DOMAIN;

}  // namespace Tesmora::AgentLib
