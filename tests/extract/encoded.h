/*
 * Converts UTF-8 text into the named charset through ICU's ucnv_convert, so tests can build
 * fixture pages in encodings such as GBK.
 */
#pragma once

#include <unicode/ucnv.h>

#include <string>
#include <string_view>

// UTF-8 text in another charset, for building fixture pages.
inline std::string Encoded(std::string_view utf8, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 4 + 16, '\0');
    const int32_t n = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &status);
    // A failed conversion leaves an empty string, not partial output.
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
    return out;
}
