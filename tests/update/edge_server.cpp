/*
 * Answers each loopback request from state shared under m_mutex. route stores a body per path and
 * requireLogin stores the expected Basic header. handle counts the path, picks 401, 200 or 404,
 * then writes the reply outside the lock and closes.
 */
#include "edge_server.h"

#include <QByteArray>

namespace velmora::test {

void EdgeServer::route(const std::string& path, std::string body, long cutAfter) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = Route{std::move(body), cutAfter};
}

void EdgeServer::requireLogin(const std::string& user, const std::string& password) {
    std::lock_guard lock(m_mutex);
    // For user u and password p this is "Basic " followed by the base64 of "u:p".
    m_authorization = "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

std::string EdgeServer::base() const { return m_server.base(); }

int EdgeServer::requestCount(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

void EdgeServer::handle(int fd, const LoopbackServer::Request& req) {
    const std::string& target = req.target;
    const std::string& request = req.text;
    int status = 404;
    std::string body = "not found", extra;
    long cutAfter = -1;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[target];
        const bool loggedIn =
            m_authorization.empty() || request.find("Authorization: " + m_authorization + "\r\n") != std::string::npos;
        if (!loggedIn) {
            status = 401;
            body = "login required";
            extra = "WWW-Authenticate: Basic realm=\"updates\"\r\n";
        } else if (const auto it = m_routes.find(target); it != m_routes.end()) {
            status = 200;
            body = it->second.body;
            cutAfter = it->second.cutAfter;
        }
    }
    const std::string head = "HTTP/1.1 " + std::to_string(status) +
                             " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                             extra + "\r\n";
    std::string all = head + body;
    if (cutAfter >= 0)
        all.resize(head.size() + static_cast<size_t>(cutAfter));
    LoopbackServer::sendAll(fd, all);
    LoopbackServer::finish(fd);
}

} // namespace velmora::test
