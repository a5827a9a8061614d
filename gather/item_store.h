#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::store {
class Database;
}

namespace velmora::gather {

/// Title, link and date of one item line. The line's last two "|" end the title
/// and the link, so a title may itself hold "|".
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
    /// Items the database refused (an unreadable date, say), with its message.
    int refused = 0;
    std::string firstError;
};

/// Stores every item whose link the news table does not hold yet, deleted rows
/// included. Item lines are code page 936 text; they are stored as UTF-8 with the
/// trimmed source key. The look-up and insert of each item happen inside one write
/// transaction, so two workers never store the same link. A refused item is
/// skipped and counted; the items after it are stored. Throws StoreError when the
/// database itself fails (nothing of this call is stored then).
StoreOutcome StoreItems(store::Database& nd, const std::vector<std::string>& itemLines, std::string_view sourceKey);

} // namespace velmora::gather
