#include "gather/page_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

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

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Requests of the process open to each host: a host gets at most a few at once
// from all runs, trials and previews together, however many of its pages a
// catalogue lists. A place is held from before the connection until the page is
// read, so the limit is what the server sees.
class HostGate {
public:
    /// Waits for a place; false when stopped first.
    bool enter(const std::string& host, const std::function<bool()>& stopRequested) {
        std::unique_lock lock(m_mutex);
        Host& h = m_hosts[host];
        ++h.waiting;
        while (h.open >= settings::kRequestsPerHost) {
            if (stopRequested && stopRequested()) {
                --h.waiting;
                // A place freed for this waiter goes to the next one.
                if (h.open < settings::kRequestsPerHost)
                    h.freed.notify_one();
                forgetIdle(host, h);
                return false;
            }
            // Woken by a leave of the same host only, so hundreds of waiters for one
            // busy host do not all wake for each page read; the timeout only lets a
            // stop be seen.
            h.freed.wait_for(lock, std::chrono::milliseconds(50));
        }
        --h.waiting;
        ++h.open;
        return true;
    }
    void leave(const std::string& host) {
        std::lock_guard lock(m_mutex);
        Host& h = m_hosts[host];
        --h.open;
        if (h.waiting > 0)
            h.freed.notify_one();
        forgetIdle(host, h);
    }

private:
    struct Host {
        int open = 0;
        int waiting = 0;
        std::condition_variable freed;
    };
    void forgetIdle(const std::string& host, const Host& h) {
        if (h.open == 0 && h.waiting == 0)
            m_hosts.erase(host);
    }

    std::mutex m_mutex;
    std::map<std::string, Host> m_hosts;
};

HostGate& hostGate() {
    static HostGate gate;
    return gate;
}

// Transfer handles left by downloads, each with the connection its server kept open
// (keep-alive), for the next download of the same host, whichever thread asks: a
// run's many pages of one server cost it a connection or two rather than one each.
// A handle is used by one download at a time and taken only inside the host's gate,
// so a host never has more handles, nor connections, than requests at once. (One
// connection cache shared by concurrent threads is not supported by the HTTP client.)
// Few are kept, and none for long: an idle connection holds a descriptor here and a
// place on its server.
class HandlePool {
public:
    /// A handle for the host: its last idle one, reset, or a new one; null when none can be made.
    CURL* take(const std::string& host) {
        std::vector<CURL*> stale;
        CURL* curl = nullptr;
        {
            std::lock_guard lock(m_mutex);
            dropStale(stale);
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it)
                if (it->host == host) {
                    curl = it->curl;
                    m_idle.erase(it);
                    break;
                }
        }
        for (CURL* old : stale)
            curl_easy_cleanup(old);
        if (curl) {
            curl_easy_reset(curl);
            return curl;
        }
        return curl_easy_init();
    }
    /// Keeps a handle for the host's next download, the most recent first.
    void give(const std::string& host, CURL* curl) {
        std::vector<CURL*> stale;
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_front({host, curl, std::chrono::steady_clock::now()});
            dropStale(stale);
            while (m_idle.size() > kMostIdle) {
                stale.push_back(m_idle.back().curl);
                m_idle.pop_back();
            }
        }
        for (CURL* old : stale)
            curl_easy_cleanup(old);
    }

private:
    static constexpr size_t kMostIdle = 16;
    /// Longer than a run takes, shorter than most servers keep an idle connection.
    static constexpr std::chrono::seconds kLongestIdle{30};

    struct Idle {
        std::string host;
        CURL* curl;
        std::chrono::steady_clock::time_point since;
    };
    void dropStale(std::vector<CURL*>& stale) {
        const auto oldest = std::chrono::steady_clock::now() - kLongestIdle;
        while (!m_idle.empty() && m_idle.back().since < oldest) {
            stale.push_back(m_idle.back().curl);
            m_idle.pop_back();
        }
    }

    std::mutex m_mutex;
    std::deque<Idle> m_idle;
};

// Never freed: a download still ending at exit may hand its handle back.
HandlePool& handlePool() {
    static HandlePool* const pool = new HandlePool;
    return *pool;
}

struct GatePlace {
    std::string host;
    bool held = false;
    ~GatePlace() {
        if (held)
            hostGate().leave(host);
    }
};

// A header's value from the last answer, or "".
std::string headerValue(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return {};
    return header->value;
}

// A validator goes back out as a header line: nothing in it may end that line.
std::string headerSafe(std::string_view value) {
    std::string out;
    for (const char c : value)
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            out += c;
    return out;
}

// The words for the user for a transfer that failed, by what failed. Timeouts
// share one code: which limit ran out is told by how far the transfer got.
std::string failureText(CURLcode rc, CURL* curl, const DownloadLimits& limits) {
    switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: return "只能下载 http 或 https 地址";
    case CURLE_URL_MALFORMAT: return "地址无效";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "无法解析主机名";
    case CURLE_COULDNT_CONNECT: return "无法连接到服务器";
    case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_off_t total = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &total);
        if (connected == 0)
            return "连接超时";
        if (limits.totalTimeoutSeconds > 0 && total >= limits.totalTimeoutSeconds * 1000000LL - 100000)
            return "下载超过 " + std::to_string(limits.totalTimeoutSeconds) + " 秒的时限";
        return "服务器长时间没有响应";
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return "安全连接失败";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return "连接中断";
    case CURLE_WEIRD_SERVER_REPLY: return "服务器的回答无法识别";
    case CURLE_ABORTED_BY_CALLBACK: return "已停止";
    default: return "下载失败";
    }
}

} // namespace

