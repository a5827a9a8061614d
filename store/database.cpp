#include "database.h"

#include "dialect.h"
#include "settings.h"

#include <sqlite3.h>

#include <charconv>
#include <filesystem>

namespace velmora::store {
namespace {

std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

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
    case SQLITE_NULL:
        break;
    default: {
        v.type = Value::Type::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        v.text.assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
    }
    }
    return v;
}

std::string asText(const Value& v) {
    switch (v.type) {
    case Value::Type::Integer: return std::to_string(v.integer);
    case Value::Type::Real: {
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
    case Value::Type::Real: return static_cast<std::int64_t>(v.real);
    case Value::Type::Null: return 0;
    case Value::Type::Text: {
        std::int64_t out = 0;
        const auto* b = v.text.data();
        const auto r = std::from_chars(b, b + v.text.size(), out);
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
        return sqlite3_bind_text(stmt, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
    case Value::Type::Null: break;
    }
    return sqlite3_bind_null(stmt, index);
}

} // namespace

// ---------------------------------------------------------------- Database

Database::Database(std::string fileName, std::string databaseName)
    : m_fileName(std::move(fileName)), m_name(std::move(databaseName)) {}

Database::~Database() { close(); }

void Database::open() {
    close();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_fileName, ec))
        throw StoreError("Cannot open database file '" + m_fileName + "': the file does not exist");
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw StoreError("Cannot open database file '" + m_fileName + "': " + msg);
    }
    m_db = db;
    try {
        configure();
    } catch (const StoreError& e) {
        close();
        throw StoreError("Cannot open database file '" + m_fileName + "': " + e.what());
    }
}

void Database::configure() {
    // Read the schema before anything that could write, so a file that is not a
    // database is refused without being touched.
    sqlite3_busy_timeout(m_db, settings::kBusyTimeoutMs);
    check(sqlite3_exec(m_db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr));
    check(registerDialect(m_db));
    check(sqlite3_exec(m_db, "pragma journal_mode=wal; pragma synchronous=normal", nullptr, nullptr, nullptr));
}

void Database::create(const std::string& fileName, const std::string& schemaSql) {
    if (std::filesystem::exists(fileName))
        throw StoreError("Cannot create database file '" + fileName + "': the file exists");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = registerDialect(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "pragma journal_mode=wal", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, schemaSql.c_str(), nullptr, nullptr, nullptr);
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::filesystem::remove(fileName);
        throw StoreError("Cannot create database file '" + fileName + "': " + msg);
    }
}

void Database::finalizeAll() {
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    m_statements.clear();
}

void Database::close() {
    if (!m_db)
        return;
    finalizeAll();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3* Database::handle() const {
    if (!m_db)
        throw StoreError("Database '" + (m_name.empty() ? m_fileName : m_name) + "' is not open");
    return m_db;
}

void Database::check(int rc, const std::string& context) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    if (!context.empty())
        msg += " [" + context + "]";
    throw StoreError(msg);
}

void Database::exec(const std::string& sql) { check(sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr), sql); }

sqlite3_stmt* Database::prepare(const std::string& sql) {
    sqlite3* db = handle();
    if (auto it = m_statements.find(sql); it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                             nullptr),
          sql);
    if (!stmt)
        throw StoreError("Empty statement");
    m_statements.emplace(sql, stmt);
    return stmt;
}

void Database::writeTransaction(const std::function<void()>& fn) {
    exec("begin immediate");
    try {
        fn();
    } catch (...) {
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    try {
        exec("commit");
    } catch (...) {
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

bool Database::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

// ---------------------------------------------------------------- Query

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
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i)
        m_columns.emplace_back(sqlite3_column_name(stmt, i));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            row.push_back(readColumn(stmt, i));
        m_rows.push_back(std::move(row));
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        m_columns.clear();
        m_rows.clear();
        m_db->check(rc, m_sql);
    }
    m_active = true;
    m_row = 0;
}

void Query::execute() {
    close();
    sqlite3_stmt* stmt = bindAll();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // The error message belongs to the step; read it before reset clears it.
    if (rc != SQLITE_DONE) {
        std::string msg = sqlite3_errmsg(m_db->handle());
        sqlite3_reset(stmt);
        throw StoreError(msg);
    }
    sqlite3_reset(stmt);
}

void Query::close() {
    m_active = false;
    m_columns.clear();
    m_rows.clear();
    m_row = 0;
}

void Query::next() {
    if (m_row < recordCount())
        ++m_row;
}

const Value& Query::field(const std::string& name) const {
    if (!m_active)
        throw StoreError("Query is not open");
    size_t col = 0;
    while (col < m_columns.size() && sqlite3_stricmp(m_columns[col].c_str(), name.c_str()) != 0)
        ++col;
    if (col == m_columns.size())
        throw StoreError("Field '" + name + "' not found");
    if (eof())
        throw StoreError("No current record");
    return m_rows[static_cast<size_t>(m_row)][col];
}

bool Query::fieldIsNull(const std::string& name) const { return field(name).type == Value::Type::Null; }
std::string Query::fieldAsText(const std::string& name) const { return asText(field(name)); }
std::int64_t Query::fieldAsInteger(const std::string& name) const { return asInteger(field(name), name); }

// ---------------------------------------------------------------- Table

void Table::open() {
    if (!m_db)
        throw StoreError("Table has no database");
    Query q(m_db);
    q.add("select count(*) as n from sqlite_master where type='table' and name=:p1");
    q.setParam("p1", m_name);
    q.open();
    if (q.fieldAsInteger("n") == 0)
        throw StoreError("Table '" + m_name + "' does not exist");
    m_active = true;
}

void Table::append() {
    if (!m_active)
        open();
    m_pending.clear();
}

void Table::setField(const std::string& name, std::int64_t value) {
    Value v;
    v.type = Value::Type::Integer;
    v.integer = value;
    m_pending.emplace_back(name, std::move(v));
}

void Table::setField(const std::string& name, const std::string& value) {
    Value v;
    v.type = Value::Type::Text;
    v.text = value;
    m_pending.emplace_back(name, std::move(v));
}

void Table::post() {
    std::string cols, vals;
    for (size_t i = 0; i < m_pending.size(); ++i) {
        cols += (i ? "," : "") + quoteIdentifier(m_pending[i].first);
        vals += (i ? "," : "") + std::string(":f") + std::to_string(i);
    }
    Query insert(m_db);
    insert.add(m_pending.empty() ? "insert into " + quoteIdentifier(m_name) + " default values"
                                 : "insert into " + quoteIdentifier(m_name) + "(" + cols + ") values(" + vals + ")");
    for (size_t i = 0; i < m_pending.size(); ++i) {
        const Value& v = m_pending[i].second;
        const std::string p = "f" + std::to_string(i);
        if (v.type == Value::Type::Integer)
            insert.setParam(p, v.integer);
        else
            insert.setParam(p, v.text);
    }
    insert.execute();
    m_pending.clear();
    const auto rowid = sqlite3_last_insert_rowid(m_db->handle());
    m_current.setDatabase(m_db);
    m_current.clear();
    m_current.add("select * from " + quoteIdentifier(m_name) + " where rowid=:p1");
    m_current.setParam("p1", static_cast<std::int64_t>(rowid));
    m_current.open();
}

std::int64_t Table::fieldAsInteger(const std::string& name) const { return m_current.fieldAsInteger(name); }
std::string Table::fieldAsText(const std::string& name) const { return m_current.fieldAsText(name); }

} // namespace velmora::store
