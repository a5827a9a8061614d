#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::test {

// Adapts a plain answer to always give false. handle then returns without closing the descriptor,
// so the answer must close or finish it itself.
LoopbackServer::LoopbackServer(Answer answer, int backlog)
    : LoopbackServer(KeepingAnswer([answer = std::move(answer)](int fd, const Request& request) {
                         answer(fd, request);
                         return false;
                     }),
                     backlog) {}

LoopbackServer::LoopbackServer(KeepingAnswer answer, int backlog) : m_answer(std::move(answer)) {
    // sin_port stays 0, so bind takes any free port, and getsockname reads back which one.
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, backlog) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Starts the accept thread only after m_port is set, so base() is right as soon as the
    // constructor returns.
    m_thread = std::thread([this] {
        // Named, so the stall probe tells the test's own site from the program's threads.
        pthread_setname_np(pthread_self(), "loopback site");
        serve();
    });
}

// The accept thread is joined first, so m_handlers stops growing before its threads are joined.
LoopbackServer::~LoopbackServer() {
    m_stop = true;
    m_thread.join();
    for (auto& t : m_handlers)
        t.join();
    ::close(m_listen);
}

std::string LoopbackServer::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// MSG_NOSIGNAL turns a send to a closed peer into an error rather than SIGPIPE. Returns false on
// any failed or zero-byte send; otherwise loops until every byte is out.
bool LoopbackServer::sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Shuts down the write side first, so the client sees the end of the reply before the descriptor
// is closed.
void LoopbackServer::finish(int fd) {
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// The 50 ms poll lets the loop notice m_stop; a failed accept is skipped.
void LoopbackServer::serve() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_handlersMutex);
        m_handlers.emplace_back([this, fd] {
            pthread_setname_np(pthread_self(), "loopback site");
            handle(fd);
        });
    }
}

// Only headers are read; a request body is not consumed. Bytes past the blank line stay in
// received, so a pipelined next request is kept. The target is the text between the first two
// spaces; with no second space it runs to the end, and with no space it stays empty.
void LoopbackServer::handle(int fd) {
    std::string received;
    char buf[4096];
    for (bool first = true;; first = false) {
        size_t end = std::string::npos;
        // Set when recv returns 0 or an error: the client closed or the socket failed.
        bool gone = false;
        while ((end = received.find("\r\n\r\n")) == std::string::npos && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                gone = true;
                break;
            }
            received.append(buf, static_cast<size_t>(n));
        }
        // A kept connection the client closed (or a stop) between requests ends here;
        // a first request is answered whatever came of it, as before.
        if (!first && (gone || end == std::string::npos)) {
            ::close(fd);
            return;
        }
        Request request;
        if (end == std::string::npos) {
            request.text = std::move(received);
            received.clear();
        } else {
            request.text = received.substr(0, end + 4);
            received.erase(0, end + 4);
        }
        const size_t sp1 = request.text.find(' ');
        const size_t sp2 = request.text.find(' ', sp1 + 1);
        if (sp1 != std::string::npos)
            request.target = request.text.substr(sp1 + 1, sp2 - sp1 - 1);
        // False means the answer has closed the descriptor, so the thread ends without touching
        // it.
        if (!m_answer(fd, request))
            return;
    }
}

} // namespace velmora::test
