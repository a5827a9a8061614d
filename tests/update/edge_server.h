#pragma once

#include "support/loopback_server.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

/// A loopback HTTP server for what the shared test server does not do: answer 401
/// until the right user name and password come (Basic), and drop the connection
/// part way through a body it announced in full.
class EdgeServer {
public:
    /// body is served in full unless cutAfter is set: then Content-Length still
    /// announces all of it, but the connection closes after cutAfter bytes.
    void route(const std::string& path, std::string body, long cutAfter = -1);
    /// From now on every path answers 401 without these credentials.
    void requireLogin(const std::string& user, const std::string& password);
    std::string base() const;
    int requestCount(const std::string& path) const;

private:
    struct Route {
        std::string body;
        long cutAfter = -1;
    };
    void handle(int fd, const LoopbackServer::Request& request);

    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_counts;
    std::string m_authorization; ///< the expected header value, "" for none
    LoopbackServer m_server{[this](int fd, const LoopbackServer::Request& r) { handle(fd, r); }, 16};
};

} // namespace velmora::test
