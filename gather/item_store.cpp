#include "gather/item_store.h"

#include "extract/codepage.h"
#include "extract/text_helpers.h"
#include "store/database.h"
#include "store/dates.h"
#include "store/query.h"
#include "store/statements.h"

#include <cctype>

namespace velmora::gather {

ItemFields ParseItemLine(std::string_view line) {
    ItemFields f;
    const size_t last = line.rfind('|');
    if (last == std::string_view::npos) {
        f.title = line;
        return f;
    }
    f.date = line.substr(last + 1);
    const size_t middle = last == 0 ? std::string_view::npos : line.rfind('|', last - 1);
    if (middle == std::string_view::npos) {
        f.title = line.substr(0, last);
        return f;
    }
    f.title = line.substr(0, middle);
    f.link = line.substr(middle + 1, last - middle - 1);
    return f;
}

bool IsWebLink(std::string_view link) {
    link = extract::Trimmed(link);
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (link.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(link[i])) != prefix[i])
                return false;
        return true;
    };
    size_t rest;
    if (startsWithNoCase("http://"))
        rest = 7;
    else if (startsWithNoCase("https://"))
        rest = 8;
    else
        return false;
    if (rest >= link.size())
        return false;
    const auto host = static_cast<unsigned char>(link[rest]);
    return host > 32 && host != '/' && host != '\\' && host != '?' && host != '#';
}

ItemCheck CheckItem(const extract::NewsItem& item, std::string_view day) {
    ItemCheck check;
    check.link = item.text(item.link);
    // A listing item without a link is still news by its title: it is stored with
    // an empty link (once, as any link), and opens nothing.
    if (extract::Trimmed(check.link).empty())
        check.link.clear();
    else if (!IsWebLink(check.link)) {
        check.fault = ItemCheck::Fault::NotWebLink;
        check.why = "link '" + check.link + "' is not an http or https address";
        return check;
    }
    // Checked with the rule of the insert trigger, so a date the page garbled
    // files the item under the day listed instead of losing it.
    std::optional<std::string> date = store::normaliseDate(item.text(item.date));
    if (!date || date->empty()) {
        if (day.empty()) {
            check.fault = ItemCheck::Fault::NoDate;
            check.why = "item '" + check.link + "' has no readable date";
            return check;
        }
        date = std::string(day);
        check.undated = true;
    }
    check.date = std::move(*date);
    return check;
}

StoreOutcome StoreItems(store::Database& nd, const std::vector<extract::NewsItem>& items, std::string_view sourceKey,
                        std::string_view day) {
    StoreOutcome outcome;
    if (items.empty())
        return outcome;
    const std::string source = extract::Cp936ToUtf8(extract::Trimmed(sourceKey));
    store::Query query(&nd);
    auto refuse = [&](std::string why) {
        if (outcome.refused++ == 0)
            outcome.firstError = std::move(why);
    };
    nd.writeTransaction([&] {
        for (const extract::NewsItem& item : items) {
            ItemCheck check = CheckItem(item, day);
            if (check.fault != ItemCheck::Fault::None) {
                refuse(std::move(check.why));
                continue;
            }
            outcome.undated += check.undated;
            const std::string& link = check.link;
            const std::string& date = check.date;
            query.clear();
            query.add(store::sql::kLinkLookup);
            query.setParam("p1", link);
            query.open();
            if (query.recordCount() > 0) {
                ++outcome.skipped;
                continue;
            }
            query.clear();
            query.add(store::sql::kInsertItem);
            query.setParam("p1", item.text(item.title));
            query.setParam("p2", link);
            query.setParam("p3", date);
            query.setParam("p4", source);
            try {
                query.execute();
                ++outcome.inserted;
            } catch (const store::StoreError& e) {
                // A refused row is undone by the engine on its own; only when the
                // whole transaction went with it is this a failure of the page.
                // A full disk refuses every item after this one too: the page fails
                // whole, so none of it is stored half.
                if (!nd.inTransaction() || e.diskFull())
                    throw;
                outcome.databaseRefused = true;
                refuse(e.what());
            }
        }
    });
    return outcome;
}

StoreOutcome StoreItems(store::Database& nd, const std::vector<std::string>& itemLines, std::string_view sourceKey,
                        std::string_view day) {
    std::vector<extract::NewsItem> items;
    items.reserve(itemLines.size());
    for (const std::string& line : itemLines) {
        const ItemFields f = ParseItemLine(line);
        items.push_back({std::string(f.title), std::string(f.link), std::string(f.date)});
    }
    return StoreItems(nd, items, sourceKey, day);
}

} // namespace velmora::gather
