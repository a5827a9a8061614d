#pragma once

#include "config/settings.h"
#include "extract/source_kinds.h"
#include "gather/page_download.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace velmora::gather {

class SharedPageStates;

/// Downloads and extractions one run does at once; the pages they give are stored
/// by one writer, so this bounds threads, sockets and pages held in memory alike.
inline constexpr int kDefaultConcurrency = 8;

/// What a run needs besides the catalogue; tests point link prefixes and limits elsewhere.
struct GatherSettings {
    /// Link prefixes by kind key, in place of the kind's own; none by default.
    std::map<std::string, std::string, std::less<>> linkPrefixes;
    DownloadLimits limits{settings::kConnectTimeoutSeconds, settings::kStallTimeoutSeconds, kDefaultMaxPageBytes};
    int concurrency = kDefaultConcurrency;
    /// Starts a thread running the function and hands it over, or throws
    /// (std::system_error) when it cannot; empty for std::thread. Tests give one that fails.
    std::function<std::thread(std::function<void()>)> startThread;
    /// What each page's server said when last asked, read once per run by the first
    /// task that needs it (see page_state.h); without it every page is asked for whole.
    std::shared_ptr<SharedPageStates> pageStates;

    std::string_view linkPrefixFor(const extract::SourceKind& kind) const {
        const auto it = linkPrefixes.find(kind.key);
        return it != linkPrefixes.end() ? std::string_view(it->second) : kind.linkPrefix;
    }
};

} // namespace velmora::gather
