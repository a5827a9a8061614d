/*
 * Binds named parameters to a connection's cached prepared statement and runs it. open() copies
 * every result row into memory, so fields are read later by name or column number without the
 * statement. A Query gathers SQL text with add and parameters with setParam. bindAll prepares
 * through Database::prepare, which returns a reset statement shared by every Query with the same
 * text, so open and execute both reset it before returning. clear must come before a Query is
 * reused for another statement, since add appends.
 */
#include "store/query.h"

#include "store/database.h"

#include <sqlite3.h>

#include <charconv>

namespace velmora::store {
namespace {

Value readColumn(sqlite3_stmt* stmt, int i) {
    Value v;
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        v.type = Value::Type::Integer;
        v.integer = sqlite3_column_int64(stmt, i);
        break;
    case SQLITE_FLOAT:
        v.type = Value::Type::Real;
        v.real = sqlite3_column_double(stmt, i);
        break;
    // A NULL column keeps Value's default, the null type that setParamNull also relies on.
    case SQLITE_NULL: break;
    default: {
        v.type = Value::Type::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // The length comes from sqlite3_column_bytes, read after the text, so embedded NUL bytes
        // are kept.
        v.text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    }
    return v;
}

std::string asText(const Value& v) {
    switch (v.type) {
    case Value::Type::Integer: return std::to_string(v.integer);
    case Value::Type::Real: {
        // std::to_string prints six fixed decimals, so 0.5 becomes '0.500000'.
        std::string s = std::to_string(v.real);
        return s;
    }
    case Value::Type::Text: return v.text;
    case Value::Type::Null: break;
    }
    return {};
}

std::int64_t asInteger(const Value& v, const std::string& name) {
    switch (v.type) {
    case Value::Type::Integer: return v.integer;
    // A real truncates toward zero: 2.9 gives 2.
    case Value::Type::Real: return static_cast<std::int64_t>(v.real);
    case Value::Type::Null: return 0;
    case Value::Type::Text: {
        std::int64_t out = 0;
        const auto* b = v.text.data();
        const auto r = std::from_chars(b, b + v.text.size(), out);
        // The whole text must be a number: '12' reads, '12a' or ' 12' throws. from_chars also
        // fails on values outside 64 bits.
        if (r.ec != std::errc() || r.ptr != b + v.text.size())
            throw StoreError("'" + v.text + "' is not a valid integer value for field '" + name + "'");
        return out;
    }
    }
    return 0;
}

int bindValue(sqlite3_stmt* stmt, int index, const Value& v) {
    switch (v.type) {
    case Value::Type::Integer: return sqlite3_bind_int64(stmt, index, v.integer);
    case Value::Type::Real: return sqlite3_bind_double(stmt, index, v.real);
    case Value::Type::Text:
        // SQLITE_TRANSIENT makes the library copy the text, so the Value may change or go after
        // binding.
        return sqlite3_bind_text(stmt, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
    case Value::Type::Null: break;
    }
    return sqlite3_bind_null(stmt, index);
}

} // namespace

void Query::clear() {
    close();
    m_sql.clear();
    m_params.clear();
}

void Query::add(const std::string& line) {
    if (!m_sql.empty())
        m_sql += '\n';
    m_sql += line;
}

void Query::setParam(const std::string& name, std::int64_t value) {
    Value v;
    v.type = Value::Type::Integer;
    v.integer = value;
    m_params[name] = std::move(v);
}

void Query::setParam(const std::string& name, const std::string& value) {
    Value v;
    v.type = Value::Type::Text;
    v.text = value;
    m_params[name] = std::move(v);
}

void Query::setParamNull(const std::string& name) { m_params[name] = Value{}; }

sqlite3_stmt* Query::bindAll() {
    if (!m_db)
        throw StoreError("Query has no database");
    sqlite3_stmt* stmt = m_db->prepare(m_sql);
    for (const auto& [name, value] : m_params) {
        // Names are looked up with a ':' prefix. A parameter that was set but is absent from the
        // SQL throws, while one in the SQL that was never set stays null, since prepare cleared
        // the bindings.
        const int index = sqlite3_bind_parameter_index(stmt, (":" + name).c_str());
        if (index == 0)
            throw StoreError("Parameter '" + name + "' not found");
        m_db->check(bindValue(stmt, index, value));
    }
    return stmt;
}

void Query::open() {
    close();
    sqlite3_stmt* stmt = bindAll();
    // The columns are read after the first step: a kept statement is prepared again
    // there when the schema changed since (a "select *" of a table that gained a
    // column), and only then names its columns as they now are.
    int rc = sqlite3_step(stmt);
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i)
        m_columns.emplace_back(sqlite3_column_name(stmt, i));
    // The first step's result carries into the loop, so its row is read here too.
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            row.push_back(readColumn(stmt, i));
        m_rows.push_back(std::move(row));
    }
    // The reset releases the shared statement so the next Query with the same text can step it.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        m_columns.clear();
        m_rows.clear();
        m_db->check(rc, m_sql);
    }
    // Only a successful run marks the query open; after a failure fieldIndex and field throw
    // 'Query is not open'.
    m_active = true;
    m_row = 0;
}

