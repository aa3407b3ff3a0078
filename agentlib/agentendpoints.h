/*
 * Declares the agent's server endpoints in two forms. The 32 std::string paths are defined in
 * agentendpoints.cpp and are reached one by one or through AGENT_ENDPOINT_PATHS. The 42 C-string
 * constants are inline constexpr: every unit shares one definition fixed at compile time, readable
 * at any point, static initialisation included. Several constants repeat a relative path with
 * "/ws/" in front. These are separate texts, not derived from each other, so changing one leaves
 * its twin unchanged.
 */
#pragma once

// The agent's endpoints on its server.
//
// AGENT_ENDPOINT_PATHS are paths relative to the server's "/ws/" root, built during
// static initialisation (code that runs during static initialisation of another unit
// must not read them). AGENT_ENDPOINT_CONSTANTS are fixed data: absolute paths, a few
// relative ones and the token lookup service addresses.

#include "agentlib/deploymentsettings.h"

#include <array>
#include <string>

namespace Tesmora::AgentLib {

// Declared here and defined in agentendpoints.cpp. As an extern std::string it is built at run
// time, unlike the constexpr constants further down.
extern const std::string AGENT_SUBMIT_DATA_PATH;
extern const std::string AGENT_SUBMIT_DATA_TIMESTAMPS_PATH;
extern const std::string AGENT_SUBMIT_ACTIVITY_PATH;
extern const std::string AGENT_BOOTDATA_PATH;
extern const std::string AGENT_CONFIG_MONITORING_PATH;
extern const std::string AGENT_SUBMIT_JOB_PATH;
extern const std::string AGENT_SIGNAL_PATH;
extern const std::string AGENT_SETNODEPRODUCT_PATH;
extern const std::string AGENT_SETNODECONFIG_PATH;
extern const std::string AGENT_CONFIG_SHADOWPROTECT_PATH;
extern const std::string AGENT_JOB_SHADOWPROTECT_PATH;
extern const std::string AGENT_CONFIG_SPLASHTOP_PATH;
extern const std::string AGENT_CONFIG_TEAMVIEWER_PATH;
extern const std::string AGENT_CONFIG_PATCHMANAGEMENT_PATH;
extern const std::string AGENT_CONFIG_IMAGEMANAGER_PATH;
extern const std::string AGENT_CONFIG_ANTIVIRUS_PATH;
extern const std::string AGENT_CONFIG_SOFTWARE_PATCH_MANAGEMENT_PATH;
extern const std::string AGENT_CONFIG_ACTIONSETSCHEDULES_PATH;
extern const std::string AGENT_CONFIG_CONDITIONS_PATH;
extern const std::string AGENT_CONFIG_SHADOWPROTECT_PATH_2;  // a second constant of the same path
extern const std::string AGENT_CONFIG_TRAY_ICON_PATH;
extern const std::string AGENT_CONFIG_NETWORKLOCATION_PATH;
extern const std::string AGENT_CONFIG_ENCRYPTION_PATH;
extern const std::string AGENT_CONFIG_BACKUP_PATH;
extern const std::string AGENT_JOB_SOFTWARE_PATCH_MANAGEMENT_PATH;
extern const std::string AGENT_JOB_PATCH_MANAGEMENT_PATH;
extern const std::string AGENT_JOB_TEAMVIEWER_PATH;
extern const std::string AGENT_JOB_CONDITION_PATH;
extern const std::string AGENT_JOB_IMAGEMANAGER_PATH;
extern const std::string AGENT_JOB_ACTIONSET_PATH;
extern const std::string AGENT_JOB_ANTIVIRUS_PATH;
extern const std::string AGENT_JOB_CLOUDBERRY_PATH;

// The 32 paths above, in construction order.
extern const std::array<const std::string*, 32> AGENT_ENDPOINT_PATHS;

// Equals "/ws/" followed by AGENT_SUBMIT_DATA_PATH, written out in full so no concatenation
// happens at run time.
inline constexpr const char* WS_AGENT_SUBMIT_DATA_ENDPOINT = "/ws/agent/submit/data";
inline constexpr const char* WS_AGENT_SUBMIT_JOB_ENDPOINT = "/ws/agent/submit/job";
// Holds "/ws/" plus the text of AGENT_SIGNAL_PATH, with no trailing '/'.
inline constexpr const char* SIGNAL_PATH_PREFIX = "/ws/agent/signal";
inline constexpr const char* WS_AGENT_SETNODEPRODUCT_ENDPOINT = "/ws/agent/setnodeproduct";
inline constexpr const char* WS_AGENT_SUBMIT_ACTIVITY_ENDPOINT = "/ws/agent/submit/activity";
// The "trayIcon" segment keeps its capital I, matching AGENT_CONFIG_TRAY_ICON_PATH.
inline constexpr const char* WS_AGENT_CONFIG_TRAY_ICON_ENDPOINT = "/ws/agent/config/trayIcon";
inline constexpr const char* WS_AGENT_HELPREQUEST_ENDPOINT = "/ws/agent/helprequest";
inline constexpr const char* WS_AGENT_VERSION_ENDPOINT = "/ws/agent/version";
inline constexpr const char* WS_AGENT_LOGIN_ENDPOINT = "/ws/agent/login";
inline constexpr const char* WS_AGENT_REGISTER_ENDPOINT = "/ws/agent/register";
// One of the constants that has no counterpart among the 32 relative std::string paths.
inline constexpr const char* WS_AGENT_CONFIG_SCHEDULED_TASK_ENDPOINT = "/ws/agent/config/scheduledTask";
inline constexpr const char* WS_AGENT_CONFIG_ACTIONSETSCHEDULES_ENDPOINT = "/ws/agent/config/actionsetschedules";
inline constexpr const char* WS_AGENT_JOB_ACTIONSET_ENDPOINT = "/ws/agent/job/actionset";
inline constexpr const char* WS_AGENT_CONFIG_CONDITIONS_ENDPOINT = "/ws/agent/config/conditions";
inline constexpr const char* WS_AGENT_JOB_CONDITION_ENDPOINT = "/ws/agent/job/condition";
inline constexpr const char* WS_AGENT_CONFIG_ANTIVIRUS_ENDPOINT = "/ws/agent/config/antivirus";
inline constexpr const char* WS_AGENT_JOB_ANTIVIRUS_ENDPOINT = "/ws/agent/job/antivirus";
inline constexpr const char* WS_AGENT_CONFIG_SPLASHTOP_ENDPOINT = "/ws/agent/config/splashtop";
inline constexpr const char* WS_AGENT_CONFIG_CONNECTWISE_ENDPOINT = "/ws/agent/config/connectwise";
inline constexpr const char* WS_AGENT_BOOTDATA_ENDPOINT = "/ws/agent/bootdata";
inline constexpr const char* WS_AGENT_CONFIG_MONITORING_ENDPOINT = "/ws/agent/config/monitoring";
inline constexpr const char* WS_AGENT_ACCESS_AUTHORIZE_ENDPOINT = "/ws/agent/access/authorize";
inline constexpr const char* WS_AGENT_CONFIG_BACKUP_ENDPOINT = "/ws/agent/config/backup";
// Spelled "networkLocation" with a capital L, while AGENT_CONFIG_NETWORKLOCATION_PATH is all lower
// case, so a case-sensitive comparison of the two tails does not match.
inline constexpr const char* WS_AGENT_CONFIG_NETWORK_LOCATION_ENDPOINT = "/ws/agent/config/networkLocation";
// A different path from WS_AGENT_JOB_CLOUDBERRY_ENDPOINT on the next line. That one, not this one,
// is "/ws/" plus AGENT_JOB_CLOUDBERRY_PATH.
inline constexpr const char* WS_AGENT_JOB_CLOUDBERRY_BACKUP_ENDPOINT = "/ws/agent/job/cloudberry_backup";
inline constexpr const char* WS_AGENT_JOB_CLOUDBERRY_ENDPOINT = "/ws/agent/job/cloudberry";
inline constexpr const char* WS_AGENT_CONFIG_ENCRYPTION_ENDPOINT = "/ws/agent/config/encryption";
// Like the two lines after it, this has no counterpart among the 32 relative paths.
inline constexpr const char* WS_AGENT_BRENWICK_CREDENTIALS_ENDPOINT = "/ws/agent/brenwick/credentials";
inline constexpr const char* WS_AGENT_JOB_BRENWICK_BACKUP_ENDPOINT = "/ws/agent/job/brenwick_backup";
inline constexpr const char* WS_AGENT_JOB_BRENWICK_ENDPOINT = "/ws/agent/job/brenwick";
inline constexpr const char* WS_AGENT_CREDENTIAL_ENDPOINT = "/ws/agent/credential";
// Relative, like the std::string paths: it lacks the leading "/ws/" that most constants here
// carry. It and the two submit constants two and three lines down are the only relative entries;
// the token lookup URLs are absolute with a scheme and host.
inline constexpr const char* AGENT_CONFIG_AGENTUNINSTALLER_ENDPOINT = "agent/config/agentuninstaller";
// Absolute, while the discovery-job submit constant on the next line is relative.
inline constexpr const char* WS_AGENT_DISCOVERY_JOB_JOBS_ENDPOINT = "/ws/agent/discovery-job/jobs";
inline constexpr const char* AGENT_SUBMIT_DISCOVERY_JOB_ENDPOINT = "agent/submit/discovery-job";
inline constexpr const char* AGENT_SUBMIT_CANDIDATE_NODE_DEPLOYMENTS_ENDPOINT = "agent/submit/candidate-node-deployments";
inline constexpr const char* WS_AGENT_INSTALLER_GENERIC_MSI_INSTALLER_ENDPOINT = "/ws/agent/installer/generic-msi-installer";
inline constexpr const char* WS_AGENT_CONFIG_TEAMVIEWER_ENDPOINT = "/ws/agent/config/teamviewer";
inline constexpr const char* WS_AGENT_CONFIG_CHAT_ENDPOINT = "/ws/agent/config/chat";
// Lies under "/ws/chat/" rather than "/ws/agent/", unlike every other "/ws/" constant here.
inline constexpr const char* WS_CHAT_NODE_CHATS_ENDPOINT = "/ws/chat/node-chats";
// Built by adjacent string-literal concatenation, so PRAVELLO_TOKEN_LOOKUP_HOST must expand to a
// string literal. The result is a full https URL, not a path on the agent's own server.
inline constexpr const char* TOKEN_LOOKUP_PRODUCTION_URL = "https://" PRAVELLO_TOKEN_LOOKUP_HOST "/ws/global-token-lookup";
// Differs from the production URL only in the host macro, so both end in the same
// "/ws/global-token-lookup" path.
inline constexpr const char* TOKEN_LOOKUP_DEVELOPMENT_URL = "https://" PRAVELLO_TOKEN_LOOKUP_DEV_HOST "/ws/global-token-lookup";
// The only constant whose last segment is a number, "/0". It is a fixed compile-time text, not
// filled in at run time.
inline constexpr const char* WS_AGENT_CONFIG_BROWSER_MANAGEMENT_0_ENDPOINT = "/ws/agent/config/browserManagement/0";

// The 42 constants above, in order.
inline constexpr std::array<const char*, 42> AGENT_ENDPOINT_CONSTANTS{
    WS_AGENT_SUBMIT_DATA_ENDPOINT,
    WS_AGENT_SUBMIT_JOB_ENDPOINT,
    SIGNAL_PATH_PREFIX,
    WS_AGENT_SETNODEPRODUCT_ENDPOINT,
    WS_AGENT_SUBMIT_ACTIVITY_ENDPOINT,
    WS_AGENT_CONFIG_TRAY_ICON_ENDPOINT,
    WS_AGENT_HELPREQUEST_ENDPOINT,
    WS_AGENT_VERSION_ENDPOINT,
    WS_AGENT_LOGIN_ENDPOINT,
    WS_AGENT_REGISTER_ENDPOINT,
    WS_AGENT_CONFIG_SCHEDULED_TASK_ENDPOINT,
    WS_AGENT_CONFIG_ACTIONSETSCHEDULES_ENDPOINT,
    WS_AGENT_JOB_ACTIONSET_ENDPOINT,
    WS_AGENT_CONFIG_CONDITIONS_ENDPOINT,
    WS_AGENT_JOB_CONDITION_ENDPOINT,
    WS_AGENT_CONFIG_ANTIVIRUS_ENDPOINT,
    WS_AGENT_JOB_ANTIVIRUS_ENDPOINT,
    WS_AGENT_CONFIG_SPLASHTOP_ENDPOINT,
    WS_AGENT_CONFIG_CONNECTWISE_ENDPOINT,
    WS_AGENT_BOOTDATA_ENDPOINT,
    WS_AGENT_CONFIG_MONITORING_ENDPOINT,
    WS_AGENT_ACCESS_AUTHORIZE_ENDPOINT,
    WS_AGENT_CONFIG_BACKUP_ENDPOINT,
    WS_AGENT_CONFIG_NETWORK_LOCATION_ENDPOINT,
    WS_AGENT_JOB_CLOUDBERRY_BACKUP_ENDPOINT,
    WS_AGENT_JOB_CLOUDBERRY_ENDPOINT,
    WS_AGENT_CONFIG_ENCRYPTION_ENDPOINT,
    WS_AGENT_BRENWICK_CREDENTIALS_ENDPOINT,
    WS_AGENT_JOB_BRENWICK_BACKUP_ENDPOINT,
    WS_AGENT_JOB_BRENWICK_ENDPOINT,
    WS_AGENT_CREDENTIAL_ENDPOINT,
    AGENT_CONFIG_AGENTUNINSTALLER_ENDPOINT,
    WS_AGENT_DISCOVERY_JOB_JOBS_ENDPOINT,
    AGENT_SUBMIT_DISCOVERY_JOB_ENDPOINT,
    AGENT_SUBMIT_CANDIDATE_NODE_DEPLOYMENTS_ENDPOINT,
    WS_AGENT_INSTALLER_GENERIC_MSI_INSTALLER_ENDPOINT,
    WS_AGENT_CONFIG_TEAMVIEWER_ENDPOINT,
    WS_AGENT_CONFIG_CHAT_ENDPOINT,
    WS_CHAT_NODE_CHATS_ENDPOINT,
    TOKEN_LOOKUP_PRODUCTION_URL,
    TOKEN_LOOKUP_DEVELOPMENT_URL,
    WS_AGENT_CONFIG_BROWSER_MANAGEMENT_0_ENDPOINT,
};

}  // namespace Tesmora::AgentLib
