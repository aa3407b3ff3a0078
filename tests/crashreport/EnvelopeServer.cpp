/*
 * Runs a loopback HTTP server on one background thread that takes connections one at a time, reads
 * each request until its head and Content-Length body are complete, records it under m_mutex and
 * answers with a fixed status. The listener is bound before the thread starts, so port() is valid
 * at once. Every blocking wait polls through Readable and gives up once m_stopping is set.
 * waitForRequests waits on the condition variable that serve notifies after each recorded request.
 */
#include "EnvelopeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace crashreport_test {
namespace {

// Poll slice; it bounds how late the thread notices m_stopping, and so how long the destructor's
// join takes.
constexpr int kPollMs = 20;

// Port 0 lets the kernel choose a free port, which is read back into bound; any failed step closes
// the socket and throws.
int ListenOn(std::uint16_t port, std::uint16_t& bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    bound = ntohs(address.sin_port);
    return fd;
}

// Waits for input until the server stops.
bool Readable(int fd, const std::atomic<bool>& stopping)
{
    pollfd entry{fd, POLLIN, 0};
    while (!stopping) {
        if (::poll(&entry, 1, kPollMs) > 0)
            return true;
    }
    return false;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Strips blanks at both ends and a trailing carriage return: "  a b\t" gives "a b", and a blank
// text gives "".
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The request line and the headers.
RecordedRequest ParseHead(const std::string& head)
{
    RecordedRequest request;
    std::size_t lineStart = 0;
    bool first = true;
    // The first CRLF-ended line gives method and target ("GET /x HTTP/1.1" gives "GET" and "/x");
    // later lines with a colon become headers under lower-case names.
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first) {
            const std::size_t space = line.find(' ');
            request.method = line.substr(0, space);
            request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
            first = false;
        } else if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            request.headers[Lower(line.substr(0, colon))] = Trimmed(line.substr(colon + 1));
        }
        lineStart = lineEnd + 2;
    }
    return request;
}

}  // namespace

EnvelopeServer::EnvelopeServer(int status, std::uint16_t port) : m_status(status)
{
    m_listener = ListenOn(port, m_port);
    m_thread = std::thread(&EnvelopeServer::run, this);
}

EnvelopeServer::~EnvelopeServer()
{
    // Set before the join so that every wait on the thread returns; the listener is closed only
    // after the join.
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::vector<RecordedRequest> EnvelopeServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // On timeout, returns the fewer requests recorded so far.
    m_recorded.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
    return m_requests;
}

void EnvelopeServer::run()
{
    while (Readable(m_listener, m_stopping)) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            serve(connection);
            ::close(connection);
        }
    }
}

void EnvelopeServer::serve(int connection)
{
    std::string received;
    std::size_t headEnd = std::string::npos;
    std::size_t total = std::string::npos;
    // total stays npos until the head's blank line arrives, then becomes the head length plus 4
    // plus Content-Length: a head ending at 100 with a length of 12 gives 116.
    while (total == std::string::npos || received.size() < total) {
        if (!Readable(connection, m_stopping))
            return;
        char buffer[4096];
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        received.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const RecordedRequest head = ParseHead(received.substr(0, headEnd));
            const auto length = head.headers.find("content-length");
            total = headEnd + 4 + (length != head.headers.end() ? std::stoul(length->second) : 0);
        }
    }
    RecordedRequest request = ParseHead(received.substr(0, headEnd));
    request.body = received.substr(headEnd + 4, total - headEnd - 4);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_recorded.notify_all();

    // Status 0 holds the connection and this thread until the destructor, so no later connection
    // is accepted meanwhile.
    if (m_status == 0) {
        // Holds the connection until the server stops.
        while (!m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        return;
    }
    // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE.
    const std::string answer = "HTTP/1.1 " + std::to_string(m_status) +
                               " Answer\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

std::uint16_t UnusedPort()
{
    std::uint16_t port = 0;
    ::close(ListenOn(0, port));
    return port;
}

}  // namespace crashreport_test
