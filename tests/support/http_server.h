#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    HttpServer();
    ~HttpServer();

    void route(const std::string& path, Response response);
    /// "http://127.0.0.1:port"
    std::string base() const;
    int requestCount(const std::string& path) const;
    /// The raw request text last received for a path.
    std::string lastRequest(const std::string& path) const;

private:
    void serve();
    void handle(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_handlers;
    mutable std::mutex m_mutex;
    std::map<std::string, Response> m_routes;
    std::map<std::string, int> m_counts;
    std::map<std::string, std::string> m_requests;
};

} // namespace velmora::test
