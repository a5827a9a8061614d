/*
 * Implements the test HTTP server on top of LoopbackServer, whose handler threads call answer once
 * per request. Routes, per-path request counts and the last raw request share one mutex, so route
 * can change answers while requests are served. answer picks a route, applies hang, delay,
 * conditional 304 and trickling, and tracks the most requests in progress at once. It then writes
 * the reply and says whether the connection stays open.
 */
#include "support/http_server.h"

#include <unistd.h>

#include <cctype>
#include <chrono>

namespace velmora::test {

// Replaces any earlier answer for the path; each request takes a copy under the mutex, so a later
// change leaves an answer already in progress alone.
void HttpServer::route(const std::string& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(response);
}

std::string HttpServer::base() const { return m_server.base(); }

// A path never requested gives 0.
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

namespace {

// A request header's value, or "" (names compared without regard to case).
std::string headerOf(const std::string& head, const std::string& name) {
    // Lowercases copies of both texts; tolower keeps the length, so positions found in the copy
    // index the original head. Searching for "\r\n" + name + ":" skips the request line and longer
    // names ending in the same letters. Only spaces are skipped before the value, which runs to
    // the next CRLF or to the end. Example: "GET / HTTP/1.1\r\nIf-None-Match: \"v1\"\r\n" gives
    // "\"v1\"".
    std::string lowerHead = head;
    std::string lowerName = "\r\n" + name + ":";
    for (auto* text : {&lowerHead, &lowerName})
        for (char& c : *text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lowerHead.find(lowerName);
    if (at == std::string::npos)
        return {};
    size_t begin = at + lowerName.size();
    while (begin < head.size() && head[begin] == ' ')
        ++begin;
    return head.substr(begin, head.find("\r\n", begin) - begin);
}

} // namespace

bool HttpServer::answer(int fd, const LoopbackServer::Request& request) {
    const std::string& target = request.target;
    // Raises m_mostAtOnce to this count unless another thread already set it higher;
    // compare_exchange_weak reloads most on each failure.
    const int atOnce = ++m_atOnce;
    for (int most = m_mostAtOnce; atOnce > most && !m_mostAtOnce.compare_exchange_weak(most, atOnce);) {
    }
    Response r;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_counts[target];
        m_requests[target] = request.text;
        // Tries the exact target first, such as "/a?x=1", then the path without its query, "/a".
        // Without a '?' the second lookup repeats the first.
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
    // A hanging answer no longer counts as in progress. It holds the connection until the server
    // stops, then closes it unanswered and returns false, so the handler thread ends.
    if (r.hang) {
        --m_atOnce;
        while (!m_server.stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
        return false;
    }
    if (r.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
    // If-None-Match takes precedence: it matches when it contains the ETag anywhere, so a list of
    // tags works. Otherwise If-Modified-Since must equal Last-Modified exactly.
    const std::string noneMatch = headerOf(request.text, "If-None-Match");
    const bool unchanged =
        !noneMatch.empty() ? !r.etag.empty() && noneMatch.find(r.etag) != std::string::npos
                           : !r.lastModified.empty() && headerOf(request.text, "If-Modified-Since") == r.lastModified;
    // The validators go out with the 304 too, in the header lines.
    if (!r.etag.empty())
        r.extraHeaders += "ETag: " + r.etag + "\r\n";
    if (!r.lastModified.empty())
        r.extraHeaders += "Last-Modified: " + r.lastModified + "\r\n";
    if (unchanged) {
        r.status = 304;
        r.body.clear();
    }
    // Counted down before a byte goes out: a client cannot be done with this request
    // and open the next connection before then, so the count never runs ahead.
    --m_atOnce;
    // A trickled answer is a hostile server's: it never keeps its connection.
    const bool keep = m_keep && r.trickleMs == 0;
    // The reason phrase is always "X". Content-Length follows the body, which is 0 after a 304.
    std::string head =
        "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " + std::to_string(r.body.size()) +
        (keep ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n") + r.extraHeaders + "\r\n";
    // Trickling sleeps before each byte and stops when a send fails or the server is stopping; the
    // connection is always finished afterwards.
    if (r.trickleMs > 0) {
        bool open = LoopbackServer::sendAll(fd, head);
        for (size_t i = 0; open && i < r.body.size() && !m_server.stopping(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(r.trickleMs));
            open = LoopbackServer::sendAll(fd, std::string_view(r.body).substr(i, 1));
        }
    } else if (LoopbackServer::sendAll(fd, head + r.body) && keep) {
        return true;
    }
    LoopbackServer::finish(fd);
    return false;
}

} // namespace velmora::test
