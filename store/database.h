#pragma once

#include "store/store_error.h"

#include <functional>
#include <string>
#include <unordered_map>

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
    /// Runs fn inside one read transaction, so every statement it runs sees the file
    /// as it was at its first read, whatever other connections write meanwhile.
    void readTransaction(const std::function<void()>& fn);

    /// Cuts short the statement running on this connection (it fails with
    /// "interrupted"). Any thread may call it, but only while the connection is open.
    void interrupt();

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

} // namespace velmora::store
