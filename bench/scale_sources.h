#pragma once

#include "page_server.h"
#include "support/http_server.h"

#include <map>
#include <string>

namespace velmora::bench {

/// The sources of a run at scale, served from 127.0.0.1 for the day 2009-05-02: three
/// kinds mixed, items each, and 10 hostile ones among them (not found, no answer, reset,
/// 50 MB pages, a flood of "&#", 200,000 item openings that never close).
struct ScaleSources {
    /// Serves the pages and writes the sources into the catalogue file.
    ScaleSources(const std::string& catalogueFile, int sources, int items);

    test::HttpServer good;
    test::PageServer bad;
    /// What each hostile page does, by its address.
    std::map<std::string, std::string> hostileWhat;
    int hostile = 0;
};

} // namespace velmora::bench
