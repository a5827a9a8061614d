#pragma once

#include "store/trim.h"

// Pure functions over byte strings (std::string holding any bytes) used on listing
// pages and on the program's own line formats. None keeps state or throws; all may
// be called from several threads at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::extract {

/// Decodes UTF-8 leniently (see the .cpp for the walk) and converts the text, up to
/// its first zero character, to the given Windows code page: composite characters
/// are composed where a precomposed form exists, other nonspacing marks dropped, and
/// characters the code page lacks become '?'. An unknown code page gives "".
std::string Utf8ToCodePage(std::string_view source, int codePage);

/// Sum of the digits' values in "0123456789ABCDEF" (any other character, lower-case
/// hex digits included, counts as 0), wrapping at 32 bits. "" gives 0.
std::int32_t HexToInt(std::string_view digits);

/// Groups of four hex digits, each a UTF-16 code unit, converted to code page 936;
/// at most two bytes per unit, nothing for unit 0. A length that is not a multiple
/// of four gives "".
std::string HexCodeUnitToAnsi(std::string_view hex);

/// True when the whole text is one 32-bit integer: leading spaces, an optional sign,
/// then decimal digits in range or a hex prefix ("$", "x", "X", "0x", "0X") and hex
/// digits of any case that fit in 32 bits. Nothing may follow.
bool IsInteger(std::string_view text);

/// Replaces each "&#" + integer + ";" (the integer as IsInteger reads it) by its
/// character in code page 936; everything else, references that are not integers
/// included, comes through byte for byte. Edge input, as it has always been decoded:
/// "&#0;" and a reference from U+10000 to 0xFFFFFFF (an emoji, say) are removed, not
/// kept and not replaced; a value of eight hex digits (0x10000000 up, negative values
/// included) gives two characters, those of its upper and its lower 16 bits; a
/// character the code page lacks gives whatever the code page's table holds for it.
std::string DecodeNumericEntities(std::string_view text);

/// The pieces between separators; always one piece more than separators.
std::vector<std::string> SplitString(std::string_view text, char separator);

/// Trimmed: every leading and trailing byte of value 32 or below removed.
using store::Trimmed;

} // namespace velmora::extract
