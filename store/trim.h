#pragma once

#include <string_view>

namespace velmora::store {

/// A text with every leading and trailing byte of value 32 or below removed, the
/// one trimming rule of the program (catalogue keys, addresses, printed dates).
inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

} // namespace velmora::store
