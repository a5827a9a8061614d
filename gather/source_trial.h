#pragma once

#include "extract/extraction.h"
#include "extract/listing_rule.h"
#include "gather/gather_settings.h"
#include "gather/source_result.h"

#include <QDate>

#include <functional>
#include <string>
#include <vector>

namespace velmora::gather {

/// A source's page fetched and cut into items, as a run would before storing.
struct FetchedPage {
    SourceResult result; ///< key, address, status, bytes, found, error, times
    std::vector<extract::NewsItem> items;
};

/// Fetches a source's listing page of a day and cuts it into items; stores nothing.
/// key and catalogueUrl as the catalogue holds them. A failed download, an unknown
/// kind or a page that cannot be read to its end is said in result.error.
/// A key no built-in kind has is looked up in rules.
FetchedPage FetchSource(const std::string& key, const std::string& catalogueUrl, const std::string& utf8Flag,
                        const QDate& day, const GatherSettings& settings, const std::function<bool()>& stopRequested,
                        const std::vector<extract::ListingRule>& rules = {});

} // namespace velmora::gather
