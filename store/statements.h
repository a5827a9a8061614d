#pragma once

// Every statement the program issues, exactly as the program has always issued
// them (their double spaces included). Parameters are always bound by name.

namespace velmora::store::sql {

/// Rows of the favourites tree: folders and filed items. No parameters.
inline constexpr const char* kFavouriteRows = "select * from news where imageindex<>-1 and del<>1";
/// The source catalogue of a run. No parameters.
inline constexpr const char* kCatalogueRows = "select pr_name,pr_url,utf8 from url";
/// A row of a fresh catalogue. p1 source key, p2 listing address, p3 UTF-8 flag.
inline constexpr const char* kInsertCatalogueRow = "insert into url(pr_name,pr_url,utf8) values(:p1,:p2,:p3)";
/// Whether a link is stored already, deleted rows included. p1: link.
inline constexpr const char* kLinkLookup = "select link from news where link =:p1";
/// A newly gathered item. p1 title, p2 link, p3 date as printed, p4 source key.
inline constexpr const char* kInsertItem = "insert into news(title,link,pubdate,source) values(:p1,:p2,:p3,:p4)";

/// A day's items, newest first. p1: day text.
inline constexpr const char* kDayItems =
    "select * from news where  tostring(pubdate,'yyyy-m-d')=:p1 and del<>1 order by autoid desc";
/// A day's items with one flag. p1: day text, p2: flag.
inline constexpr const char* kDayItemsByFlag =
    "select * from news where  tostring(pubdate,'yyyy-m-d')=:p1 and flag=:p2 and del<>1 order by autoid desc";
/// A day's items with one read state. p1: day text, p2: 0 or 1.
inline constexpr const char* kDayItemsByRead =
    "select * from news where  tostring(pubdate,'yyyy-m-d')=:p1 and readed=:p2 and del<>1 order by autoid desc";

/// Counts of a day, each one row with the integer field rec. p1: day text.
inline constexpr const char* kDayUnreadCount =
    "select count(autoid) as rec  from news where  tostring(pubdate,'yyyy-m-d')=:p1 and readed=0 and del<>1";
inline constexpr const char* kDayTotalCount =
    "select count(autoid) as rec  from news where  tostring(pubdate,'yyyy-m-d')=:p1 and del<>1";
inline constexpr const char* kDayImportantCount =
    "select count(autoid) as rec  from news where  tostring(pubdate,'yyyy-m-d')=:p1 and flag=2 and del<>1";
inline constexpr const char* kDayFavouriteCount =
    "select count(autoid) as rec  from news where  tostring(pubdate,'yyyy-m-d')=:p1 and flag=3 and del<>1";

/// Changes of one item. p1: the item's autoid.
inline constexpr const char* kMarkRead = "update news set readed=1 where autoid=:p1";
inline constexpr const char* kMarkUnread = "update news set readed=0 where autoid=:p1";
inline constexpr const char* kMarkImportant = "update news set flag=2 where autoid=:p1";
inline constexpr const char* kMarkFavourite = "update news set flag=3 where autoid=:p1";
inline constexpr const char* kMarkDeleted = "update news set del=1 where autoid=:p1";
/// Files an item into a folder. p1: the item's autoid, p2: the folder's autoid.
inline constexpr const char* kFileIntoFolder = "update news set flag=3,imageindex=1,pr_parent=:p2 where autoid=:p1";

// ---- Run log: what each source did in each update run, one row per source and run.

/// Makes the run log where an older news database has none.
inline constexpr const char* kRunLogCreate =
    "create table if not exists gather_log ("
    "autoid integer primary key autoincrement, day text not null, source text not null, address text not null, "
    "started integer not null, ended integer not null, http_status integer not null, bytes integer not null, "
    "found integer not null, inserted integer not null, skipped integer not null, refused integer not null, "
    "undated integer not null, error text not null);"
    "create index if not exists gather_log_source on gather_log(source, day);"
    "create index if not exists gather_log_started on gather_log(started)";
/// Whether the run log exists: one row, integer field n. No parameters.
inline constexpr const char* kRunLogExists =
    "select count(*) as n from sqlite_master where type='table' and name='gather_log'";
/// One source's result. p1 day, p2 source key, p3 address, p4 start and p5 end (ms since
/// 1970), p6 HTTP status, p7 bytes, p8 found, p9 inserted, p10 skipped, p11 refused,
/// p12 undated, p13 error text.
inline constexpr const char* kRunLogInsert =
    "insert into gather_log(day,source,address,started,ended,http_status,bytes,found,inserted,skipped,refused,"
    "undated,error) values(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13)";
/// Drops results recorded before a time. p1: ms since 1970.
inline constexpr const char* kRunLogPrune = "delete from gather_log where started<:p1";
/// Results of the days from p2 to p3 ('yyyy-mm-dd', both included), of one source key
/// (p1) or of every source (p1 ''), newest first.
inline constexpr const char* kRunLogRead =
    "select * from gather_log where (:p1='' or source=:p1) and day between :p2 and :p3 "
    "order by started desc, autoid desc";

// ---- Search across all days: a trigram index over titles, kept by triggers so rows
// written by any program are found.

/// Makes the title index and the triggers that keep it. No parameters.
inline constexpr const char* kSearchIndexCreate =
    "create virtual table if not exists news_search using fts5(title, content='news', content_rowid='autoid', "
    "tokenize='trigram');"
    "create trigger if not exists news_search_insert after insert on news begin "
    "insert into news_search(rowid,title) values(new.autoid,new.title); end;"
    "create trigger if not exists news_search_delete after delete on news begin "
    "insert into news_search(news_search,rowid,title) values('delete',old.autoid,old.title); end;"
    "create trigger if not exists news_search_update after update of title on news begin "
    "insert into news_search(news_search,rowid,title) values('delete',old.autoid,old.title); "
    "insert into news_search(rowid,title) values(new.autoid,new.title); end";
/// Indexes every stored title at once. No parameters.
inline constexpr const char* kSearchIndexRebuild = "insert into news_search(news_search) values('rebuild')";
/// Whether the title index exists: one row, integer field n. No parameters.
inline constexpr const char* kSearchIndexExists =
    "select count(*) as n from sqlite_master where type='table' and name='news_search'";
/// Items whose title holds a text of three characters or more, newest first. The
/// most recently stored come out of the index first, so a common text stops at the
/// limit; those are then put in the order of their dates. p1: the text as an index
/// phrase, p2: the most rows to return.
inline constexpr const char* kSearchIndexed =
    "select * from (select news.* from news_search join news on news.autoid=news_search.rowid "
    "where news_search match :p1 and news.del<>1 and news.imageindex<>0 order by news_search.rowid desc "
    "limit :p2) order by pubdate desc, autoid desc";
/// How many items kSearchIndexed finds, counted up to a limit, in the integer field
/// rec. p1: the phrase, p2: the limit.
inline constexpr const char* kSearchIndexedCount =
    "select count(*) as rec from (select 1 from news_search join news on news.autoid=news_search.rowid "
    "where news_search match :p1 and news.del<>1 and news.imageindex<>0 limit :p2)";
/// Items whose title holds a shorter text, newest first (as kSearchIndexed). p1: a
/// like pattern with escape character '\', p2: the most rows to return.
inline constexpr const char* kSearchScan =
    "select * from (select * from news where title like :p1 escape '\\' and del<>1 and imageindex<>0 "
    "order by autoid desc limit :p2) order by pubdate desc, autoid desc";
/// How many items kSearchScan finds, counted up to a limit, in the integer field rec.
/// p1: the pattern, p2: the limit.
inline constexpr const char* kSearchScanCount =
    "select count(*) as rec from (select 1 from news where title like :p1 escape '\\' and del<>1 and "
    "imageindex<>0 limit :p2)";

// ---- Calendar marks: the counts of every day of a month shown, in one statement.

/// Items and unread items of up to 31 days, one row per day that has items, with
/// the fields day ('yyyy-m-d'), total and unread. p1 to p31: day texts.
inline constexpr const char* kMonthCounts =
    "select tostring(pubdate,'yyyy-m-d') as day, count(autoid) as total, sum(readed=0) as unread from news "
    "where tostring(pubdate,'yyyy-m-d') in (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13,:p14,:p15,"
    ":p16,:p17,:p18,:p19,:p20,:p21,:p22,:p23,:p24,:p25,:p26,:p27,:p28,:p29,:p30,:p31) and del<>1 "
    "group by tostring(pubdate,'yyyy-m-d')";

// ---- Favourites tree: editing folders and filed items, each one row by its autoid (p1).

/// A node's new caption. p2: the title.
inline constexpr const char* kRenameFavourite = "update news set title=:p2 where autoid=:p1";
/// Hangs a node under another. p2: the new parent's autoid.
inline constexpr const char* kMoveFavourite = "update news set pr_parent=:p2 where autoid=:p1";
/// Removes a node's row for good.
inline constexpr const char* kDeleteFavourite = "delete from news where autoid=:p1";
/// A copy of a node's row, every field but autoid, under a new parent (p2).
inline constexpr const char* kCopyFavourite =
    "insert into news(title,link,pubdate,source,readed,flag,imageindex,pr_parent,del) "
    "select title,link,pubdate,source,readed,flag,imageindex,:p2,del from news where autoid=:p1";
/// The autoid of the row the connection inserted last: one row, integer field id.
inline constexpr const char* kLastInsertedId = "select last_insert_rowid() as id";

// ---- The source catalogue as the sources window edits it (cd.cfg, table url).

/// Every catalogue row with its rowid, in the catalogue's order. No parameters.
inline constexpr const char* kCatalogueList = "select rowid,pr_name,pr_url,utf8 from url order by rowid";
/// Changes one row. p1 source key, p2 listing address, p3 UTF-8 flag, p4 rowid.
inline constexpr const char* kCatalogueUpdate = "update url set pr_name=:p1,pr_url=:p2,utf8=:p3 where rowid=:p4";
/// Removes one row. p1: rowid.
inline constexpr const char* kCatalogueDelete = "delete from url where rowid=:p1";

// ---- Listing rules (cd.cfg, table rule).

/// The rule table as a catalogue of any version may lack it. No parameters.
inline constexpr const char* kRuleTableExists =
    "select count(*) as n from sqlite_master where type='table' and name='rule'";
/// Makes the rule table in a catalogue made before it existed. No parameters.
inline constexpr const char* kCreateRuleTable =
    "create table if not exists rule (name text primary key not null, address text not null default '', "
    "item text not null, title text not null, link text not null, date text not null default '', "
    "date_format text not null default '', encoding text not null default 'auto')";
/// Every rule, by name. No parameters.
inline constexpr const char* kRuleList =
    "select name,address,item,title,link,date,date_format,encoding from rule order by name";
/// Stores a rule, replacing the one of the same name. p1 name, p2 address, p3 item, p4 title, p5 link,
/// p6 date, p7 date format, p8 encoding.
inline constexpr const char* kRuleSave =
    "insert or replace into rule(name,address,item,title,link,date,date_format,encoding) "
    "values(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8)";
/// Removes a rule. p1: name.
inline constexpr const char* kRuleDelete = "delete from rule where name=:p1";
/// Points the catalogue rows of a renamed rule at its new name. p1 old name, p2 new name.
inline constexpr const char* kRuleRenameSources = "update url set pr_name=:p2 where pr_name=:p1";

} // namespace velmora::store::sql
