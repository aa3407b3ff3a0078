#pragma once

// Sends envelopes to the service's envelope endpoint from a thread of its own.

#include "crashreport/dsn.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace crashreport {

// One envelope to send: a database file, removed once the service accepts it, or, without a
// database, the envelope itself.
struct Upload
{
    std::filesystem::path file;
    std::string envelope;
};

// POSTs the envelope with libcurl; true when the service answers with a 2xx status. `abort`
// ends a transfer under way.
bool PostEnvelope(const Dsn& dsn, const std::string& envelope, const std::atomic<bool>& abort);

class Uploader
{
public:
    explicit Uploader(Dsn dsn);
    // Stops without waiting for what is queued.
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    void Enqueue(Upload upload);
    // Waits up to `timeout` for the queue to be sent, then ends the transfer under way, drops
    // the rest (their files stay) and joins the thread.
    void Stop(std::chrono::milliseconds timeout);

private:
    void Run();
    bool Idle() const { return m_queue.empty() && !m_busy; }

    const Dsn m_dsn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Upload> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<bool> m_abort{false};
    std::thread m_thread;
};

}  // namespace crashreport
