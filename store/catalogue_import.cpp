/*
 * Writes imported parsing rules and catalogue rows to the catalogue database inside one write
 * transaction. If any statement fails, the rule table's creation and every earlier insert are
 * rolled back with it.
 */
#include "store/catalogue_import.h"

#include "store/database.h"
#include "store/query.h"
#include "store/statements.h"

#include <string>

namespace velmora::store {

void AddToCatalogue(Database& cd, const std::vector<RuleRow>& rules, const std::vector<CatalogueRow>& rows) {
    cd.writeTransaction([&] {
        cd.exec(sql::kCreateRuleTable);
        Query rule(&cd);
        for (const RuleRow& r : rules) {
            // clear drops the previous rule's text and parameters. Without it, add would append
            // the save statement a second time to the same text.
            rule.clear();
            rule.add(sql::kRuleSave);
            // The array's order is the binding order: field i goes to :p(i+1) of kRuleSave, so
            // reordering either side stores fields in the wrong columns.
            const std::string* fields[] = {&r.name, &r.address, &r.item,       &r.title,
                                           &r.link, &r.date,    &r.dateFormat, &r.encoding};
            for (int i = 0; i < 8; ++i)
                rule.setParam("p" + std::to_string(i + 1), *fields[i]);
            rule.execute();
        }
        Query row(&cd);
        for (const CatalogueRow& r : rows) {
            row.clear();
            row.add(sql::kInsertCatalogueRow);
            row.setParam("p1", r.key);
            row.setParam("p2", r.url);
            // The flag is stored as the text '1' or '0'.
            row.setParam("p3", r.utf8 ? "1" : "0");
            row.execute();
        }
    });
}

} // namespace velmora::store
