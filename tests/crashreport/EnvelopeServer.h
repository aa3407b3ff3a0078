#pragma once

// A small HTTP server on 127.0.0.1 that records the requests it gets, for the upload tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace crashreport_test {

struct RecordedRequest
{
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class EnvelopeServer
{
public:
    // Answers every request with `status`; 0: never answers, holding the connection open.
    // Listens on `port`, or on a free port for 0.
    explicit EnvelopeServer(int status, std::uint16_t port = 0);
    ~EnvelopeServer();
    EnvelopeServer(const EnvelopeServer&) = delete;
    EnvelopeServer& operator=(const EnvelopeServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // The requests so far, once there are `count` of them or `timeout` has passed.
    std::vector<RecordedRequest> waitForRequests(std::size_t count, std::chrono::milliseconds timeout);

private:
    void run();
    void serve(int connection);

    const int m_status;
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_recorded;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

// A port of 127.0.0.1 that nothing listens on.
std::uint16_t UnusedPort();

}  // namespace crashreport_test
