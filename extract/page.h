#pragma once

#include "extract/date_reader.h"
#include "extract/extraction.h"
#include "extract/source_kinds.h"

#include <functional>
#include <string>
#include <string_view>

class QDate;

namespace velmora::extract {

/// The page text as lines, each followed by CR LF: cut at the first zero byte, with
/// CR LF, lone CR and lone LF all ending a line.
std::string NormaliseLines(std::string_view text);

/// A listing page as its patterns read it: lines normalised and, for a UTF-8
/// source, converted to code page 936 with numeric references decoded.
std::string PageText(std::string body, bool utf8);

/// The one way into this layer: the items of a page of a kind, as downloaded from
/// pageUrl. A listing page is cut by the kind's patterns (decoded first as utf8
/// says, linkPrefix put before each link); a feed is parsed as XML and keeps the
/// entries published on reference.day (see ParseFeed). stopRequested is asked
/// between items.
Extraction ExtractPage(const SourceKind& kind, std::string body, bool utf8, std::string_view linkPrefix,
                       std::string_view pageUrl, const DateReference& reference,
                       const std::function<bool()>& stopRequested = {});

} // namespace velmora::extract
