#pragma once

#include "support/loopback_server.h"

#include <map>
#include <mutex>
#include <string>

namespace velmora::test {

/// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, or a
/// connection that is accepted and never answered.
class HttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string extraHeaders; ///< whole header lines, each ending in "\r\n"
        bool hang = false;        ///< accept, read the request, never answer
        int delayMs = 0;
    };

    void route(const std::string& path, Response response);
    /// "http://127.0.0.1:port"
    std::string base() const;
    int requestCount(const std::string& path) const;
    /// The raw request text last received for a path.
    std::string lastRequest(const std::string& path) const;

private:
    void answer(int fd, const LoopbackServer::Request& request);

    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_counts;
    std::map<std::string, std::string> m_requests;
    LoopbackServer m_server{[this](int fd, const LoopbackServer::Request& r) { answer(fd, r); }};
};

} // namespace velmora::test
