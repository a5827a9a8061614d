#include "gather/page_download.h"

#include <curl/curl.h>

#include <cstring>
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
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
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

std::string NormaliseLines(std::string_view text) {
    if (const void* zero = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    // The next CR and the next LF are each looked up with memchr and kept until
    // passed: a search for either of two bytes at once runs a byte at a time.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    auto next = [end](const char* from, char c) {
        const void* p = std::memchr(from, c, static_cast<size_t>(end - from));
        return p ? static_cast<const char*>(p) : end;
    };
    const char* cr = next(begin, '\r');
    const char* lf = next(begin, '\n');
    const char* start = begin;
    while (start < end) {
        if (cr < start)
            cr = next(start, '\r');
        if (lf < start)
            lf = next(start, '\n');
        const char* stop = cr < lf ? cr : lf;
        out.append(start, static_cast<size_t>(stop - start));
        out += "\r\n";
        if (stop == end)
            break;
        start = stop + ((*stop == '\r' && stop + 1 < end && stop[1] == '\n') ? 2 : 1);
    }
    return out;
}

} // namespace velmora::gather
