#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::test {

/// What the test servers share: a socket on 127.0.0.1 with a free port, a thread
/// that accepts connections and one thread per connection that reads a request's
/// head and hands it to the owner's answer, which writes the reply and closes the
/// connection. Declare it as the owner's last member, so it stops first.
class LoopbackServer {
public:
    struct Request {
        std::string text;   ///< the request head as received
        std::string target; ///< the path and query of its first line
    };
    using Answer = std::function<void(int fd, const Request& request)>;
    /// An answer that may keep the connection: true when it left it open for the
    /// client's next request (keep-alive), false when it closed it.
    using KeepingAnswer = std::function<bool(int fd, const Request& request)>;

    explicit LoopbackServer(Answer answer, int backlog = 64);
    explicit LoopbackServer(KeepingAnswer answer, int backlog = 64);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    /// "http://127.0.0.1:port"
    std::string base() const;
    /// True once the server is being destroyed: an answer that waits gives up.
    bool stopping() const { return m_stop; }
    /// Connections accepted so far.
    int connections() const { return m_connections; }

    /// Writes all bytes; false when the client went away.
    static bool sendAll(int fd, std::string_view bytes);
    /// Ends the reply in order and closes the connection.
    static void finish(int fd);

private:
    void serve();
    void handle(int fd);

    KeepingAnswer m_answer;
    std::atomic<int> m_connections{0};
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_handlersMutex;
    std::vector<std::thread> m_handlers;
    std::thread m_thread;
};

} // namespace velmora::test
