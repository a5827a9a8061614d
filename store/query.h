#pragma once

#include "store/store_error.h"
#include "store/value.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace velmora::store {

class Database;

/// A statement with named parameters (":p1") and, after open, its whole result.
class Query {
public:
    explicit Query(Database* database = nullptr) : m_db(database) {}

    void setDatabase(Database* database) { m_db = database; }
    Database* database() const { return m_db; }

    /// Empties the statement text and its parameters.
    void clear();
    /// Appends a line to the statement text.
    void add(const std::string& line);
    const std::string& sql() const { return m_sql; }

    void setParam(const std::string& name, std::int64_t value);
    void setParam(const std::string& name, const std::string& value);
    void setParam(const std::string& name, const char* value) { setParam(name, std::string(value)); }
    void setParamNull(const std::string& name);

    /// Runs a select and stands on its first row. Throws StoreError on failure.
    void open();
    /// Runs a statement that returns no rows. Throws StoreError on failure.
    void execute();
    void close();
    bool isActive() const { return m_active; }

    int recordCount() const { return static_cast<int>(m_rows.size()); }
    int recNo() const { return m_row; }
    bool eof() const { return m_row >= recordCount(); }
    void next();
    void first() { m_row = 0; }
    /// Keeps only the rows at these places (0 for the first), in this order, and stands
    /// on the first. Throws StoreError for a place outside the result, keeping it whole.
    void keepRows(const std::vector<int>& places);

    /// Field values of the current row by column name; throw on an unknown name or
    /// when there is no current row. A null reads as "" and 0.
    bool fieldIsNull(const std::string& name) const;
    std::string fieldAsText(const std::string& name) const;
    std::int64_t fieldAsInteger(const std::string& name) const;
    /// The place of a column by name, for reading many rows without looking the name
    /// up in each; throws on an unknown name or when the query is not open.
    int fieldIndex(const std::string& name) const;
    /// As above, by a place fieldIndex gave.
    bool fieldIsNull(int column) const;
    std::string fieldAsText(int column) const;
    std::int64_t fieldAsInteger(int column) const;

private:
    sqlite3_stmt* bindAll();
    const Value& field(const std::string& name) const;
    const Value& field(int column) const;

    Database* m_db;
    std::string m_sql;
    std::unordered_map<std::string, Value> m_params;
    std::vector<std::string> m_columns;
    std::vector<std::vector<Value>> m_rows;
    int m_row = 0;
    bool m_active = false;
};

/// The integer in the named column of a statement's first row: a count, an existence
/// check, a highest id. The statement takes no parameters.
std::int64_t ReadInteger(Database& db, const char* statement, const char* column);

} // namespace velmora::store
