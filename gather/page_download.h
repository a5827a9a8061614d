#pragma once

#include "config/settings.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::gather {

/// A page larger than this fails its source while it arrives: the one page-size
/// limit, which a run's settings and a lone download both start from.
inline constexpr long long kDefaultMaxPageBytes = 8LL << 20;

struct DownloadLimits {
    long connectTimeoutSeconds;
    long stallTimeoutSeconds;
    /// A larger page fails while it arrives, so a hostile site cannot fill memory.
    long long maxPageBytes = kDefaultMaxPageBytes;
    /// The whole download, however slowly its bytes come, so a server trickling
    /// a few bytes a minute cannot hold a run open.
    long totalTimeoutSeconds = settings::kPageTimeLimitSeconds;
};

/// What a server said about the version of a page it sent: given back with the next
/// request, so a server can answer 304 instead of sending the same page again.
struct Validators {
    std::string etag;         ///< the ETag header as sent; "" when none
    std::string lastModified; ///< the Last-Modified header as sent; "" when none
    bool empty() const { return etag.empty() && lastModified.empty(); }
};

/// One HTTP GET: the body byte for byte when it succeeded, else why it failed.
struct PageDownload {
    using Clock = std::chrono::system_clock;

    std::string body;
    long status = 0;         ///< the server's status; 0 when none answered
    std::string error;       ///< why it failed, in words for the user; "" on success
    std::string detail;      ///< the HTTP client's own text behind error; "" when none
    std::string contentType; ///< the Content-Type header as sent; "" when none
    std::string movedTo;     ///< where a redirect points (redirects are not followed); "" for none
    /// The server answered 304: the page is as the validators sent said, and no body came.
    bool notModified = false;
    /// This answer's validators, to send with the next request for the page.
    Validators validators;
    /// Set when the server answered 429 or 503 with a Retry-After it meant: the time
    /// before which it asked not to be asked again (at most settings::kLongestRetryAfterHours on).
    std::optional<Clock::time_point> retryAfter;
    bool ok() const { return error.empty(); }
};

/// Downloads an address. The request names the program and its version, and sends
/// the given validators (If-None-Match, If-Modified-Since); a 304 answer succeeds
/// with notModified set. Fails (error set, body empty) on no connection, a status
/// other than 2xx or 304 (redirects are not followed), an address that is not http
/// or https, a limit run out (a page over maxPageBytes is cut off as soon as it
/// passes the limit), or stopRequested() turning true while it runs (checked
/// often, so a stop aborts within a fraction of a second). At most
/// settings::kRequestsPerHost downloads of the process talk to one host at once;
/// the others wait their turn (a stop ends the wait too). Any thread may call it.
PageDownload Download(const std::string& address, const DownloadLimits& limits,
                      const std::function<bool()>& stopRequested, const Validators& sendValidators = {});

/// The body of an HTTP GET of the address, byte for byte, or "" when the download
/// fails: no connection, a status other than 2xx (redirects are not followed), an
/// address that is not http or https, a limit run out, or stopRequested() turning
/// true while it runs (checked often, so a stop aborts within a fraction of a second).
std::string DownloadPage(const std::string& address, const DownloadLimits& limits,
                         const std::function<bool()>& stopRequested);

/// The time a Retry-After header's value names, counted from now: a number of
/// seconds or an HTTP date. Empty when the value is neither or names no time after
/// now; a time further on than settings::kLongestRetryAfterHours is cut to that.
std::optional<PageDownload::Clock::time_point> ReadRetryAfter(std::string_view value,
                                                              PageDownload::Clock::time_point now);

/// The host part of an address, lower case; the address itself when it has none.
std::string HostOf(const std::string& address);

} // namespace velmora::gather
