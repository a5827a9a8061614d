#pragma once

struct sqlite3;

namespace velmora::store {

/// Registers on one connection the SQL functions the program's statements and
/// schema rely on: tostring(date, format) and todate(text). Returns an SQLite code.
int registerSqlFunctions(sqlite3* db);

} // namespace velmora::store
