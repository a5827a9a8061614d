#pragma once

#include "extract/extraction.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// Title, link and date of one item line. The line's last two "|" end the title
/// and the link, so a title may itself hold "|" (a link or a date may not).
struct ItemFields {
    std::string_view title;
    std::string_view link;
    std::string_view date;
};
ItemFields ParseItemLine(std::string_view line);

struct StoreOutcome {
    int inserted = 0;
    /// Items whose link was stored already.
    int skipped = 0;
    /// Items not stored for what they hold: a link of another scheme than http or
    /// https, or a value the database refused.
    int refused = 0;
    /// Items stored with the day given, their own date blank or unreadable.
    int undated = 0;
    /// Why the first refused item was refused.
    std::string firstError;
    /// The database itself refused an item (rather than the check of its link).
    bool databaseRefused = false;
};

/// A source's error when its items met a full disk (or one of the run's sources did).
inline constexpr const char* kDiskFullText = "磁盘已满，资讯无法保存";

/// True for an address the news list may open: http or https with a host.
bool IsWebLink(std::string_view link);

/// What storing makes of one item before its link is looked up: the link and date
/// as they would be stored, or why the item cannot be stored at all.
struct ItemCheck {
    enum class Fault { None, NotWebLink, NoDate };
    std::string link; ///< UTF-8
    std::string date; ///< the stored form; the day given when the item's own is blank or unreadable
    bool undated = false;
    Fault fault = Fault::None;
    /// The fault in words for the run log ("" for none).
    std::string why;
};
/// The checks of StoreItems for one item of code page 936 fields (see there).
ItemCheck CheckItem(const extract::NewsItem& item, std::string_view day);

/// Stores every item whose link the news table does not hold yet, deleted rows
/// included. Fields are code page 936 text, or UTF-8 for an item that says so
/// (NewsItem::unicode); they are stored as UTF-8 with the
/// trimmed source key. An item whose link is not http or https is refused; one
/// without a link (blank) is stored with an empty link, once; a blank or unreadable date is stored as day
/// ('yyyy-mm-dd', the day whose listing the page is). The look-up and insert of each item happen inside one write
/// transaction, so two connections never store the same link. A refused item is
/// counted and the items after it are stored. Throws StoreError when the database
/// itself fails (nothing of this call is stored then).
StoreOutcome StoreItems(store::Database& nd, const std::vector<extract::NewsItem>& items, std::string_view sourceKey,
                        std::string_view day);

/// The same for item lines "title|link|date" (see ParseItemLine). Without a day an
/// item without a readable date is refused.
StoreOutcome StoreItems(store::Database& nd, const std::vector<std::string>& itemLines, std::string_view sourceKey,
                        std::string_view day = {});

} // namespace velmora::gather
