/*
 * Keeps the one process-wide crash-report client and the C entry points that forward to it. Init
 * checks the options, then under the mutex installs them, the parsed DSN and an Uploader, and
 * queues the envelope files left by an earlier run. Close clears all of that and stops the
 * uploader outside the lock. The scope setters and Capture act only between a successful Init and
 * the next Close, as m_running records. Capture gives each event an id, fills in the scope with
 * Complete, frames it with Envelope, stores it when a database is set, and hands the file, or the
 * text itself, to the uploader.
 */
#include "crashreport/client.h"

#include "crashreport/database.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdlib>

namespace crashreport {
namespace {

namespace fs = std::filesystem;

constexpr char kSdkName[] = "pravello.crashreport";
constexpr char kSdkVersion[] = "1.0.0";

bool IsExecutableFile(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

// libcurl is set up once, before the first upload thread; the client is closed at exit,
// before the libraries it uses are torn down.
void PrepareProcess()
{
    // A function-local static is initialized once even when several threads call Init, so
    // libcurl's global setup and the exit hook are each done only once per process.
    static const bool prepared = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Instance is never destroyed, so the handler can still reach the client at exit, and
        // Close joins the upload thread there.
        std::atexit([] { Client::Instance().Close(); });
        return true;
    }();
    static_cast<void>(prepared);
}

// Sets an option's text; null clears it.
template <typename Field>
void SetOption(sentry_options_t* options, Field sentry_options_s::*field, const char* text)
{
    if (options != nullptr)
        options->*field = text != nullptr ? text : "";
}

}  // namespace

Client& Client::Instance()
{
    static Client* const client = new Client();
    return *client;
}

int Client::Init(std::unique_ptr<sentry_options_s> options)
{
    // The client is closed first and stays closed on every failure below, while the unique_ptr
    // frees the options on each return path.
    Close();
    if (!options)
        return 1;
    // A missing DSN is allowed: events are then only stored, and no uploader is made.
    std::optional<Dsn> dsn;
    if (!options->dsn.empty()) {
        dsn = Dsn::Parse(options->dsn);
        if (!dsn)
            return 1;
    }
    if (!options->databasePath.empty() && !CreateDatabase(options->databasePath))
        return 1;
    if (!options->handlerPath.empty() && !IsExecutableFile(options->handlerPath))
        return 1;

    PrepareProcess();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = std::move(*options);
    m_dsn = std::move(dsn);
    if (m_dsn) {
        m_uploader = std::make_unique<Uploader>(*m_dsn);
        if (!m_options.databasePath.empty()) {
            // The files come oldest first, so those from the earlier run are queued in the order
            // they were captured.
            for (fs::path& file : PendingEnvelopes(m_options.databasePath))
                m_uploader->Enqueue({std::move(file), {}});
        }
    }
    m_running = true;
    return 0;
}

void Client::Close()
{
    // The uploader is moved out under the lock and stopped after it, so the wait of up to
    // SHUTDOWN_TIMEOUT never holds m_mutex against the other calls.
    std::unique_ptr<Uploader> uploader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        uploader = std::move(m_uploader);
        m_options = {};
        m_dsn.reset();
        m_tags = Json::object();
        m_user = nullptr;
        m_breadcrumbs.clear();
    }
    if (uploader)
        uploader->Stop(SHUTDOWN_TIMEOUT);
}

void Client::SetTag(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        m_tags[key] = value;
}

void Client::SetUser(Json user)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running && (user.is_object() || user.is_null()))
        m_user = std::move(user);
}

void Client::AddBreadcrumb(Json breadcrumb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || !breadcrumb.is_object())
        return;
    m_breadcrumbs.push_back(std::move(breadcrumb));
    // The deque holds at most MAX_BREADCRUMBS: the 101st push drops the oldest.
    if (m_breadcrumbs.size() > MAX_BREADCRUMBS)
        m_breadcrumbs.pop_front();
}

