#pragma once

#include "extract/extraction.h"

#include <QDate>

#include <string_view>

namespace velmora::extract {

/// The entries of an RSS 2.0 or Atom 1.0 document that were published on a day
/// (their date in local time), as items in code page 936 like any page's: title,
/// link, and the date with its time ('yyyy-mm-dd hh:mm:ss', local time). The
/// document's encoding is the one its XML declaration names (UTF-8 when none).
/// Extraction::listed counts every entry of the feed, whatever its day. A document
/// that is not well-formed XML, or not a feed, is said in Extraction::error.
Extraction ParseFeed(std::string_view document, const QDate& day);

} // namespace velmora::extract
