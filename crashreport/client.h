#pragma once

// The process-wide client behind the C interface: its options, its scope and the way of an
// event from capture to the database and the uploader.

#include "crashreport/crashreport.h"
#include "crashreport/dsn.h"
#include "crashreport/uploader.h"
#include "crashreport/value.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sentry_options_s
{
    std::string dsn;
    std::string environment;
    std::string release;
    std::filesystem::path databasePath;  // empty: none
    std::filesystem::path handlerPath;   // empty: none
};

namespace crashreport {

inline constexpr std::size_t MAX_BREADCRUMBS = 100;
// Envelope files kept in the database while they wait for an upload, the newest first.
inline constexpr std::size_t MAX_STORED_ENVELOPES = 100;
inline constexpr std::chrono::milliseconds SHUTDOWN_TIMEOUT{2000};

class Client
{
public:
    // The one client, never destroyed: calls may come from any thread until the process ends.
    static Client& Instance();

    int Init(std::unique_ptr<sentry_options_s> options);
    void Close();

    void SetTag(const std::string& key, const std::string& value);
    void SetUser(Json user);
    void AddBreadcrumb(Json breadcrumb);
    sentry_uuid_t Capture(Json event);

private:
    Client() = default;

    // The event with the scope filled in where it has nothing of its own; takes the mutex held.
    Json Complete(Json event, const std::string& eventId) const;
    std::string Envelope(const Json& event, const std::string& eventId) const;

    mutable std::mutex m_mutex;
    bool m_running = false;
    sentry_options_s m_options;
    std::optional<Dsn> m_dsn;
    std::unique_ptr<Uploader> m_uploader;
    Json m_tags = Json::object();
    Json m_user;  // null: none
    std::deque<Json> m_breadcrumbs;
};

}  // namespace crashreport
