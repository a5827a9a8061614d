// libFuzzer target for the update information file: whatever the server sends, no
// crash, no sanitizer report, and nothing but web addresses and sane numbers come
// out of a file read as complete.
#include "update/info_file.h"

#include <cstdlib>

using namespace velmora::update;

namespace {

bool isWeb(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QUrl infoUrl(QStringLiteral("https://www.velmora.net/soft/velmora/update.inf"));
    const InfoRead read = ReadInfoFile(text, infoUrl);
    if (read.info) {
        const UpdateInfo& info = *read.info;
        if (info.version != read.version || !isWeb(info.package) || !isWeb(info.signature) || !isWeb(info.page))
            std::abort();
        if (info.size <= 0 || info.sha256.size() != 32)
            std::abort();
    }
    if (!read.version.isEmpty()) {
        // A version read is compared, never trusted blindly: it is not newer than itself.
        if (IsNewer(read.version, read.version))
            std::abort();
        IsNewer(read.version, QStringLiteral("1.2"));
    }
    return 0;
}
