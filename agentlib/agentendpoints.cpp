/*
 * Defines the 32 server-relative endpoint paths as namespace-scope std::string objects, then
 * gathers their addresses into AGENT_ENDPOINT_PATHS. The strings are built by dynamic
 * initialisation in the order written. The array holds only addresses of static objects, which are
 * constant expressions, so it is constant-initialised before any dynamic initialisation runs. A
 * pointer in it leads to a built string only after this unit's initialisation has reached that
 * string.
 */
#include "agentlib/agentendpoints.h"

namespace Tesmora::AgentLib {

// Defined in construction order; destroyed in reverse order at exit.
const std::string AGENT_SUBMIT_DATA_PATH = "agent/submit/data";
// Differs from AGENT_SUBMIT_DATA_PATH only by the query "?timestamps=true", so this text is not a
// bare path.
const std::string AGENT_SUBMIT_DATA_TIMESTAMPS_PATH = "agent/submit/data?timestamps=true";
const std::string AGENT_SUBMIT_ACTIVITY_PATH = "agent/submit/activity";
const std::string AGENT_BOOTDATA_PATH = "agent/bootdata";
const std::string AGENT_CONFIG_MONITORING_PATH = "agent/config/monitoring";
const std::string AGENT_SUBMIT_JOB_PATH = "agent/submit/job";
const std::string AGENT_SIGNAL_PATH = "agent/signal";
const std::string AGENT_SETNODEPRODUCT_PATH = "agent/setnodeproduct";
const std::string AGENT_SETNODECONFIG_PATH = "agent/setnodeconfig";
const std::string AGENT_CONFIG_SHADOWPROTECT_PATH = "agent/config/shadowprotect";
const std::string AGENT_JOB_SHADOWPROTECT_PATH = "agent/job/shadowprotect";
const std::string AGENT_CONFIG_SPLASHTOP_PATH = "agent/config/splashtop";
const std::string AGENT_CONFIG_TEAMVIEWER_PATH = "agent/config/teamviewer";
const std::string AGENT_CONFIG_PATCHMANAGEMENT_PATH = "agent/config/patchmanagement";
const std::string AGENT_CONFIG_IMAGEMANAGER_PATH = "agent/config/imagemanager";
const std::string AGENT_CONFIG_ANTIVIRUS_PATH = "agent/config/antivirus";
const std::string AGENT_CONFIG_SOFTWARE_PATCH_MANAGEMENT_PATH = "agent/config/softwarePatchManagement";
const std::string AGENT_CONFIG_ACTIONSETSCHEDULES_PATH = "agent/config/actionsetschedules";
const std::string AGENT_CONFIG_CONDITIONS_PATH = "agent/config/conditions";
// Same text as AGENT_CONFIG_SHADOWPROTECT_PATH but a distinct object. Both addresses are in
// AGENT_ENDPOINT_PATHS, so that text occurs there twice behind two different pointers.
const std::string AGENT_CONFIG_SHADOWPROTECT_PATH_2 = "agent/config/shadowprotect";
const std::string AGENT_CONFIG_TRAY_ICON_PATH = "agent/config/trayIcon";
const std::string AGENT_CONFIG_NETWORKLOCATION_PATH = "agent/config/networklocation";
const std::string AGENT_CONFIG_ENCRYPTION_PATH = "agent/config/encryption";
const std::string AGENT_CONFIG_BACKUP_PATH = "agent/config/backup";
const std::string AGENT_JOB_SOFTWARE_PATCH_MANAGEMENT_PATH = "agent/job/SOFTWARE_PATCH_MANAGEMENT";
const std::string AGENT_JOB_PATCH_MANAGEMENT_PATH = "agent/job/patch_management";
const std::string AGENT_JOB_TEAMVIEWER_PATH = "agent/job/teamviewer";
const std::string AGENT_JOB_CONDITION_PATH = "agent/job/condition";
const std::string AGENT_JOB_IMAGEMANAGER_PATH = "agent/job/imagemanager";
const std::string AGENT_JOB_ACTIONSET_PATH = "agent/job/actionset";
const std::string AGENT_JOB_ANTIVIRUS_PATH = "agent/job/antivirus";
const std::string AGENT_JOB_CLOUDBERRY_PATH = "agent/job/cloudberry";

// Holds the addresses in the same order as the definitions above. The size 32 is fixed by the
// type. Listing more entries fails to compile, but listing fewer leaves the trailing pointers null
// without any error, so a new path needs both an entry here and a larger size.
const std::array<const std::string*, 32> AGENT_ENDPOINT_PATHS{
    &AGENT_SUBMIT_DATA_PATH,
    &AGENT_SUBMIT_DATA_TIMESTAMPS_PATH,
    &AGENT_SUBMIT_ACTIVITY_PATH,
    &AGENT_BOOTDATA_PATH,
    &AGENT_CONFIG_MONITORING_PATH,
    &AGENT_SUBMIT_JOB_PATH,
    &AGENT_SIGNAL_PATH,
    &AGENT_SETNODEPRODUCT_PATH,
    &AGENT_SETNODECONFIG_PATH,
    &AGENT_CONFIG_SHADOWPROTECT_PATH,
    &AGENT_JOB_SHADOWPROTECT_PATH,
    &AGENT_CONFIG_SPLASHTOP_PATH,
    &AGENT_CONFIG_TEAMVIEWER_PATH,
    &AGENT_CONFIG_PATCHMANAGEMENT_PATH,
    &AGENT_CONFIG_IMAGEMANAGER_PATH,
    &AGENT_CONFIG_ANTIVIRUS_PATH,
    &AGENT_CONFIG_SOFTWARE_PATCH_MANAGEMENT_PATH,
    &AGENT_CONFIG_ACTIONSETSCHEDULES_PATH,
    &AGENT_CONFIG_CONDITIONS_PATH,
    &AGENT_CONFIG_SHADOWPROTECT_PATH_2,
    &AGENT_CONFIG_TRAY_ICON_PATH,
    &AGENT_CONFIG_NETWORKLOCATION_PATH,
    &AGENT_CONFIG_ENCRYPTION_PATH,
    &AGENT_CONFIG_BACKUP_PATH,
    &AGENT_JOB_SOFTWARE_PATCH_MANAGEMENT_PATH,
    &AGENT_JOB_PATCH_MANAGEMENT_PATH,
    &AGENT_JOB_TEAMVIEWER_PATH,
    &AGENT_JOB_CONDITION_PATH,
    &AGENT_JOB_IMAGEMANAGER_PATH,
    &AGENT_JOB_ACTIONSET_PATH,
    &AGENT_JOB_ANTIVIRUS_PATH,
    &AGENT_JOB_CLOUDBERRY_PATH,
};

}  // namespace Tesmora::AgentLib
