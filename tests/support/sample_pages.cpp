/*
 * Builds listing pages in the admin5 markup for tests: each item becomes one li line with a date
 * span and a link that opens in a new window.
 */
#include "support/sample_pages.h"

namespace velmora::test {

std::vector<SampleItem> NumberedItems(int first, int count, const std::string& title, const std::string& folder,
                                      const std::string& date) {
    std::vector<SampleItem> items;
    // With first=3, count=2 and the defaults, this gives {"Item 3", "n/3.shtml"} and {"Item 4",
    // "n/4.shtml"}.
    for (int i = first; i < first + count; ++i)
        items.push_back({title + std::to_string(i), folder + std::to_string(i) + ".shtml", date});
    return items;
}

std::string Admin5Page(const std::vector<SampleItem>& items) {
    std::string page = "<html><body><ul>\n";
    for (const SampleItem& item : items)
        page += "<li><span class=\"date\">" + item.date + "</span><a href=\"" + item.link + "\" target=\"_blank\">" +
                item.title + "</a></li>\n";
    return page + "</ul></body></html>\n";
}

std::string Admin5Page(const std::vector<std::string>& titles) {
    std::vector<SampleItem> items;
    for (size_t i = 0; i < titles.size(); ++i)
        items.push_back({titles[i], "n/" + std::to_string(i)});
    return Admin5Page(items);
}

} // namespace velmora::test
