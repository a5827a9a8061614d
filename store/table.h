#pragma once

#include "store/query.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::store {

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
