/*
 * Predicts, item by item, the verdict a run's storing would give, writing nothing. Each item first
 * goes through CheckItem, and a refused item keeps no date. Among the items that pass, a link seen
 * earlier on this page is marked repeated before the database is asked. Otherwise one link lookup
 * decides whether the item is already stored. VerdictText turns a verdict into the user's text,
 * empty for both stored kinds.
 */
#include "gather/store_preview.h"

#include "extract/codepage.h"
#include "gather/item_store.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <unordered_set>

namespace velmora::gather {

std::vector<PreviewedItem> PreviewStore(store::Database& nd, const std::vector<extract::NewsItem>& items,
                                        std::string_view day) {
    std::vector<PreviewedItem> out;
    out.reserve(items.size());
    // Only the links of items that pass CheckItem are added, so for links A, A, A where the first
    // has no date, the second is Stored (if A is not in the table) and the third RepeatedOnPage.
    std::unordered_set<std::string> onPage;
    store::Query query(&nd);
    for (const extract::NewsItem& item : items) {
        const ItemCheck check = CheckItem(item, day);
        PreviewedItem& shown = out.emplace_back();
        shown.title = item.text(item.title);
        shown.link = check.link;
        switch (check.fault) {
        case ItemCheck::Fault::NotWebLink: shown.verdict = StoreVerdict::NotWebLink; continue;
        case ItemCheck::Fault::NoDate: shown.verdict = StoreVerdict::NoDate; continue;
        case ItemCheck::Fault::None: break;
        }
        shown.date = check.date;
        // The run stores the first of a page's repeated links, then finds it stored.
        if (!onPage.insert(check.link).second) {
            shown.verdict = StoreVerdict::RepeatedOnPage;
            continue;
        }
        // One query is reused for every item; clearing it drops the previous item's SQL and
        // parameter.
        query.clear();
        query.add(store::sql::kLinkLookup);
        query.setParam("p1", check.link);
        query.open();
        // Any row with the link counts, whatever its state.
        if (query.recordCount() > 0) {
            shown.verdict = StoreVerdict::AlreadyStored;
            continue;
        }
        shown.verdict = check.undated ? StoreVerdict::StoredUndated : StoreVerdict::Stored;
    }
    return out;
}

std::string VerdictText(StoreVerdict verdict) {
    switch (verdict) {
    case StoreVerdict::Stored:
    case StoreVerdict::StoredUndated: return {};
    case StoreVerdict::NotWebLink: return "链接不是 http 或 https 网址";
    case StoreVerdict::NoDate: return "没有可识别的日期";
    case StoreVerdict::AlreadyStored: return "已经保存过（链接相同）";
    // Falls through to the final return, which also answers any value this switch does not list.
    case StoreVerdict::RepeatedOnPage: break;
    }
    return "与本页前面的新闻链接相同";
}

} // namespace velmora::gather
