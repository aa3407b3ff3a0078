#pragma once

// The distress monitor: the process's reporter of things gone wrong. It writes throttled
// distress signals (distresssignal.h), keeps breadcrumbs, and, once a host has enabled it
// and given it the computer's identity, sends message events to the crash-report service.
// It also holds the host's key/value store, which the throttle and the run-once functions
// use. The monitor starts disabled; a host sets it up in this order:
//
//     DistressMonitor* monitor = DistressMonitor::Instance();  // on one thread, first
//     DistressMonitor::SetStorage(&store);
//     monitor->SetState(Enabled);
//     monitor->SetVersions(agentVersion, patcherVersion, nodeId);
//     monitor->SetIdentity(host, agentVersion, nodeUid, divisionUid, clientUid);  // starts crash reporting
//     ...configure DistressSignal::Prototype()...
//     monitor->ReportDistress(2, __FILE__, __LINE__, "SOME_CODE", "what happened", false, false);
//     delete monitor;  // at the end: closes the crash reporter
//
// Crash-report levels, passed as int: -1 debug, 0 info, 1 warning, 2 error, 3 fatal.

#include "agentlib/deploymentsettings.h"
#include "support/monitoring/distressstorage.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Tesmora::Common {

enum State : std::int32_t {
    Disabled = 0,
    Enabled = 1,
};

// "enabled", "disabled", or "???" for any other value.
const char* StateName(State state);

// Creates the instance of T as a Creator, which is T or a class derived from it.
template <typename T, typename Creator>
class SingletonBase
{
protected:
    static T* Create() { return new Creator(); }
};

// The one T of the process, created with new on the first Instance() call. Instance() is not
// synchronised: make the first call before other threads use it. The library never destroys
// the instance (Leaky); whoever deletes it gets a new one from the next Instance() call.
template <typename T, typename Creator, bool Leaky>
class Singleton : SingletonBase<T, Creator>
{
    static_assert(Leaky, "the instance must outlive every static object that may report");

public:
    static T* Instance()
    {
        if (s_instance == nullptr)
            s_instance = SingletonBase<T, Creator>::Create();
        return s_instance;
    }

protected:
    // Called by T's destructor.
    static void Forget(const T* instance)
    {
        if (s_instance == instance)
            s_instance = nullptr;
    }

private:
    inline static T* s_instance = nullptr;
};

// The crash-report service's project: a build setting, empty unless a deployment sets it.
inline constexpr char DISTRESS_SENTRY_DSN[] = PRAVELLO_DISTRESS_SENTRY_DSN;
inline constexpr char SENTRY_DATABASE_PATH[] = "/opt/TesmoraAgent/programdata/sentry_db";
inline constexpr char CRASHPAD_HANDLER_RESOURCE[] = ":/crashpad_handler";

class DistressMonitor : public Singleton<DistressMonitor, DistressMonitor, true>
{
public:
    // Runs the shutdown callbacks in order: after the crash reporter was set up, its close.
    virtual ~DistressMonitor();
    DistressMonitor(const DistressMonitor&) = delete;
    DistressMonitor& operator=(const DistressMonitor&) = delete;

    // The host's store (not owned; null: none), used by every thread that reports.
    static void SetStorage(DistressStorage* storage);
    static DistressStorage* GetStorage();

    // Enabled lets the crash reporter be set up and used; Disabled stops its use.
    void SetState(State state);
    State GetState() const;

    // Takes the non-empty versions, and always the node id.
    void SetVersions(const std::string& agentVersion, const std::string& patcherVersion, int nodeId);
    // Takes the non-empty arguments (the agent version only while none is known), then sets
    // up the crash reporter if it is not yet and the monitor is not disabled. True while
    // crash reporting is active: set up, and the monitor enabled.
    bool SetIdentity(const std::string& host, const std::string& agentVersion, const std::string& nodeUid,
                     const std::string& divisionUid, const std::string& clientUid);
    // Fills only the fields that are still empty; sets nothing up.
    void SetMissingIdentity(const std::string& divisionUid, const std::string& clientUid, const std::string& host);

    // The code's last send time in the store (seconds since 1970), 0 when none. Throws
    // boost::bad_lexical_cast for a stored text that is not a number.
    long GetLastSignalTime(const std::string& code) const;

    // The text a message is reported with.
    static std::string PrepareMessage(const std::string& message);

    // Installs the crash handler resource at `target` (mode 0550) when it is missing there or
    // older than the resource. True when a handler is in place: installed, at least as new,
    // or older but not removable. False without the resource, or when the copy or its mode
    // could not be made.
    static bool ExtractCrashpadHandler(const QString& target);

    // Logs `message` (with `log`) and, while crash reporting is active, adds it as a
    // breadcrumb with the category "file:line". Nothing for an empty message.
    void AddBreadcrumb(int level, const std::string& file, int line, const std::string& message, bool log);

    // Writes a distress signal of `code` (null: "") unless the throttle holds it back, and logs
    // it; a held-back occurrence is logged unless `silent`. `throttled` tells which happened.
    // Throws what the signal and the throttle throw.
    void SendDistressSignal(bool silent, const char* code, const std::string& message, bool& throttled,
                            const std::string& location, std::function<void()> callback = [] {});

    // SendDistressSignal, and when the occurrence was sent and crash reporting is active, a
    // message event of `code` with `message` as its last breadcrumb and, with `stackTrace`,
    // the calling stack.
    void ReportDistress(int level, const std::string& file, int line, const std::string& code,
                        const std::string& message, bool stackTrace, bool silent);

private:
    // Named from the namespace: the base's own name is private in Singleton.
    friend class Common::SingletonBase<DistressMonitor, DistressMonitor>;
    DistressMonitor();

    // Calls m_trySentry, and replaces it with its successor once it has returned; one
    // thread at a time, so that the set-up runs once. Nothing it calls comes back here.
    bool TrySentry();
    // The set-up step: false while disabled; otherwise sets up the crash reporter once.
    bool SetUpSentry();
    bool IsEnabled() const { return m_state == Enabled; }

    std::atomic<State> m_state{Disabled};
    // The set-up step until it has run to the end, then the test whether the monitor is enabled.
    std::function<bool()> m_trySentry;
    // What m_trySentry becomes after its running call, which cannot replace itself.
    std::function<bool()> m_nextTrySentry;
    // Held for the whole of TrySentry.
    std::mutex m_trySentryMutex;
    std::vector<std::function<void()>> m_onShutdown;
    std::string m_host;
    std::string m_nodeUid;
    std::string m_divisionUid;
    std::string m_clientUid;
    std::string m_agentVersion;
    std::string m_patcherVersion;
    int m_nodeId = 0;

    static DistressStorage* s_storage;
};

}  // namespace Tesmora::Common
