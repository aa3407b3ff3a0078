/*
 * Posts envelopes with libcurl from one background thread that is fed through a queue. Enqueue
 * adds work under m_mutex and wakes Run, which takes one item at a time and posts it with the lock
 * released. m_busy marks that window, so Idle holds only when nothing is queued or in flight. Stop
 * sets m_stopping and waits on m_idle for the queue to drain; on timeout it sets m_abort and
 * clears the queue before joining. PostEnvelope's progress callback reads m_abort to cut a
 * transfer short.
 */
#include "crashreport/uploader.h"

#include "crashreport/database.h"

#include <curl/curl.h>

#include <memory>
#include <system_error>

namespace crashreport {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 30;
constexpr char kClientName[] = "pravello-crashreport/1.0";

int AbortWhenAsked(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer. The callback is called as the transfer
    // progresses because CURLOPT_NOPROGRESS is turned off below.
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    // Claiming every byte as consumed keeps libcurl from writing the response body to stdout.
    return size * count;
}

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool PostEnvelope(const Dsn& dsn, const std::string& envelope, const std::atomic<bool>& abort)
{
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return false;
    const std::string auth = "X-Sentry-Auth: Sentry sentry_key=" + dsn.publicKey +
                             ", sentry_version=7, sentry_client=" + kClientName;
    curl_slist* list = nullptr;
    // The empty "Expect:" header stops libcurl from sending Expect: 100-continue and waiting for
    // the reply to it.
    for (const char* line : {"Content-Type: application/x-sentry-envelope", auth.c_str(), "Expect:"}) {
        curl_slist* longer = curl_slist_append(list, line);
        if (longer == nullptr) {
            curl_slist_free_all(list);
            return false;
        }
        list = longer;
    }
    const std::unique_ptr<curl_slist, HeaderListDeleter> headers(list);

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, dsn.envelopeUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // CURLOPT_POSTFIELDS does not copy the data, so envelope must stay alive until
    // curl_easy_perform returns, which holds here because it is a parameter of this call.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(envelope.size()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kClientName);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters because it runs on
    // a thread of its own.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AbortWhenAsked);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &abort);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, DiscardBody);
    if (curl_easy_perform(handle) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status < 300;
}

// m_thread is the last member, so Run starts only after the queue, the flags and the mutex exist.
Uploader::Uploader(Dsn dsn) : m_dsn(std::move(dsn)), m_thread(&Uploader::Run, this) {}

Uploader::~Uploader()
{
    // After an earlier Stop the thread is no longer joinable, so this call only sets the flags
    // again.
    Stop(std::chrono::milliseconds(0));
}

void Uploader::Enqueue(Upload upload)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(upload));
    }
    m_wake.notify_one();
}

void Uploader::Stop(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
        // On timeout, m_abort cuts short the transfer under way and the cleared queue lets Run
        // leave its loop.
        if (!m_idle.wait_for(lock, timeout, [this] { return Idle(); })) {
            m_abort = true;
            m_queue.clear();
        }
    }
    if (m_thread.joinable())
        m_thread.join();
}

void Uploader::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // With m_stopping set, Run still sends what is queued and leaves only once the queue is
        // empty.
        if (m_queue.empty())
            break;
        Upload upload = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();

        const std::string envelope = upload.file.empty() ? upload.envelope : ReadEnvelope(upload.file);
        // A file is removed only after a 2xx answer, so a failed or unreadable one stays for the
        // next start-up. An in-memory envelope is dropped either way.
        if (!envelope.empty() && PostEnvelope(m_dsn, envelope, m_abort) && !upload.file.empty()) {
            std::error_code ignored;
            std::filesystem::remove(upload.file, ignored);
        }

        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
}

}  // namespace crashreport
