#include "support/http_server.h"

#include <unistd.h>

#include <chrono>

namespace velmora::test {

void HttpServer::route(const std::string& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
}

std::string HttpServer::base() const { return m_server.base(); }

int HttpServer::requestCount(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

std::string HttpServer::lastRequest(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_requests.find(path);
    return it == m_requests.end() ? std::string() : it->second;
}

void HttpServer::answer(int fd, const LoopbackServer::Request& request) {
    const std::string& target = request.target;
    Response r;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[target];
        m_requests[target] = request.text;
        auto it = m_routes.find(target);
        if (it == m_routes.end())
            it = m_routes.find(target.substr(0, target.find('?')));
        if (it != m_routes.end()) {
            r = it->second;
            found = true;
        }
    }
    if (!found) {
        r.status = 404;
        r.body = "not found";
    }
    if (r.hang) {
        while (!m_server.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
        return;
    }
    if (r.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
    std::string head = "HTTP/1.1 " + std::to_string(r.status) +
                       " X\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n" +
                       r.extraHeaders + "\r\n";
    LoopbackServer::sendAll(fd, head + r.body);
    LoopbackServer::finish(fd);
}

} // namespace velmora::test
