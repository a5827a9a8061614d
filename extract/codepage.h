#pragma once

#include <string>
#include <string_view>

namespace velmora::extract {

/// Converts code page 936 bytes to UTF-8; invalid sequences become U+FFFD.
std::string Cp936ToUtf8(std::string_view bytes);

} // namespace velmora::extract
