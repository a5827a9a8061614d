#pragma once

#include "gather/page_download.h"
#include "config/settings.h"

#include <string>

namespace velmora::gather {

/// What a run needs besides the catalogue; tests point the prefixes and limits elsewhere.
struct GatherSettings {
    std::string admin5Root = settings::kAdmin5Root;
    std::string jz123Root = settings::kJz123Root;
    DownloadLimits limits{settings::kConnectTimeoutSeconds, settings::kStallTimeoutSeconds};
};

} // namespace velmora::gather