void Query::execute() {
    close();
    sqlite3_stmt* stmt = bindAll();
    int rc;
    // Rows from a statement that returns some are stepped through and dropped.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // The error message belongs to the step; read it before reset clears it.
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(m_db->handle());
        sqlite3_reset(stmt);
        // rc & 0xff reduces an extended result code to its primary code, which StoreError's tests
        // compare against.
        throw StoreError(msg, rc & 0xff);
    }
    sqlite3_reset(stmt);
}

void Query::close() {
    m_active = false;
    m_columns.clear();
    m_rows.clear();
    m_row = 0;
}

void Query::keepRows(const std::vector<int>& places) {
    // Every place is checked before any is copied, so a bad place leaves the rows unchanged.
    // Duplicates are allowed and order follows places: {2,0} puts old row 2 first.
    for (const int place : places)
        if (place < 0 || place >= recordCount())
            throw StoreError("Row " + std::to_string(place) + " not found");
    std::vector<std::vector<Value>> kept;
    kept.reserve(places.size());
    for (const int place : places)
        kept.push_back(m_rows[static_cast<size_t>(place)]);
    m_rows = std::move(kept);
    m_row = 0;
}

void Query::next() {
    // next stops at recordCount, the position where eof holds.
    if (m_row < recordCount())
        ++m_row;
}

int Query::fieldIndex(const std::string& name) const {
    if (!m_active)
        throw StoreError("Query is not open");
    size_t col = 0;
    // Column names match ignoring case, through sqlite3_stricmp. With duplicate names the first
    // column wins.
    while (col < m_columns.size() && sqlite3_stricmp(m_columns[col].c_str(), name.c_str()) != 0)
        ++col;
    if (col == m_columns.size())
        throw StoreError("Field '" + name + "' not found");
    return static_cast<int>(col);
}

const Value& Query::field(int column) const {
    if (!m_active)
        throw StoreError("Query is not open");
    if (column < 0 || static_cast<size_t>(column) >= m_columns.size())
        throw StoreError("Field " + std::to_string(column) + " not found");
    if (eof())
        throw StoreError("No current record");
    return m_rows[static_cast<size_t>(m_row)][static_cast<size_t>(column)];
}

const Value& Query::field(const std::string& name) const { return field(fieldIndex(name)); }

bool Query::fieldIsNull(const std::string& name) const { return field(name).type == Value::Type::Null; }
std::string Query::fieldAsText(const std::string& name) const { return asText(field(name)); }
std::int64_t Query::fieldAsInteger(const std::string& name) const { return asInteger(field(name), name); }
bool Query::fieldIsNull(int column) const { return field(column).type == Value::Type::Null; }
std::string Query::fieldAsText(int column) const { return asText(field(column)); }
std::int64_t Query::fieldAsInteger(int column) const {
    return asInteger(field(column), m_columns[static_cast<size_t>(column)]);
}

std::int64_t ReadInteger(Database& db, const char* statement, const char* column) {
    Query q(&db);
    q.add(statement);
    q.open();
    // Only the first row is read; a statement that returns no rows throws 'No current record'.
    return q.fieldAsInteger(column);
}

} // namespace velmora::store
