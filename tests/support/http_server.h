#pragma once

#include "support/loopback_server.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace velmora::test {

/// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, or a
/// connection that is accepted and never answered. Answers with validators behave as
/// a caching server's: a request naming them back gets 304.
class HttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string extraHeaders; ///< whole header lines, each ending in "\r\n"
        bool hang = false;        ///< accept, read the request, never answer
        int delayMs = 0;
        /// Sends the body a byte at a time, this many ms apart (a server trickling bytes).
        int trickleMs = 0;
        /// Sent as ETag; a request whose If-None-Match holds it is answered 304.
        std::string etag;
        /// Sent as Last-Modified; a request whose If-Modified-Since is exactly it is
        /// answered 304 (when no If-None-Match was sent).
        std::string lastModified;
    };

    void route(const std::string& path, Response response);
    /// "http://127.0.0.1:port"
    std::string base() const;
    int requestCount(const std::string& path) const;
    /// The raw request text last received for a path.
    std::string lastRequest(const std::string& path) const;
    /// The most connections that were open at one time, from the request read to the
    /// answer sent.
    int mostAtOnce() const { return m_mostAtOnce; }
    /// Keeps each connection open after a whole answer, for the client's next
    /// request, as most servers do; off by default (each answer closes its connection).
    void keepConnections(bool keep) { m_keep = keep; }
    /// Connections accepted so far.
    int connections() const { return m_server.connections(); }

private:
    bool answer(int fd, const LoopbackServer::Request& request);

    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_counts;
    std::map<std::string, std::string> m_requests;
    std::atomic<int> m_atOnce{0};
    std::atomic<int> m_mostAtOnce{0};
    std::atomic<bool> m_keep{false};
    LoopbackServer m_server{
        LoopbackServer::KeepingAnswer([this](int fd, const LoopbackServer::Request& r) { return answer(fd, r); })};
};

} // namespace velmora::test
