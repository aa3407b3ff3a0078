// The agent's own environment variables and the functions run once per name.
#include "agentlib/agentutils.h"

#include "logging/kt_logger.h"
#include "support/commonutils.h"
#include "support/monitoring/distressmonitor.h"

#include <QByteArray>
#include <QtGlobal>

namespace Tesmora::AgentLib {
namespace {

// Owns the record from static initialisation onward. GetAgentEnvVariables hands out the raw
// pointer, which stays valid only while some shared_ptr still owns that object.
std::shared_ptr<AgentEnvVariables> s_agentEnvVariables(new AgentEnvVariables);

constexpr char kStartedFlag[] = "1";
constexpr char kNotStartedFlag[] = "0";

}  // namespace

AgentEnvVariables& AgentEnvVariables::Set(const wchar_t* name, const wchar_t* value)
{
    const std::wstring wideName(name);
    // Reads value at once: an empty text selects removal, in the map and in the environment alike.
    const bool removing = *value == L'\0';
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (removing)
            m_variables.erase(wideName);
        else
            m_variables.insert_or_assign(wideName, value);
    }
    // Name and value reach qputenv and qunsetenv as UTF-8 bytes.
    const QByteArray utf8Name(Common::WideToUtf8(wideName).c_str());
    if (removing)
        qunsetenv(utf8Name.constData());
    else
        qputenv(utf8Name.constData(), QByteArray(Common::WideToUtf8(value).c_str()));
    return *this;
}

AgentEnvVariables* GetAgentEnvVariables()
{
    return s_agentEnvVariables.get();
}

void SetAgentEnvVariables(std::shared_ptr<AgentEnvVariables>& variables)
{
    // Swaps owners only. Pointers from earlier GetAgentEnvVariables calls still lead to the
    // previous object, which now lives as long as the caller's shared_ptr holds it.
    s_agentEnvVariables.swap(variables);
}

bool ExecuteOneTimeFunction(std::function<void()> function, const std::string& name)
{
    Common::DistressStorage* const storage = Common::DistressMonitor::Instance()->GetStorage();
    if (storage == nullptr) {
        LogMessage(4, __FILE__, __LINE__, "no store to record one time function {}", name);
        return false;
    }
    std::string flag;
    // A missing entry falls through and the function runs, and so does "0". Any other stored text
    // returns false without a log line.
    if (storage->Get(name, flag)) {
        if (flag == kStartedFlag) {
            LogMessage(2, __FILE__, __LINE__, "already executed {}", name);
            return false;
        }
        if (flag != kNotStartedFlag)
            return false;
    }
    LogMessage(2, __FILE__, __LINE__, "will attempt to execute {}", name);
    // Marked before it runs: a function that fails half-way is not tried again.
    if (!storage->Set(name, kStartedFlag)) {
        LogMessage(4, __FILE__, __LINE__, "failed executing one time function {}", name);
        return false;
    }
    function();
    LogMessage(2, __FILE__, __LINE__, "success executing one time function {}", name);
    return true;
}

}  // namespace Tesmora::AgentLib
