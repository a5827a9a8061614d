#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::store {

/// Reads a date text as a page prints it ('2009-5-2', '2009/05/02', '2009年5月2日',
/// each optionally followed by a time 'H:MM' or 'H:MM:SS') and returns the stored
/// form 'YYYY-MM-DD', with ' HH:MM:SS' only when a time was given. Returns an empty
/// string for a blank text and nothing for a text that is no valid date.
std::optional<std::string> normaliseDate(std::string_view text);

/// Formats a stored date with the letters 'yyyy', 'yy', 'mm', 'm', 'dd', 'd', 'hh',
/// 'nn', 'ss'; any other character is copied. Returns nothing when the stored value
/// is not a date of the stored form.
std::optional<std::string> formatStoredDate(std::string_view stored, std::string_view format);

} // namespace velmora::store
