/*
 * Builds throwaway databases for tests. TempDir gives each fixture its own folder, and
 * makeNewsFile and makeCatalogueFile create a database from the schema SQL under
 * VELMORA_SCHEMA_DIR. OpenNewsFile joins the two and opens the result. The row helpers write
 * straight into the news and url tables with named parameters, and field reads one integer column
 * back.
 */
#include "support/news_fixture.h"

#include "store/query.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace velmora::test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TempDir::TempDir() {
    // The process id, a per-process counter and a random number keep names apart across parallel
    // test processes and across fixtures in one process.
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("velmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
              std::to_string(std::random_device{}()));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

void makeNewsFile(const std::string& file) {
    store::Database::create(file, readFile(std::string(VELMORA_SCHEMA_DIR) + "/news.sql"));
}

void makeCatalogueFile(const std::string& file) {
    store::Database::create(file, readFile(std::string(VELMORA_SCHEMA_DIR) + "/url.sql"));
}

// dir is declared before db, so the folder exists when db takes its path. The file is created in
// the body and only then opened.
OpenNewsFile::OpenNewsFile() : db(dir.file("nd.cfg"), "nd") {
    makeNewsFile(dir.file("nd.cfg"));
    db.open();
}

long long OpenNewsFile::field(long long autoid, const char* name) {
    store::Query q(&db);
    q.add(std::string("select ") + name + " as v from news where autoid=:p1");
    q.setParam("p1", autoid);
    q.open();
    return q.fieldAsInteger("v");
}

void setParent(store::Database& db, long long id, long long parent) {
    store::Query u(&db);
    u.add("update news set pr_parent=:p2 where autoid=:p1");
    u.setParam("p1", id);
    u.setParam("p2", parent);
    u.execute();
}

long long insertRow(store::Database& db, const NewsRow& row) {
    static std::atomic<int> serial{0};
    store::Query q(&db);
    q.add("insert into news(title,link,pubdate,source,readed,flag,imageindex,del) "
          "values(:t,:l,:d,:s,:r,:f,:i,:x)");
    if (row.nullTitle)
        q.setParamNull("t");
    else
        q.setParam("t", row.title);
    q.setParam("l", row.link.empty() ? "http://x/" + std::to_string(serial++) : row.link);
    if (row.pubdate.empty())
        q.setParamNull("d");
    else
        q.setParam("d", row.pubdate);
    if (row.nullSource)
        q.setParamNull("s");
    else
        q.setParam("s", row.source);
    q.setParam("r", row.readed);
    q.setParam("f", row.flag);
    q.setParam("i", row.imageindex);
    q.setParam("x", row.del);
    q.execute();
    store::Query id(&db);
    // last_insert_rowid is per connection, so this is the autoid just inserted through db.
    id.add("select last_insert_rowid() as id");
    id.open();
    return id.fieldAsInteger("id");
}

void addSource(store::Database& cd, const std::string& key, const std::string& url, const std::string& utf8) {
    store::Query q(&cd);
    q.add("insert into url(pr_name,pr_url,utf8) values(:p1,:p2,:p3)");
    q.setParam("p1", key);
    q.setParam("p2", url);
    q.setParam("p3", utf8);
    q.execute();
}

} // namespace velmora::test