sentry_uuid_t Client::Capture(Json event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || !event.is_object())
        return sentry_uuid_t{};
    // The id names the event's file: only one of our own making is used.
    const Json& givenId = event["event_id"];
    // operator[] on the non-const event adds a null event_id when the key is absent, and Complete
    // then overwrites it.
    const std::string eventId =
        givenId.is_string() && IsEventId(givenId.get<std::string>()) ? givenId.get<std::string>() : NewEventId();
    const std::string envelope = Envelope(Complete(std::move(event), eventId), eventId);

    fs::path file;
    if (!m_options.databasePath.empty()) {
        file = StoreEnvelope(m_options.databasePath, eventId, envelope);
        // Pruning runs after the store, so the new file, being the newest, is kept within
        // MAX_STORED_ENVELOPES.
        PruneEnvelopes(m_options.databasePath, MAX_STORED_ENVELOPES);
    }
    // A stored envelope is queued by its path, so the uploader can remove the file once it is
    // accepted. Without a database, or when StoreEnvelope failed and returned an empty path, the
    // text itself is queued.
    if (m_uploader)
        m_uploader->Enqueue(file.empty() ? Upload{{}, envelope} : Upload{file, {}});
    return EventIdBytes(eventId);
}

Json Client::Complete(Json event, const std::string& eventId) const
{
    event["event_id"] = eventId;
    if (!event.contains("timestamp"))
        event["timestamp"] = NowRfc3339();
    // platform and sdk are always overwritten. timestamp, release, environment, user and
    // breadcrumbs only fill gaps the event leaves.
    event["platform"] = "native";
    if (!m_options.release.empty() && !event.contains("release"))
        event["release"] = m_options.release;
    if (!m_options.environment.empty() && !event.contains("environment"))
        event["environment"] = m_options.environment;

    Json tags = m_tags;
    // The event's own tags win on a shared key: scope {a:1, b:2} and event {b:3} give {a:1, b:3}.
    if (event.contains("tags") && event["tags"].is_object())
        tags.update(event["tags"]);
    if (!tags.empty())
        event["tags"] = std::move(tags);
    if (!m_user.is_null() && !event.contains("user"))
        event["user"] = m_user;
    if (!m_breadcrumbs.empty() && !event.contains("breadcrumbs")) {
        Json values = Json::array();
        for (const Json& breadcrumb : m_breadcrumbs)
            values.push_back(breadcrumb);
        event["breadcrumbs"] = Json{{"values", std::move(values)}};
    }
    event["sdk"] = Json{{"name", kSdkName}, {"version", kSdkVersion}};
    return event;
}

std::string Client::Envelope(const Json& event, const std::string& eventId) const
{
    Json header = Json::object();
    header["event_id"] = eventId;
    if (m_dsn)
        header["dsn"] = m_dsn->text;
    // The compact dump keeps the payload on one line, as the newline-separated envelope needs, and
    // invalid UTF-8 is replaced instead of throwing.
    const std::string payload = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    Json item = Json::object();
    item["type"] = "event";
    // length counts the payload's bytes, without its trailing newline.
    item["length"] = payload.size();
    return header.dump() + "\n" + item.dump() + "\n" + payload + "\n";
}

}  // namespace crashreport

using crashreport::Client;
using crashreport::TakeValue;

extern "C" {

sentry_options_t* sentry_options_new(void)
{
    return new sentry_options_s();
}

void sentry_options_set_dsn(sentry_options_t* options, const char* dsn)
{
    crashreport::SetOption(options, &sentry_options_s::dsn, dsn);
}

void sentry_options_set_environment(sentry_options_t* options, const char* environment)
{
    crashreport::SetOption(options, &sentry_options_s::environment, environment);
}

void sentry_options_set_release(sentry_options_t* options, const char* release)
{
    crashreport::SetOption(options, &sentry_options_s::release, release);
}

void sentry_options_set_database_path(sentry_options_t* options, const char* path)
{
    crashreport::SetOption(options, &sentry_options_s::databasePath, path);
}

void sentry_options_set_handler_path(sentry_options_t* options, const char* path)
{
    crashreport::SetOption(options, &sentry_options_s::handlerPath, path);
}

int sentry_init(sentry_options_t* options)
{
    // The options are owned from here on, so they are freed even when Init fails.
    return Client::Instance().Init(std::unique_ptr<sentry_options_s>(options));
}

int sentry_close(void)
{
    Client::Instance().Close();
    return 0;
}

void sentry_set_tag(const char* key, const char* value)
{
    if (key != nullptr && value != nullptr)
        Client::Instance().SetTag(key, value);
}

void sentry_set_user(sentry_value_t user)
{
    // TakeValue releases the value here even when the client is not running and SetUser ignores
    // it.
    Client::Instance().SetUser(TakeValue(user));
}

void sentry_add_breadcrumb(sentry_value_t breadcrumb)
{
    Client::Instance().AddBreadcrumb(TakeValue(breadcrumb));
}

sentry_uuid_t sentry_capture_event(sentry_value_t event)
{
    return Client::Instance().Capture(TakeValue(event));
}

}  // extern "C"
