#pragma once

#include "store/database.h"

#include <filesystem>
#include <string>

namespace velmora::test {

/// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Makes a fresh news database (nd.cfg) or catalogue (cd.cfg) from the shipped schema.
void makeNewsFile(const std::string& file);
void makeCatalogueFile(const std::string& file);

/// A fresh news database (nd.cfg) in its own temporary directory, open.
struct OpenNewsFile {
    OpenNewsFile();
    /// One integer field of the row with this autoid.
    long long field(long long autoid, const char* name);
    TempDir dir;
    store::Database db;
};

/// Inserts one row with the given fields straight into news; returns its autoid.
struct NewsRow {
    std::string title = "t";
    std::string link;
    std::string pubdate = "2009-05-02";
    std::string source = "admin5";
    int readed = 0;
    int flag = 0;
    int imageindex = -1;
    int del = 0;
    bool nullTitle = false;
    bool nullSource = false;
};
long long insertRow(store::Database& db, const NewsRow& row);

/// Files a row under a folder of the favourites tree (-1: the top).
void setParent(store::Database& db, long long id, long long parent);

/// Adds a catalogue row.
void addSource(store::Database& cd, const std::string& key, const std::string& url, const std::string& utf8);

} // namespace velmora::test
