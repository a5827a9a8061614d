#include "edge_server.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

EdgeServer::EdgeServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

EdgeServer::~EdgeServer() {
    m_stop = true;
    m_thread.join();
    for (auto& t : m_handlers)
        t.join();
    ::close(m_listen);
}

void EdgeServer::route(const std::string& path, std::string body, long cutAfter) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = Route{std::move(body), cutAfter};
}

void EdgeServer::requireLogin(const std::string& user, const std::string& password) {
    std::lock_guard lock(m_mutex);
    m_authorization = "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
}

std::string EdgeServer::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

int EdgeServer::requestCount(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

void EdgeServer::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd >= 0)
            m_handlers.emplace_back([this, fd] { handle(fd); });
    }
}

void EdgeServer::handle(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    const size_t sp1 = request.find(' ');
    const size_t sp2 = request.find(' ', sp1 + 1);
    const std::string target = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);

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
    size_t sent = 0;
    while (sent < all.size()) {
        const ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace velmora::test
