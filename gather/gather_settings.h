#pragma once

#include "config/settings.h"
#include "gather/page_download.h"
#include "gather/source_kinds.h"

#include <map>
#include <string>

namespace velmora::gather {

/// What a run needs besides the catalogue; tests point link prefixes and limits elsewhere.
struct GatherSettings {
    /// Link prefixes by kind key, in place of the kind's own; none by default.
    std::map<std::string, std::string, std::less<>> linkPrefixes;
    DownloadLimits limits{settings::kConnectTimeoutSeconds, settings::kStallTimeoutSeconds};

    std::string_view linkPrefixFor(const SourceKind& kind) const {
        const auto it = linkPrefixes.find(kind.key);
        return it != linkPrefixes.end() ? std::string_view(it->second) : kind.linkPrefix;
    }
};

} // namespace velmora::gather
