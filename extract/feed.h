#pragma once

#include "extract/date_reader.h"
#include "extract/extraction.h"

#include <string_view>

namespace velmora::extract {

/// The entries of an RSS (0.9x, 1.0, 2.0) or Atom 1.0 document that were published
/// on reference.day (their date in local time), as items in code page 936 like any
/// page's: title, link, and the date with its time ('yyyy-mm-dd hh:mm:ss', local
/// time). The document's encoding is the one its XML declaration names (UTF-8 when
/// none).
///
/// Only the direct children of an item or entry in the feed's own namespace are
/// read, so <media:title>, <source><title> or an <atom:link/> inside an RSS item
/// replace nothing (Dublin Core's date is the one foreign field read, as a date of
/// last resort). A title of type "html", or one holding a CDATA section, is markup:
/// tags are removed and entities decoded once. Links are resolved against xml:base
/// or feedUrl and kept only as http/https addresses, percent-encoded, so no
/// character is lost to the code page; a link that cannot be resolved is passed as
/// found (the store refuses it), an absent one as "".
///
/// Dates are RFC 822 (zone names of North America, "GMT"/"UT"/"Z", and "CST" as
/// China Standard Time, +8; "GMT+8", "UTC+08:00" and "+0800" forms; no zone is
/// local time; any other zone leaves the entry undated), ISO 8601, or else
/// whatever ReadPageDate reads. An undated entry is kept with an empty date (the
/// store files it under the day and counts it undated) when reference.day is the
/// day of reference.now, since it can only be placed on the day it is read.
///
/// Extraction::listed counts every entry of the feed, whatever its day. A document
/// that is not well-formed XML, or not a feed, is said in Extraction::error.
Extraction ParseFeed(std::string_view document, std::string_view feedUrl, const DateReference& reference);

} // namespace velmora::extract
