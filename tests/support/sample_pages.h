#pragma once

#include <string>
#include <vector>

namespace velmora::test {

/// One item of a sample listing page, as the page shows it.
struct SampleItem {
    std::string title;
    std::string link;
    std::string date = "2009-05-02";
};

/// Items "<title> N" linking to "<folder>N.shtml", for N from first on.
std::vector<SampleItem> NumberedItems(int first, int count, const std::string& title = "Item ",
                                      const std::string& folder = "n/", const std::string& date = "2009-05-02");

/// A listing page in the admin5 kind's markup, one line per item.
std::string Admin5Page(const std::vector<SampleItem>& items);

/// Titles only, linked "n/0", "n/1", ... in order.
std::string Admin5Page(const std::vector<std::string>& titles);

} // namespace velmora::test
