#pragma once

#include "support/loopback_server.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

/// A loopback HTTP server for hostile pages: bodies made while they are sent (so a
/// 100 MB page costs no memory), connections reset or left hanging, and a count of
/// the bytes each path was sent, which shows where a client cut a page off.
class PageServer {
public:
    struct Page {
        int status = 200;
        std::string head;     ///< sent once before the repeated part
        std::string repeated; ///< sent `times` times
        long long times = 0;
        std::string tail;          ///< sent once after it
        bool declareLength = true; ///< false: no Content-Length, the body ends with the connection
        bool hang = false;         ///< read the request, never answer
        bool reset = false;        ///< read the request, then reset the connection
        int delayMs = 0;           ///< wait before answering
    };

    void route(const std::string& path, Page page);
    /// "http://127.0.0.1:port"
    std::string base() const;
    long long bytesSent(const std::string& path) const;
    int requestCount(const std::string& path) const;
    /// The most requests that were waiting for their answer at one time.
    int mostAtOnce() const { return m_mostAtOnce; }

private:
    void handle(int fd, const LoopbackServer::Request& request);
    void answer(int fd, const std::string& target, const Page& page);

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const Page>> m_pages;
    std::map<std::string, long long> m_sent;
    std::map<std::string, int> m_counts;
    std::atomic<int> m_atOnce{0};
    std::atomic<int> m_mostAtOnce{0};
    LoopbackServer m_server{[this](int fd, const LoopbackServer::Request& r) { handle(fd, r); }, 256};
};

} // namespace velmora::test
