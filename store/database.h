#pragma once

#include "store_error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::store {

/// One connection to one database file. A connection belongs to the thread that
/// opened it; a worker thread opens its own Database on the same file.
class Database {
public:
    Database() = default;
    Database(std::string fileName, std::string databaseName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setFileName(std::string fileName) { m_fileName = std::move(fileName); }
    const std::string& fileName() const { return m_fileName; }
    void setDatabaseName(std::string name) { m_name = std::move(name); }
    const std::string& databaseName() const { return m_name; }

    /// Opens the file. Never creates one: throws StoreError naming the file when it
    /// is missing or is not a database, and leaves the file untouched.
    void open();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    /// Creates a new database file from a schema script; throws when it exists.
    static void create(const std::string& fileName, const std::string& schemaSql);

    /// Runs statements that take no parameters and return no rows.
    void exec(const std::string& sql);

    /// Runs fn inside one write transaction taken at its start, so no other
    /// connection writes between fn's reads and writes. Rolls back when fn throws.
    void writeTransaction(const std::function<void()>& fn);

    /// True while a transaction is open on this connection.
    bool inTransaction() const;

    /// The open connection; throws when the database is closed.
    sqlite3* handle() const;
    /// A prepared statement for the text, reset and with no bindings. Kept for the
    /// connection's life, so repeated statements are prepared once.
    sqlite3_stmt* prepare(const std::string& sql);

    /// Throws StoreError with the connection's message when rc is an error.
    void check(int rc, const std::string& context = {}) const;

private:
    void configure();
    void finalizeAll();

    std::string m_fileName;
    std::string m_name;
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

/// A value read from or bound to a statement.
struct Value {
    enum class Type { Null, Integer, Real, Text } type = Type::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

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

    /// Field values of the current row by column name; throw on an unknown name or
    /// when there is no current row. A null reads as "" and 0.
    bool fieldIsNull(const std::string& name) const;
    std::string fieldAsText(const std::string& name) const;
    std::int64_t fieldAsInteger(const std::string& name) const;

private:
    sqlite3_stmt* bindAll();
    const Value& field(const std::string& name) const;

    Database* m_db;
    std::string m_sql;
    std::unordered_map<std::string, Value> m_params;
    std::vector<std::string> m_columns;
    std::vector<std::vector<Value>> m_rows;
    int m_row = 0;
    bool m_active = false;
};

/// Appends rows to one table; after post the new row's fields, `autoid` among them,
/// can be read.
class Table {
public:
    explicit Table(Database* database = nullptr) : m_db(database) {}
    void setDatabase(Database* database) { m_db = database; }
    void setTableName(std::string name) { m_name = std::move(name); }
    const std::string& tableName() const { return m_name; }

    /// Checks that the table exists; throws otherwise.
    void open();
    void close() { m_active = false; }
    bool isActive() const { return m_active; }

    void append();
    void setField(const std::string& name, std::int64_t value);
    void setField(const std::string& name, const std::string& value);
    /// Inserts the appended row; throws StoreError when the engine refuses it.
    void post();

    std::int64_t fieldAsInteger(const std::string& name) const;
    std::string fieldAsText(const std::string& name) const;

private:
    Database* m_db;
    std::string m_name;
    bool m_active = false;
    std::vector<std::pair<std::string, Value>> m_pending;
    Query m_current;
};

} // namespace velmora::store
