#include "gather/item_store.h"

#include "gather/codepage.h"
#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"
#include "gather/text_helpers.h"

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

StoreOutcome StoreItems(store::Database& nd, const std::vector<std::string>& itemLines, std::string_view sourceKey) {
    StoreOutcome outcome;
    if (itemLines.empty())
        return outcome;
    const std::string source = Cp936ToUtf8(Trimmed(sourceKey));
    store::Query query(&nd);
    int inserted = 0, skipped = 0;
    nd.writeTransaction([&] {
        inserted = skipped = 0;
        for (const std::string& line : itemLines) {
            const ItemFields f = ParseItemLine(line);
            const std::string link = Cp936ToUtf8(f.link);
            query.clear();
            query.add(store::sql::kLinkLookup);
            query.setParam("p1", link);
            query.open();
            if (query.recordCount() > 0) {
                ++skipped;
                continue;
            }
            query.clear();
            query.add(store::sql::kInsertItem);
            query.setParam("p1", Cp936ToUtf8(f.title));
            query.setParam("p2", link);
            query.setParam("p3", Cp936ToUtf8(f.date));
            query.setParam("p4", source);
            try {
                query.execute();
                ++inserted;
            } catch (const store::StoreError& e) {
                // A refused row is undone by the engine on its own; only when the
                // whole transaction went with it is this a failure of the page.
                if (!nd.inTransaction())
                    throw;
                if (outcome.refused++ == 0)
                    outcome.firstError = e.what();
            }
        }
    });
    outcome.inserted = inserted;
    outcome.skipped = skipped;
    return outcome;
}

} // namespace velmora::gather
