// libFuzzer target for the text helpers: no crash, no sanitizer report, and a few
// invariants that hold for any input.
#include "extract/text_helpers.h"

#include <cstdlib>
#include <string>

using namespace velmora::extract;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string converted = Utf8ToCodePage(input, 936);
    if (converted.size() > 2 * input.size())
        std::abort(); // every input byte gives at most one character of at most two bytes
    bool ascii = input.find('\0') == std::string::npos;
    for (unsigned char c : input)
        ascii = ascii && c < 0x80;
    if (ascii && converted != input)
        std::abort();

    const std::string decoded = DecodeNumericEntities(input);
    if (input.find("&#") == std::string::npos && decoded != input)
        std::abort();
    DecodeNumericEntities(converted);

    std::string joined;
    const auto pieces = SplitString(input, '|');
    for (size_t i = 0; i < pieces.size(); ++i)
        joined += (i ? "|" : "") + pieces[i];
    if (joined != input)
        std::abort();

    IsInteger(input);
    HexToInt(input);
    HexCodeUnitToAnsi(input);
    return 0;
}
