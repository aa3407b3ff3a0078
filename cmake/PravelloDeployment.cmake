# Deployment settings: the host names and domains of the agent's servers, compiled
# into the agent support library (generated/agentlib/deploymentsettings.h). The
# defaults are placeholders under reserved example domains; a deployment sets its own
# values in the CMake cache.
#
# A server host table is a list of "label=domain" entries, "label*=domain" for an
# entry that also completes names which only begin with the label. A domain that
# begins with "." is a suffix; any other domain is a host-name tail that follows the
# label after a ".". The text %AGENT_DOMAIN% in an entry or in the default server
# domain stands for PRAVELLO_AGENT_DOMAIN.
set(PRAVELLO_AGENT_DOMAIN "agent.example.com" CACHE STRING
    "Main domain of the agent servers")
set(PRAVELLO_RESOURCE_HOST "resources.example.com" CACHE STRING
    "Host of the agent's resource server")
set(PRAVELLO_TOKEN_LOOKUP_HOST "token-lookup.example.com" CACHE STRING
    "Host of the production token lookup service")
set(PRAVELLO_TOKEN_LOOKUP_DEV_HOST "token-lookup.dev.example.com" CACHE STRING
    "Host of the development token lookup service")
set(PRAVELLO_DEFAULT_SERVER_DOMAIN ".%AGENT_DOMAIN%" CACHE STRING
    "Suffix of a server name that no server host table completes")
set(PRAVELLO_PRODUCTION_SERVER_HOSTS
    "product=.product.example.net"
    "agent1=.%AGENT_DOMAIN%"
    "agent2=.%AGENT_DOMAIN%"
    "agent3=.%AGENT_DOMAIN%"
    "agent4=.%AGENT_DOMAIN%"
    "agent5=region1.%AGENT_DOMAIN%"
    "service1*=.service1.example.net"
    "service2*=.service2.example.net"
    "service3*=.service3.example.net"
    "service4*=.service4.example.net"
    "service5*=.service5.example.net"
    "partner=partner.example.org"
    "customer=customer.example.org"
    CACHE STRING "Production server host table")
set(PRAVELLO_STAGING_SERVER_HOSTS
    "staging=staging.example.com"
    CACHE STRING "Staging server host table")
set(PRAVELLO_TEST_SERVER_HOSTS
    "test1=test1.example.net"
    "test2=test2.example.net"
    "test3=test3.example.net"
    "dev*=.%AGENT_DOMAIN%"
    "releasetest=.%AGENT_DOMAIN%"
    "hotfixtest=.%AGENT_DOMAIN%"
    CACHE STRING "Test server host table")

# The crash-report service's DSN of the distress monitor. Empty: crash reports stay on the
# computer and nothing is uploaded.
set(PRAVELLO_DISTRESS_SENTRY_DSN "" CACHE STRING
    "DSN of the crash-report project (https://<public key>@<host>/<project number>)")

set(_pravello_host_regex "^[A-Za-z0-9.-]+$")

function(_pravello_expand_domain out_var text)
    string(REPLACE "%AGENT_DOMAIN%" "${PRAVELLO_AGENT_DOMAIN}" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(_pravello_check_host setting value)
    if(NOT value MATCHES "${_pravello_host_regex}")
        message(FATAL_ERROR "${setting}: \"${value}\" is not a host name or domain")
    endif()
endfunction()

# C++ initialisers {"label", {"domain", prefixMatch}}, one per entry of a table.
function(_pravello_server_host_entries out_var setting)
    set(entries "")
    foreach(entry IN LISTS ${setting})
        if(NOT entry MATCHES "^([a-z0-9][a-z0-9-]*)(\\*?)=(.+)$")
            message(FATAL_ERROR "${setting}: \"${entry}\" is not label=domain or label*=domain")
        endif()
        set(label "${CMAKE_MATCH_1}")
        set(prefix_match false)
        if(CMAKE_MATCH_2)
            set(prefix_match true)
        endif()
        _pravello_expand_domain(domain "${CMAKE_MATCH_3}")
        _pravello_check_host(${setting} "${domain}")
        string(APPEND entries " \\\n    {\"${label}\", {\"${domain}\", ${prefix_match}}},")
    endforeach()
    set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

foreach(setting PRAVELLO_AGENT_DOMAIN PRAVELLO_RESOURCE_HOST PRAVELLO_TOKEN_LOOKUP_HOST
                PRAVELLO_TOKEN_LOOKUP_DEV_HOST)
    _pravello_check_host(${setting} "${${setting}}")
endforeach()
if(NOT PRAVELLO_DISTRESS_SENTRY_DSN MATCHES
       "^(https?://[A-Za-z0-9]+@[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~-]+)*/[0-9]+)?$")
    message(FATAL_ERROR "PRAVELLO_DISTRESS_SENTRY_DSN: \"${PRAVELLO_DISTRESS_SENTRY_DSN}\" is not a DSN")
endif()
_pravello_expand_domain(DEFAULT_SERVER_DOMAIN "${PRAVELLO_DEFAULT_SERVER_DOMAIN}")
_pravello_check_host(PRAVELLO_DEFAULT_SERVER_DOMAIN "${DEFAULT_SERVER_DOMAIN}")
_pravello_server_host_entries(PRODUCTION_SERVER_HOSTS PRAVELLO_PRODUCTION_SERVER_HOSTS)
_pravello_server_host_entries(STAGING_SERVER_HOSTS PRAVELLO_STAGING_SERVER_HOSTS)
_pravello_server_host_entries(TEST_SERVER_HOSTS PRAVELLO_TEST_SERVER_HOSTS)

configure_file("${PROJECT_SOURCE_DIR}/agentlib/deploymentsettings.h.in"
               "${PROJECT_BINARY_DIR}/generated/agentlib/deploymentsettings.h" @ONLY)
