/*
 * Serves routed test pages on loopback and records how each request was met. route stores an
 * immutable page per path under the mutex. For each request the loopback server hands over, handle
 * counts it, finds its page and tracks how many answers are in progress at once. answer then
 * waits, hangs, resets, or streams the status line, head, repeated body in blocks and tail, and
 * records the body bytes that went out.
 */
#include "page_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace velmora::test {

// Pages are shared pointers, so a request already being answered keeps the old page alive if its
// route is replaced.
void PageServer::route(const std::string& path, Page page) {
    std::lock_guard lock(m_mutex);
    m_pages[path] = std::make_shared<const Page>(std::move(page));
}

std::string PageServer::base() const { return m_server.base(); }

// Zero for a path that was never requested.
long long PageServer::bytesSent(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_sent.find(path);
    return it == m_sent.end() ? 0 : it->second;
}

int PageServer::requestCount(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(path);
    return it == m_counts.end() ? 0 : it->second;
}

void PageServer::handle(int fd, const LoopbackServer::Request& request) {
    const std::string& target = request.target;
    std::shared_ptr<const Page> page;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[target];
        auto it = m_pages.find(target);
        if (it == m_pages.end())
            it = m_pages.find(target.substr(0, target.find('?')));
        if (it != m_pages.end())
            page = it->second;
    }
    // Unrouted paths get a 404 with a short body.
    if (!page)
        page = std::make_shared<const Page>(Page{.status = 404, .head = "not found"});
    const int atOnce = ++m_atOnce;
    // On failure, compare_exchange_weak reloads `most`. The loop ends once the recorded highest
    // count is at least this one.
    for (int most = m_mostAtOnce; atOnce > most && !m_mostAtOnce.compare_exchange_weak(most, atOnce);) {
    }
    answer(fd, target, *page);
}

void PageServer::answer(int fd, const std::string& target, const Page& page) {
    // The delay falls inside the at-once count, which is only lowered after it.
    if (page.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(page.delayMs));
    // Counted down before a byte goes out: a client cannot be done with this request
    // and start the next one before then, so the count never runs ahead.
    --m_atOnce;
    // The connection is held until the server stops, polled every 20 ms.
    if (page.hang) {
        while (!m_server.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
        return;
    }
    if (page.reset) {
        linger hard{1, 0}; // closing now sends a reset instead of an orderly end
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        return;
    }
    // Total body length, e.g. 1024 × 51,200 repeated bytes plus head and tail.
    const long long length = static_cast<long long>(page.head.size() + page.tail.size()) +
                             static_cast<long long>(page.repeated.size()) * page.times;
    // Connection: close lets the connection's end mark the body's end when no length is declared.
    std::string header = "HTTP/1.1 " + std::to_string(page.status) + " X\r\nConnection: close\r\n";
    if (page.declareLength)
        header += "Content-Length: " + std::to_string(length) + "\r\n";
    header += "\r\n";
    long long sent = 0;
    // MSG_NOSIGNAL turns a client that hung up early into a failed send rather than SIGPIPE. One
    // failure stops all the sends that follow.
    auto send = [&](const std::string& piece) {
        size_t done = 0;
        while (done < piece.size()) {
            const ssize_t n = ::send(fd, piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
            sent += n;
        }
        return true;
    };
    // Repeated parts go out in blocks of about 64 KiB, so a huge page is never held whole.
    std::string block;
    if (!page.repeated.empty())
        for (long long k = 0; k < page.times && block.size() < 65536; ++k)
            block += page.repeated;
    // The number of copies in one block. For a 19-byte piece, 3,450 copies make 65,550 bytes. An
    // empty piece uses 1 to avoid dividing by zero.
    const long long perBlock = page.repeated.empty() ? 1 : static_cast<long long>(block.size() / page.repeated.size());
    bool ok = send(header) && send(page.head);
    // The last block is cut down to the copies still left. Sending also stops when the server is
    // stopping.
    for (long long left = page.times; ok && left > 0 && !m_server.stopping(); left -= perBlock)
        ok = send(left >= perBlock ? block : block.substr(0, static_cast<size_t>(left) * page.repeated.size()));
    if (ok)
        send(page.tail);
    {
        std::lock_guard lock(m_mutex);
        // Only body bytes are recorded, since the header's length is taken off.
        m_sent[target] += sent - static_cast<long long>(header.size());
    }
    LoopbackServer::finish(fd);
}

} // namespace velmora::test
