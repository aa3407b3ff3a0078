/*
 * Holds two constants for code that fetches or runs the antivirus installer: the folder URLs on
 * the resource server and a table from installer exit code to its text. Both URLs are joined from
 * string literals at compile time, so the host setting from deploymentsettings.h has to expand to
 * a string literal. A caller turns an exit code into text by looking it up in the table.
 * QHash::value returns an empty QString for a code that has no entry, such as 0.
 */
#pragma once

// The antivirus installer's exit codes with their descriptions, and the antivirus
// folders on the agent's resource server.
//
// Defined with internal linkage: every unit that includes this header builds its own
// copy during static initialisation.

#include "agentlib/deploymentsettings.h"

#include <QHash>
#include <QString>

namespace Tesmora::AgentLib {

// Both folder URLs end in "/", so a file name can be appended to either one without adding a
// separator.
struct AvResourceUrls
{
    QString vendorFolder;  // "https://" + resource host + "/Bitdefender/"
    // This path is written out in full at its initializer rather than built from vendorFolder, so
    // a change to the vendor path has to be made in both literals.
    QString macFolder;     // the vendor folder's "MAC/" subfolder
};

static const AvResourceUrls AV_RESOURCE_URLS{
    QStringLiteral("https://" PRAVELLO_RESOURCE_HOST "/Bitdefender/"),
    QStringLiteral("https://" PRAVELLO_RESOURCE_HOST "/Bitdefender/MAC/"),
};

// The keys fall into three groups. Positive codes come from the installer process, and some of
// them share numbers with Windows error codes. The codes -1 through -9 cover failures of a modify
// operation at its update, service-stop or action stages. The code 100501 means the package could
// not be unpacked. Not every entry is a hard failure: 3010 means a silent run needs a reboot to
// finish, and -9 means the installer restarts on its own once the update is done. A code that is
// missing from the table has no description.
static const QHash<int, QString> INSTALLER_ERROR_MESSAGES{
    {1327, QStringLiteral("Account is restricted")},
    {1314, QStringLiteral("The installer was run under an user with insufficient privileges")},
    {1633, QStringLiteral("Installer.exe is not compliant with the operating system architecture")},
    {1003, QStringLiteral("The product configuration JSON could not be run at the end of the installation")},
    {1168, QStringLiteral("Installer cannot load one of its configuration files (install_config.xml, "
                          "install_x86.xml/install_x64.xml) or cannot find additional.dll")},
    {3017, QStringLiteral("A restart action is pending as a result of another maintenance (install, repair, "
                          "modify, uninstall) operation that required restart in order to finish correctly")},
    {112, QStringLiteral("There isn't enough space on the disk for the product to be installed")},
    {1151, QStringLiteral("Unsupported operating system. The list of supported operated systems can be found "
                          "here")},
    {1613, QStringLiteral("Wrong Windows Installer version installed on the machine")},
    {183, QStringLiteral("Installer.exe is already running. Or, in case installer runs silent without "
                         "\"modify\", \"repair\" or \"remove\" command line parameter specified on a machine "
                         "where the product has already been installed. This code is also returned when an "
                         "older version of the product is run over a newer version")},
    {31, QStringLiteral("Uninstalling a competitor product failed")},
    {87, QStringLiteral("The installer was started with an invalid command line or no feature was selected to "
                        "be installed. Valid installer command line arguments are defined in Installer "
                        "parameters section")},
    {3010, QStringLiteral("Error code returned when installer runs silent and it needs reboot to finish its "
                          "maintenance process")},
    {267, QStringLiteral("The installer cannot create the installation path, for any reason")},
    {1618, QStringLiteral("Another installation is in progress")},
    {161, QStringLiteral("The provided installation path is invalid")},
    {65, QStringLiteral("The provided installation path is a network drive. Installation not allowed on "
                        "network drives (including mapped drives)")},
    {86, QStringLiteral("The password provided for a maintenance operation does not match the password set at "
                        "installation")},
    {1610, QStringLiteral("Remote scan engines are selected to be installed on the system and remote scan is "
                          "not enabled or no remote scan servers are specified GetLastError() Other Windows "
                          "error codes in different situations")},
    {-1, QStringLiteral("Modify failed at update stage because of a connection problem between the client and "
                        "the update server The operation may be retried after the connection is established")},
    {-2, QStringLiteral("Modify failed at update stage because the downloaded files were corrupted The "
                        "operation may be retried after any network problem that might corrupt the files is "
                        "solved")},
    {-3, QStringLiteral("Modify failed at update stage because the connection to the update server has "
                        "timedout The operation may be retried")},
    {-4, QStringLiteral("Modify failed at update stage because the update server has not yet synchronized the "
                        "update locations(the update location hasn't been requested yet by any client; the "
                        "update server will begin to synchronize it at the first request) A retry is highly "
                        "advisable")},
    {-5, QStringLiteral("Modify failed at update stage because the update server isn't configured to "
                        "synchronize one of the requested locations The problem is complex, so a retry "
                        "wouldn't help. Contact Bitdefender support")},
    {-6, QStringLiteral("Modify failed at update stage because of other update errors. Contact Bitdefender "
                        "support")},
    {-7, QStringLiteral("Modify failed at stopping services The operation may be retried after a reboot Any "
                        "other modify attempted before rebooting will return reboot required")},
    {-8, QStringLiteral("Modify actions failed. Contact Bitdefender support Any other modify attempted before "
                        "rebooting will return reboot required")},
    {-9, QStringLiteral("Installer.exe was stopped by the update process during a modify, to be able to "
                        "replace the binary or one of its dependencies without reboot. A new instance of "
                        "installer.exe will be automatically started to continue the modify operation when "
                        "the update finishes")},
    {100501, QStringLiteral("Failed to unpack installation package")},
};

}  // namespace Tesmora::AgentLib
