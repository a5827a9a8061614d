/*
 * Converts code page 936 bytes to UTF-8 through ICU. Each thread keeps one pair of converters,
 * opened on its first call, and the conversion is retried in a larger buffer until the output
 * fits.
 */
#include "extract/codepage.h"

#include <unicode/ucnv.h>

#include <memory>

namespace velmora::extract {

std::string Cp936ToUtf8(std::string_view bytes) {
    if (bytes.empty())
        return {};
    // Opening a converter is costly next to converting one title, so each thread keeps one.
    struct Closer {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    thread_local std::unique_ptr<UConverter, Closer> from = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UConverter, Closer>(ucnv_open("windows-936", &status));
    }();
    thread_local std::unique_ptr<UConverter, Closer> to = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UConverter, Closer>(ucnv_open("UTF-8", &status));
    }();
    // Where either converter could not be opened, the bytes are returned unchanged.
    if (!from || !to)
        return std::string(bytes);
    // 1.5 output bytes per input byte plus slack, since a two-byte character becomes three UTF-8
    // bytes; 10 input bytes get 31.
    std::string out(bytes.size() * 3 / 2 + 16, '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        char* target = out.data();
        const char* source = bytes.data();
        ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                       nullptr, nullptr, nullptr, nullptr, true, true, &status);
        // The next pass starts over from the first byte, because target and source are set again
        // at the loop's top.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        // Any other failure gives an empty string.
        out.resize(U_SUCCESS(status) ? static_cast<size_t>(target - out.data()) : 0);
        return out;
    }
}

} // namespace velmora::extract