std::string HostOf(const std::string& address) {
    std::string host = address;
    if (CURLU* url = curl_url()) {
        if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
            char* part = nullptr;
            if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK)
                host = part;
            curl_free(part);
        }
        curl_url_cleanup(url);
    }
    return lowered(std::move(host));
}

std::optional<PageDownload::Clock::time_point> ReadRetryAfter(std::string_view value,
                                                              PageDownload::Clock::time_point now) {
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    const auto longest = now + std::chrono::hours(settings::kLongestRetryAfterHours);
    std::optional<PageDownload::Clock::time_point> at;
    if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // More digits than any wait worth keeping: the cut below takes it.
        if (value.size() > 9)
            return longest;
        at = now + std::chrono::seconds(std::stoll(std::string(value)));
    } else {
        const time_t when = curl_getdate(std::string(value).c_str(), nullptr);
        if (when < 0)
            return std::nullopt;
        at = PageDownload::Clock::from_time_t(when);
    }
    if (*at <= now)
        return std::nullopt;
    return std::min(*at, longest);
}

namespace {

// One transfer on a handle of the host's, inside its gate place: sets every option,
// performs, and reads what the answer said into out. The sink gets the body.
CURLcode transfer(CURL* curl, const std::string& address, const DownloadLimits& limits,
                  const std::function<bool()>& stopRequested, const Validators& sendValidators, Sink& sink,
                  PageDownload& out, std::string& clientText) {
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    if (const std::string etag = headerSafe(sendValidators.etag); !etag.empty())
        headers = curl_slist_append(headers, ("If-None-Match: " + etag).c_str());
    if (const std::string since = headerSafe(sendValidators.lastModified); !since.empty())
        headers = curl_slist_append(headers, ("If-Modified-Since: " + since).c_str());
    static const std::string userAgent = std::string("Velmora/") + settings::kVersionNumber;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared size over the limit fails before the body is read at all.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxPageBytes));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopRequested);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    if (char* type = nullptr; curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        out.contentType = type;
    if (rc == CURLE_OK) {
        // Redirects are not followed; where it points is said, so the user can give
        // the source its new address.
        if (char* where = nullptr; curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &where) == CURLE_OK && where)
            out.movedTo = where;
        out.validators.etag = headerValue(curl, "ETag");
        out.validators.lastModified = headerValue(curl, "Last-Modified");
        if (out.status == 429 || out.status == 503)
            out.retryAfter = ReadRetryAfter(headerValue(curl, "Retry-After"), PageDownload::Clock::now());
    } else if (!sink.tooLarge && rc != CURLE_FILESIZE_EXCEEDED) {
        out.error = failureText(rc, curl, limits);
        clientText = *errorBuffer ? errorBuffer : curl_easy_strerror(rc);
    }
    // Nothing of this download may outlive it in the kept handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_slist_free_all(headers);
    return rc;
}

} // namespace

PageDownload Download(const std::string& address, const DownloadLimits& limits,
                      const std::function<bool()>& stopRequested, const Validators& sendValidators) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    PageDownload out;
    if (address.empty()) {
        out.error = "没有地址";
        out.detail = "no address";
        return out;
    }
    Sink sink;
    sink.maxBytes = limits.maxPageBytes;
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    std::string clientText;
    {
        GatePlace place{HostOf(address)};
        place.held = hostGate().enter(place.host, stopRequested);
        if (!place.held) {
            out.error = "已停止";
            out.detail = curl_easy_strerror(rc);
            return out;
        }
        CURL* curl = handlePool().take(place.host);
        if (!curl) {
            out.error = "下载失败";
            out.detail = "the HTTP client could not start";
            return out;
        }
        rc = transfer(curl, address, limits, stopRequested, sendValidators, sink, out, clientText);
        // Given back before the place, so the host's next download finds it.
        handlePool().give(place.host, curl);
    }
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        out.error = "页面超过 " + sizeText(limits.maxPageBytes) + " 的大小限制";
        out.detail = "the page is larger than the limit of " + sizeText(limits.maxPageBytes);
    } else if (rc != CURLE_OK) {
        out.detail = std::move(clientText);
    } else if (out.status == 304) {
        out.notModified = true;
    } else if (out.status < 200 || out.status > 299) {
        out.error = "服务器返回 " + std::to_string(out.status);
        out.detail = "HTTP status " + std::to_string(out.status);
        if (!out.movedTo.empty()) {
            out.error += "，页面已移到 " + out.movedTo;
            out.detail += ", redirected to " + out.movedTo;
        }
    }
    if (out.ok() && !out.notModified)
        out.body = std::move(sink.body);
    return out;
}

std::string DownloadPage(const std::string& address, const DownloadLimits& limits,
                         const std::function<bool()>& stopRequested) {
    PageDownload download = Download(address, limits, stopRequested);
    return download.notModified ? std::string() : std::move(download.body);
}

} // namespace velmora::gather
