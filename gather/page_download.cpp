#include "gather/page_download.h"

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

namespace velmora::gather {
namespace {

struct Sink {
    std::string body;
    long long maxBytes = 0;
    bool tooLarge = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
    auto* sink = static_cast<Sink*>(userdata);
    const size_t n = size * count;
    if (static_cast<long long>(sink->body.size() + n) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    sink->body.append(data, n);
    return n;
}

std::string sizeText(long long bytes) {
    if (bytes % (1LL << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

int checkStop(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* stop = static_cast<const std::function<bool()>*>(userdata);
    return (*stop && (*stop)()) ? 1 : 0;
}

// Requests to one server that wait for its answer at once. A small server's listen
// queue holds only a handful of connections; one that overflows drops the rest, and
// their connects are retried only a whole second later. Browsers keep to a few per
// server for the same reason.
constexpr int kWaitingPerServer = 4;

// The server part of an address (scheme, host, port), or the address itself when it
// does not parse: requests with the same one share a server's queue.
std::string serverOf(const std::string& address) {
    std::string server = address;
    if (CURLU* url = curl_url()) {
        if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
            char* host = nullptr;
            char* port = nullptr;
            if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
                server = std::string(host) + ":" + port;
            curl_free(host);
            curl_free(port);
        }
        curl_url_cleanup(url);
    }
    return server;
}

class ServerGate {
public:
    /// Waits for a place among a server's waiting requests; false when stopped first.
    bool enter(const std::string& server, const std::function<bool()>& stopRequested) {
        std::unique_lock lock(m_mutex);
        while (m_waiting[server] >= kWaitingPerServer) {
            if (stopRequested && stopRequested())
                return false;
            // Woken by a leave; the timeout only lets a stop be seen.
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        ++m_waiting[server];
        return true;
    }
    void leave(const std::string& server) {
        {
            std::lock_guard lock(m_mutex);
            if (--m_waiting[server] == 0)
                m_waiting.erase(server);
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_waiting;
};

ServerGate& serverGate() {
    static ServerGate gate;
    return gate;
}

// A place at the gate, given back once the server answers (or the request ends).
struct GatePlace {
    std::string server;
    bool held = false;
    void release() {
        if (held)
            serverGate().leave(server);
        held = false;
    }
    ~GatePlace() { release(); }
};

size_t headerArrived(char*, size_t size, size_t count, void* userdata) {
    static_cast<GatePlace*>(userdata)->release();
    return size * count;
}

} // namespace

PageDownload Download(const std::string& address, const DownloadLimits& limits,
                      const std::function<bool()>& stopRequested) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    PageDownload out;
    if (address.empty()) {
        out.error = "no address";
        return out;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.error = "the HTTP client could not start";
        return out;
    }
    Sink sink;
    sink.maxBytes = limits.maxPageBytes;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared size over the limit fails before the body is read at all.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxPageBytes));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopRequested);
    GatePlace place{serverOf(address)};
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerArrived);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &place);
    place.held = serverGate().enter(place.server, stopRequested);
    const CURLcode rc = place.held ? curl_easy_perform(curl) : CURLE_ABORTED_BY_CALLBACK;
    place.release();
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (char* type = nullptr; curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        out.contentType = type;
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        out.error = "the page is larger than the limit of " + sizeText(limits.maxPageBytes);
    else if (rc != CURLE_OK)
        out.error = rc == CURLE_ABORTED_BY_CALLBACK ? "stopped" : curl_easy_strerror(rc);
    else if (out.status < 200 || out.status > 299)
        out.error = "HTTP status " + std::to_string(out.status);
    if (out.ok())
        out.body = std::move(sink.body);
    return out;
}

std::string DownloadPage(const std::string& address, const DownloadLimits& limits,
                         const std::function<bool()>& stopRequested) {
    return Download(address, limits, stopRequested).body;
}

} // namespace velmora::gather
