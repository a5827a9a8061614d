/*
 * Appends rows to one named table and lets the caller read the inserted row back. The expected
 * order is append, then setField calls that queue name/value pairs, then post. post turns the
 * queue into one parameterised insert, clears the queue and reselects the new row by rowid into
 * m_current. fieldAsInteger and fieldAsText read that reselected row, so they answer only after a
 * post.
 */
#include "store/table.h"

#include "store/database.h"

#include <sqlite3.h>

namespace velmora::store {
namespace {

// Wraps a name in double quotes and doubles each inner quote, so a"b becomes "a""b" and cannot end
// the identifier early.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

void Table::open() {
    if (!m_db)
        throw StoreError("Table has no database");
    Query q(m_db);
    q.add("select count(*) as n from sqlite_master where type='table' and name=:p1");
    q.setParam("p1", m_name);
    q.open();
    // The count is 0 when sqlite_master lists no table of that name.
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
        // Values are bound as parameters f0, f1, and so on by position, never pasted into the
        // statement text.
        vals += (i ? "," : "") + std::string(":f") + std::to_string(i);
    }
    Query insert(m_db);
    // With nothing queued the column list would be empty, so the row takes the table's default
    // values instead.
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
    // Read right after the insert on the same connection, before the reselect runs.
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
