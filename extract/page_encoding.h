#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::extract {

/// The encodings a listing rule may fix; Automatic reads the page's own signs.
enum class PageEncoding { Automatic, Utf8, Gbk, Gb18030, Big5 };

/// The name a rule stores: "auto", "utf-8", "gbk", "gb18030", "big5".
std::string_view PageEncodingName(PageEncoding encoding);
/// The encoding a stored name means, any case; nothing for an unknown name.
std::optional<PageEncoding> PageEncodingFromName(std::string_view name);

/// The charset a page's bytes are in, as a converter name ("UTF-8", "GB18030",
/// "GBK", "Big5", "UTF-16LE", or any label the page gives): a fixed encoding wins;
/// otherwise the byte order mark, then the charset of the HTTP Content-Type, then
/// a <meta charset> or http-equiv tag in the page's first 8 KB, then "UTF-8" when
/// the bytes are valid UTF-8 and "GB18030" when they are not. GB2312 is read as
/// GB18030, its superset.
std::string DetectCharset(std::string_view body, std::string_view contentType,
                          PageEncoding fixed = PageEncoding::Automatic);

/// The bytes converted from the charset to UTF-8, a byte order mark dropped;
/// sequences the charset does not define become U+FFFD. An unknown charset is read
/// as UTF-8 the same way.
std::string DecodeToUtf8(std::string_view body, std::string_view charset);

/// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

} // namespace velmora::extract
