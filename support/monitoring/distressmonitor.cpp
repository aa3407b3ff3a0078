/*
 * Implements the distress monitor. Breadcrumbs and distress signals are logged, signals are
 * throttled through the shared store, and both go to the crash reporter once it runs. Set-up is
 * lazy: each TrySentry call runs m_trySentry under a mutex. That is SetUpSentry until the step
 * either fails to start the reporter (then a constant false) or succeeds (then the enabled test).
 * SetUpSentry reads the identity and version fields that SetVersions and SetIdentity stored,
 * installs the crash handler, and queues the reporter's close for the destructor.
 */
#include "support/monitoring/distressmonitor.h"

#include "agentlib/antivirusinstaller.h"
#include "crashreport/crashreport.h"
#include "logging/kt_logger.h"
#include "support/monitoring/distresssignal.h"

#include <fmt/format.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

// The crash handler's resource collection (crashpad.qrc), linked into every program.
int qInitResources_crashpad();

namespace Tesmora::Common {
namespace {

constexpr char kProgramDataDirectory[] = "/opt/TesmoraAgent/programdata";
constexpr char kCrashpadHandlerName[] = "crashpad_handler";
constexpr char kUnknownEnvironment[] = "Unknown";
constexpr char kHttpsPrefix[] = "https:";
constexpr char kDeviceTag[] = "device.uuid";

// Mode 0550: owner and group may read and run the handler; nobody may write it, and others get
// nothing.
constexpr QFileDevice::Permissions kHandlerPermissions =
    QFileDevice::ReadUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup;

// Pairs the crash reporter's name for a level with the logger severity the same level is logged
// at.
struct LevelEntry
{
    const char* name;  // of the breadcrumb
    int severity;      // of the log line
};

// Maps the header's int levels: 2 gives {"error", 4}; 0 and any unlisted value, such as 7, give
// {"info", 2}. Severity 1 marks debug, which AddBreadcrumb logs only when debug logging is on.
LevelEntry LevelOf(int level)
{
    switch (level) {
    case -1: return {"debug", 1};
    case 1: return {"warning", 3};
    case 2: return {"error", 4};
    case 3: return {"fatal", 5};
    default: return {"info", 2};
    }
}

// A level outside the crash reporter's range reports as info.
sentry_level_t CrashReportLevel(int level)
{
    // The header's ints equal the reporter's own levels, so a value in range is cast unchanged: 1
    // stays warning, while 5 or -2 become info.
    return level >= SENTRY_LEVEL_DEBUG && level <= SENTRY_LEVEL_FATAL ? static_cast<sentry_level_t>(level)
                                                                      : SENTRY_LEVEL_INFO;
}

// The host without its slashes and a leading "https:": "https://name/" gives "name".
std::string EnvironmentOf(const std::string& host)
{
    std::string environment = host.empty() ? kUnknownEnvironment : host;
    environment.erase(std::remove(environment.begin(), environment.end(), '/'), environment.end());
    if (environment.rfind(kHttpsPrefix, 0) == 0)
        environment.erase(0, std::strlen(kHttpsPrefix));
    return environment;
}

void SetString(sentry_value_t object, const char* key, const std::string& value)
{
    sentry_value_set_by_key(object, key, sentry_value_new_string(value.c_str()));
}

// An empty value never clears a field that is already known.
void CopyIfNotEmpty(std::string& field, const std::string& value)
{
    if (!value.empty())
        field = value;
}

// The reverse of CopyIfNotEmpty: a field already known is never replaced.
void FillIfEmpty(std::string& field, const std::string& value)
{
    if (field.empty())
        field = value;
}

}  // namespace

// One pointer for the whole process, null until SetStorage; it is not owned and is set without a
// lock, so it is set before reporting threads start.
DistressStorage* DistressMonitor::s_storage = nullptr;

const char* StateName(State state)
{
    switch (state) {
    case Disabled: return "disabled";
    case Enabled: return "enabled";
    }
    // Reached only for a value outside the enum, such as a cast int.
    return "???";
}

// The first TrySentry runs SetUpSentry; the lambda holds this, so it is valid only while the
// monitor lives.
DistressMonitor::DistressMonitor() : m_trySentry([this] { return SetUpSentry(); }) {}

DistressMonitor::~DistressMonitor()
{
    // Callbacks run in the order they were added; SetUpSentry adds the reporter's close here.
    for (const std::function<void()>& callback : m_onShutdown)
        callback();
    // Clears the singleton's pointer, so a later Instance() call builds a new monitor instead of
    // returning this deleted one.
    Forget(this);
}

void DistressMonitor::SetStorage(DistressStorage* storage)
{
    s_storage = storage;
}

DistressStorage* DistressMonitor::GetStorage()
{
    return s_storage;
}

void DistressMonitor::SetState(State state)
{
    // Atomic, so any thread may switch it; disabling after set-up makes TrySentry return false but
    // does not close the reporter.
    m_state = state;
}

State DistressMonitor::GetState() const
{
    return m_state;
}

void DistressMonitor::SetVersions(const std::string& agentVersion, const std::string& patcherVersion, int nodeId)
{
    CopyIfNotEmpty(m_agentVersion, agentVersion);
    CopyIfNotEmpty(m_patcherVersion, patcherVersion);
    // The node id is stored even when it is 0.
    m_nodeId = nodeId;
}

bool DistressMonitor::SetIdentity(const std::string& host, const std::string& agentVersion,
                                  const std::string& nodeUid, const std::string& divisionUid,
                                  const std::string& clientUid)
{
    CopyIfNotEmpty(m_host, host);
    // Unlike the other fields, a known agent version is kept even when a new one is passed.
    if (m_agentVersion.empty())
        m_agentVersion = agentVersion;
    CopyIfNotEmpty(m_nodeUid, nodeUid);
    CopyIfNotEmpty(m_divisionUid, divisionUid);
    CopyIfNotEmpty(m_clientUid, clientUid);
    // The set-up reads the fields as they are now, and only once, so values stored after a
    // successful set-up never reach the reporter's user.
    return TrySentry();
}

void DistressMonitor::SetMissingIdentity(const std::string& divisionUid, const std::string& clientUid,
                                         const std::string& host)
{
    FillIfEmpty(m_divisionUid, divisionUid);
    FillIfEmpty(m_clientUid, clientUid);
    FillIfEmpty(m_host, host);
}

long DistressMonitor::GetLastSignalTime(const std::string& code) const
{
    return DistressSignal::GetLastSentTime(s_storage, code);
}

std::string DistressMonitor::PrepareMessage(const std::string& message)
{
    return message;
}

bool DistressMonitor::ExtractCrashpadHandler(const QString& target)
{
    // Registers the linked resource collection so that the ":/" resource path resolves.
    qInitResources_crashpad();
    const QString resource = QString::fromLatin1(CRASHPAD_HANDLER_RESOURCE);
    if (!QFile::exists(resource)) {
        KT_LOG_DEBUG("Crashpad handler file is not found in resources");
        return false;
    }
    if (QFile::exists(target)) {
        // A target as new as the resource or newer is kept as it is.
        if (!(QFileInfo(target).lastModified() < QFileInfo(resource).lastModified()))
            return true;
        // QFile::copy does not overwrite an existing file, so the older handler must be removed
        // first.
        if (!QFile::remove(target))
            return true;  // the old handler stays in use
    }
    if (!QFile::copy(resource, target))
        return false;
    if (QFile::setPermissions(target, kHandlerPermissions))
        return true;
    // A copy that cannot be run must not count as installed at the next start either.
    QFile::remove(target);
    return false;
}

void DistressMonitor::AddBreadcrumb(int level, const std::string& file, int line, const std::string& message,
                                    bool log)
{
    // Called even for an empty message, so a breadcrumb can be the call that sets up the reporter.
    const bool active = TrySentry();
    if (message.empty() || !(log || active))
        return;
    const LevelEntry entry = LevelOf(level);
    // Debug (severity 1) is logged only with debug logging on; every other level whenever `log` is
    // set.
    if (log && (entry.severity != 1 || DebugLoggingEnabled()))
        LogMessage(entry.severity, __FILE__, __LINE__, message);
    if (active) {
        const sentry_value_t breadcrumb = sentry_value_new_breadcrumb(nullptr, PrepareMessage(message).c_str());
        SetString(breadcrumb, "category", AgentLogger::FormatFileLine(file, static_cast<unsigned>(line)));
        SetString(breadcrumb, "level", entry.name);
        sentry_add_breadcrumb(breadcrumb);
    }
}

void DistressMonitor::SendDistressSignal(bool silent, const char* code, const std::string& message,
                                         bool& throttled, const std::string& /*location*/,
                                         std::function<void()> callback)
{
    // A null code becomes the empty string, for the throttle key as well.
    const std::string codeText = code != nullptr ? code : "";
    // The throttle returns whether this occurrence is held back and the count it carries.
    const auto [isThrottled, count] = DistressSignal::CheckThrottle(s_storage, codeText);
    // For code "X", count 3 and message "m": "Distress Signal[X]:(3) m".
    const std::string text = fmt::format("Distress Signal[{}]:({}) {}", codeText, count, message);
    throttled = isThrottled;
    if (isThrottled) {
        // `silent` only hides the log line of a held-back occurrence; a sent one is always logged.
        if (!silent)
            LogMessage(4, __FILE__, __LINE__, text);
        return;
    }
    // Severity 4 is the error level of LevelOf.
    LogMessage(4, __FILE__, __LINE__, text);
    DistressSignal::SendMessageSignal(codeText, message, count, std::move(callback));
}

void DistressMonitor::ReportDistress(int level, const std::string& file, int line, const std::string& code,
                                     const std::string& message, bool stackTrace, bool silent)
{
    const std::string location = AgentLogger::FormatFileLine(file, static_cast<unsigned>(line));
    std::string text = PrepareMessage(message);
    // Cuts the text at its first NUL byte: "a\0b" is signalled as "a".
    text.resize(std::strlen(text.c_str()));
    bool throttled = false;
    SendDistressSignal(silent, code.c_str(), text, throttled, location);
    // The signal is written before TrySentry, so it is written even while crash reporting is off;
    // a held-back occurrence sends no event either.
    if (throttled || !TrySentry())
        return;
    // The reporter's logger field takes "file:line" and its message text the code; the message
    // itself goes only into the breadcrumb.
    const sentry_value_t event =
        sentry_value_new_message_event(CrashReportLevel(level), location.c_str(), code.c_str());
    // `log` is false because SendDistressSignal logged the message already; added before the
    // capture, it is the event's last breadcrumb.
    AddBreadcrumb(level, file, line, message, false);
    if (stackTrace)
        sentry_event_value_add_stacktrace(event, nullptr, 0);
    sentry_capture_event(event);
}

bool DistressMonitor::TrySentry()
{
    const std::lock_guard<std::mutex> lock(m_trySentryMutex);
    // The lock makes concurrent first calls wait, so only one of them runs the set-up.
    const bool active = m_trySentry();
    // The swap waits until the call has returned: replacing m_trySentry inside its own call would
    // destroy the running lambda.
    if (m_nextTrySentry) {
        m_trySentry.swap(m_nextTrySentry);
        m_nextTrySentry = nullptr;
    }
    return active;
}

bool DistressMonitor::SetUpSentry()
{
    // No successor is set here, so the set-up is tried again at the next TrySentry once the state
    // is Enabled.
    if (m_state == Disabled)
        return false;

    sentry_options_t* const options = sentry_options_new();
    sentry_options_set_dsn(options, DISTRESS_SENTRY_DSN);
    sentry_options_set_environment(options, EnvironmentOf(m_host).c_str());
    // The release is the agent version, so SetVersions or SetIdentity must have stored it first.
    sentry_options_set_release(options, m_agentVersion.c_str());
    const QString handler = QString::fromLatin1(kProgramDataDirectory) + QLatin1Char('/') +
                            QString::fromLatin1(kCrashpadHandlerName);
    // Without an installed handler neither the database nor the handler path is set.
    if (ExtractCrashpadHandler(handler)) {
        sentry_options_set_database_path(options, SENTRY_DATABASE_PATH);
        sentry_options_set_handler_path(options, handler.toUtf8().constData());
    }
    // sentry_init returns 0 on success.
    const int started = sentry_init(options);
    if (started != 0) {
        LogMessage(4, __FILE__, __LINE__, "Crash reporting could not be started (error {})", started);
        // After a failed start every later TrySentry returns false without trying again.
        m_nextTrySentry = [] { return false; };
        return false;
    }

    // Tags every event "divisionUid:nodeUid", e.g. "d1:n7".
    sentry_set_tag(kDeviceTag, fmt::format("{}:{}", m_divisionUid, m_nodeUid).c_str());
    const sentry_value_t user = sentry_value_new_object();
    SetString(user, "host", m_host);
    SetString(user, "nodeUid", m_nodeUid);
    sentry_value_set_by_key(user, "nodeId", sentry_value_new_int32(m_nodeId));
    SetString(user, "divisionUid", m_divisionUid);
    SetString(user, "clientUid", m_clientUid);
    SetString(user, "agentVersion", m_agentVersion);
    if (!m_patcherVersion.empty())
        SetString(user, "patcherVersion", m_patcherVersion);
    sentry_set_user(user);

    // The destructor runs this, closing the reporter that sentry_init started.
    m_onShutdown.emplace_back([] { sentry_close(); });
    // From now on activity follows the state alone: SetState(Disabled) stops reporting, Enabled
    // resumes it.
    m_nextTrySentry = [this] { return IsEnabled(); };
    return IsEnabled();
}

}  // namespace Tesmora::Common
