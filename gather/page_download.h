#pragma once

#include <functional>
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
};

/// One HTTP GET: the body byte for byte when it succeeded, else why it failed.
struct PageDownload {
    std::string body;
    long status = 0;         ///< the server's status; 0 when none answered
    std::string error;       ///< "" on success
    std::string contentType; ///< the Content-Type header as sent; "" when none
    bool ok() const { return error.empty(); }
};

/// Downloads an address. Fails (error set, body empty) on no connection, a status
/// other than 2xx (redirects are not followed), an address that is not http or
/// https, a limit run out (a page over maxPageBytes is cut off as soon as it passes
/// the limit), or stopRequested() turning true while it runs (checked
/// often, so a stop aborts within a fraction of a second).
PageDownload Download(const std::string& address, const DownloadLimits& limits,
                      const std::function<bool()>& stopRequested);

/// The body of an HTTP GET of the address, byte for byte, or "" when the download
/// fails: no connection, a status other than 2xx (redirects are not followed), an
/// address that is not http or https, a limit run out, or stopRequested() turning
/// true while it runs (checked often, so a stop aborts within a fraction of a second).
std::string DownloadPage(const std::string& address, const DownloadLimits& limits,
                         const std::function<bool()>& stopRequested);

} // namespace velmora::gather
