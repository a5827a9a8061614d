#include "store/database.h"

#include "config/settings.h"
#include "store/sql_functions.h"
#include "store/title_match.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

namespace velmora::store {
namespace {

// A full disk often reaches the engine as an I/O error (creating the journal or the
// shared-memory file, say); the system's own error number tells it apart.
bool noSpace(sqlite3* db) {
    const int e = sqlite3_system_errno(db);
    return e == ENOSPC || e == EDQUOT;
}

// Every connection, new file or old: the write-ahead log (readers never wait for
// the writer) and the synchronous level that is safe against corruption with it.
constexpr const char* kConnectionPragmas = "pragma journal_mode=wal; pragma synchronous=normal";

// Once per process, before the library's first use: without counting the memory in
// use, every allocation of every connection no longer takes one process-wide lock,
// so the window's thread does not queue behind a run's writers to open a file.
void ConfigureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

Database::Database(std::string fileName, std::string databaseName)
    : m_fileName(std::move(fileName)), m_name(std::move(databaseName)) {}

Database::~Database() { close(); }

void Database::open() {
    close();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(m_fileName, ec))
        throw StoreError("Cannot open database file '" + m_fileName + "': the file does not exist");
    ConfigureLibrary();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(m_fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        const bool full = db && noSpace(db);
        sqlite3_close(db);
        throw StoreError("Cannot open database file '" + m_fileName + "': " + msg, rc & 0xff, full);
    }
    m_db = db;
    try {
        configure();
    } catch (const StoreError& e) {
        close();
        // The code stays: a full disk met while setting up the journal is still a full disk.
        throw StoreError("Cannot open database file '" + m_fileName + "': " + e.what(), e.code(), e.diskFull());
    }
}

void Database::configure() {
    // Read the schema before anything that could write, so a file that is not a
    // database is refused without being touched.
    sqlite3_busy_timeout(m_db, settings::kBusyTimeoutMs);
    check(sqlite3_exec(m_db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr));
    check(registerSqlFunctions(m_db));
    check(registerTitleMatch(m_db));
    check(sqlite3_exec(m_db, kConnectionPragmas, nullptr, nullptr, nullptr));
}

void Database::create(const std::string& fileName, const std::string& schemaSql) {
    if (std::filesystem::exists(fileName))
        throw StoreError("Cannot create database file '" + fileName + "': the file exists");
    ConfigureLibrary();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = registerSqlFunctions(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kConnectionPragmas, nullptr, nullptr, nullptr);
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
    throw StoreError(msg, rc & 0xff, m_db && noSpace(m_db));
}

bool StoreError::diskFull() const { return m_code == SQLITE_FULL || m_noSpace; }
bool StoreError::readOnly() const { return m_code == SQLITE_READONLY; }
bool StoreError::inUse() const { return m_code == SQLITE_BUSY || m_code == SQLITE_LOCKED; }

void Database::exec(const std::string& sql) {
    check(sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr), sql);
}

sqlite3_stmt* Database::prepare(const std::string& sql) {
    sqlite3* db = handle();
    if (auto it = m_statements.find(sql); it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr),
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

void Database::readTransaction(const std::function<void()>& fn) {
    exec("begin");
    try {
        fn();
    } catch (...) {
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    // A read transaction changed nothing, so however it ends nothing is lost; it must
    // end, or the connection would keep reading an old snapshot.
    if (sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
}

void Database::interrupt() {
    if (m_db)
        sqlite3_interrupt(m_db);
}

bool Database::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

} // namespace velmora::store
