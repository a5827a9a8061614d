// libFuzzer target for rule extraction: a random page read by random expressions.
// The first four lines of the input are the item, title, link and date expressions,
// the fifth the date format, the rest the page. No crash, no sanitizer report, the
// work stays bounded, and every kept link is an http or https address.
#include "extract/listing_rule.h"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace velmora::extract;

namespace {

std::string takeLine(std::string_view& rest) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    ListingRule rule;
    rule.name = "fuzz";
    rule.itemPath = takeLine(rest);
    rule.titlePath = takeLine(rest);
    rule.linkPath = takeLine(rest);
    rule.datePath = takeLine(rest);
    rule.dateFormat = takeLine(rest);
    const DateReference reference{QDate(2024, 5, 1), QDateTime(QDate(2024, 5, 1), QTime(12, 0))};
    const RuleExtraction read = ApplyRule(rule, rest, "http://s.cn/list/", "text/html", reference);
    for (const RuleItem& item : read.items)
        if (item.refusal.empty() && !item.link.starts_with("http://") && !item.link.starts_with("https://"))
            std::abort();
    DescribeDiagnostics(read);
    // The same page as the run reads it, items as the store takes them.
    ExtractPage(rule, rest, "http://s.cn/list/", "", reference);
    return 0;
}
