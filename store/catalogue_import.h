#pragma once

#include "store/catalogue.h"
#include "store/rule_table.h"

#include <vector>

namespace velmora::store {

class Database;

/// Adds rules and catalogue rows in one transaction: all of them or, when the
/// database fails, none (StoreError). Makes the rule table when missing. Rules
/// replace any of their name; rows are added as new ones (their rowid is ignored).
void AddToCatalogue(Database& cd, const std::vector<RuleRow>& rules, const std::vector<CatalogueRow>& rows);

} // namespace velmora::store
