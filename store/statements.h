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
    "undated integer not null, error text not null, detail text not null default '', "
    "unchanged integer not null default 0, deferred integer not null default 0);"
    "create index if not exists gather_log_source on gather_log(source, day);"
    "create index if not exists gather_log_started on gather_log(started)";
/// Whether the run log has the columns of a page's error detail and of unchanged and
/// deferred pages: one row, integer field n (0 or 3). No parameters.
inline constexpr const char* kRunLogPoliteColumns =
    "select count(*) as n from pragma_table_info('gather_log') where name in ('detail','unchanged','deferred')";
/// Adds those columns to an older run log. No parameters.
inline constexpr const char* kRunLogAddPoliteColumns =
    "alter table gather_log add column detail text not null default '';"
    "alter table gather_log add column unchanged integer not null default 0;"
    "alter table gather_log add column deferred integer not null default 0";
/// Whether the run log exists: one row, integer field n. No parameters.
inline constexpr const char* kRunLogExists =
    "select count(*) as n from sqlite_master where type='table' and name='gather_log'";
/// One source's result. p1 day, p2 source key, p3 address, p4 start and p5 end (ms since
/// 1970), p6 HTTP status, p7 bytes, p8 found, p9 inserted, p10 skipped, p11 refused,
/// p12 undated, p13 error text, p14 its detail, p15 unchanged and p16 deferred (0 or 1).
inline constexpr const char* kRunLogInsert =
    "insert into gather_log(day,source,address,started,ended,http_status,bytes,found,inserted,skipped,refused,"
    "undated,error,detail,unchanged,deferred) values(:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10,:p11,:p12,:p13,"
    ":p14,:p15,:p16)";
/// Drops results recorded before a time. p1: ms since 1970.
inline constexpr const char* kRunLogPrune = "delete from gather_log where started<:p1";
/// Results of the days from p2 to p3 ('yyyy-mm-dd', both included), of one source key
/// (p1) or of every source (p1 ''), newest first.
inline constexpr const char* kRunLogRead =
    "select * from gather_log where (:p1='' or source=:p1) and day between :p2 and :p3 "
    "order by started desc, autoid desc";
/// As kRunLogRead, but of each source key and address only the latest p4 results and
/// the latest p4 of those that found items: what a source's health is read from,
/// without the whole log.
inline constexpr const char* kRunLogLatest =
    "select * from (select g.*, row_number() over w as recent, sum(found>0) over w as yielding from gather_log g "
    "where (:p1='' or source=:p1) and day between :p2 and :p3 "
    "window w as (partition by source, address order by started desc, autoid desc)) "
    "where recent<=:p4 or (found>0 and yielding<=:p4) order by started desc, autoid desc";

// ---- Page states: what each source's server last said about its listing page, so
// the next request can ask for the page only if it changed, and a server that asked
// to be left alone for a while is.

/// Makes the page states where an older news database has none. No parameters.
inline constexpr const char* kPageStateCreate =
    "create table if not exists page_state (source text not null, address text not null, day text not null, "
    "etag text not null, last_modified text not null, content_hash text not null, retry_after integer not null, "
    "primary key(source, address))";
/// Whether the page states exist: one row, integer field n. No parameters.
inline constexpr const char* kPageStateExists =
    "select count(*) as n from sqlite_master where type='table' and name='page_state'";
/// Every page state. No parameters.
inline constexpr const char* kPageStateRead = "select * from page_state";
/// A page read whole and stored: its validators and hash, no wait. p1 source key,
/// p2 address, p3 day gathered ('yyyy-mm-dd'), p4 ETag, p5 Last-Modified, p6 content hash.
inline constexpr const char* kPageStateSave =
    "insert or replace into page_state(source,address,day,etag,last_modified,content_hash,retry_after) "
    "values(:p1,:p2,:p3,:p4,:p5,:p6,0)";
/// A server's request to wait, keeping what else is known of the page. p1 source
/// key, p2 address, p3 day gathered, p4 the time not to ask before (ms since 1970).
inline constexpr const char* kPageStateWait =
    "insert into page_state(source,address,day,etag,last_modified,content_hash,retry_after) "
    "values(:p1,:p2,:p3,'','','',:p4) on conflict(source,address) do update set retry_after=excluded.retry_after";
/// Drops the states of pages last read before a day that ask for no wait beyond a
/// time. p1: 'yyyy-mm-dd', p2: ms since 1970.
inline constexpr const char* kPageStatePrune = "delete from page_state where day<:p1 and retry_after<:p2";

// ---- Search across all days: a trigram index over titles, filled in batches after
// writes rather than row by row inside them. Rows stored after the last batch (by this
// program or any other) are the index's tail; every search reads that tail too.

/// Makes the title index, its watermark and the triggers that keep indexed rows right
/// when they are renamed or deleted. No parameters.
inline constexpr const char* kSearchIndexCreate =
    "create virtual table if not exists news_search using fts5(title, content='news', content_rowid='autoid', "
    "tokenize='trigram');"
    "create table if not exists news_search_state(upto integer not null);"
    "create trigger if not exists news_search_delete after delete on news "
    "when old.autoid <= (select upto from news_search_state) begin "
    "insert into news_search(news_search,rowid,title) values('delete',old.autoid,old.title); end;"
    "create trigger if not exists news_search_update after update of title on news "
    "when old.autoid <= (select upto from news_search_state) begin "
    "insert into news_search(news_search,rowid,title) values('delete',old.autoid,old.title); "
    "insert into news_search(rowid,title) values(new.autoid,new.title); end";
/// Drops the triggers of an index kept row by row inside each write. No parameters.
inline constexpr const char* kSearchIndexDropRowTriggers =
    "drop trigger if exists news_search_insert; drop trigger if exists news_search_delete; "
    "drop trigger if exists news_search_update";
/// The first watermark. p1: the highest autoid already indexed (0 for none).
inline constexpr const char* kSearchStateInsert = "insert into news_search_state(upto) values(:p1)";
/// The highest stored autoid, in the integer field n (0 for an empty table). No parameters.
inline constexpr const char* kHighestItemId = "select coalesce(max(autoid),0) as n from news";
/// Which of the index's tables and triggers exist: one row, integer fields fts, state and
/// rowtrigger (the insert trigger of the older design). No parameters.
inline constexpr const char* kSearchIndexParts =
    "select sum(type='table' and name='news_search') as fts, sum(type='table' and name='news_search_state') "
    "as state, sum(type='trigger' and name='news_search_insert') as rowtrigger from sqlite_master";
/// The watermark: every title with an autoid up to it is indexed. Integer field upto.
inline constexpr const char* kSearchIndexedUpTo = "select upto from news_search_state";
/// The end of the next batch: the highest autoid among the next p2 rows after p1, in
/// the integer field last (null when none follow).
inline constexpr const char* kSearchNextBatchEnd =
    "select max(autoid) as last from (select autoid from news where autoid>:p1 order by autoid limit :p2)";
/// Indexes the titles of the rows with an autoid above p1 up to p2.
inline constexpr const char* kSearchIndexBatch =
    "insert into news_search(rowid,title) select autoid,title from news where autoid>:p1 and autoid<=:p2";
/// Moves the watermark. p1: the new highest indexed autoid.
inline constexpr const char* kSearchStateUpdate = "update news_search_state set upto=:p1";
/// The date order the search lists by, for texts found in many rows. No parameters.
inline constexpr const char* kDateIndexCreate = "create index if not exists news_date on news(pubdate)";
/// Whether the date index exists: one row, integer field n. No parameters.
inline constexpr const char* kDateIndexExists =
    "select count(*) as n from sqlite_master where type='index' and name='news_date'";

/// The items whose title holds a text of three characters or more, in no order: rows
/// of the index matching the phrase and rows of the tail holding the text, listed
/// items only (not deleted, not folders). Every field of news, and isblob (1 for a
/// date stored as a blob by another program, which sorts after every text). p1: the
/// text as an index phrase, p3: the text, p2: the most rows to return.
inline constexpr const char* kSearchIndexedMatches =
    "select news.*, typeof(news.pubdate)='blob' as isblob from news_search join news "
    "on news.autoid=news_search.rowid where news_search match :p1 and news.del<>1 and news.imageindex<>0 "
    "union all select *, typeof(pubdate)='blob' from news where autoid>(select upto from "
    "news_search_state) and titleholds(title,:p3) and del<>1 and imageindex<>0 limit :p2";
/// The items whose title holds a text, by reading every title, in no order: fields
/// autoid, pubdate and isblob as in kSearchIndexedMatches. p3: the text, p2: the most
/// rows to return.
inline constexpr const char* kSearchScanIds =
    "select autoid, pubdate, typeof(pubdate)='blob' as isblob from news where titleholds(title,:p3) and del<>1 "
    "and imageindex<>0 limit :p2";
/// How many items kSearchIndexedMatches finds, counted up to a limit, in the integer field
/// rec. p1: the phrase, p3: the text, p2: the limit.
inline constexpr const char* kSearchIndexedCount =
    "select count(*) as rec from (select 1 from news_search join news on news.autoid=news_search.rowid "
    "where news_search match :p1 and news.del<>1 and news.imageindex<>0 "
    "union all select 1 from news where autoid>(select upto from news_search_state) "
    "and titleholds(title,:p3) and del<>1 and imageindex<>0 limit :p2)";
/// How many items kSearchScanIds finds, counted up to a limit, in the integer field rec.
/// p3: the text, p2: the limit.
inline constexpr const char* kSearchScanCount =
    "select count(*) as rec from (select 1 from news where titleholds(title,:p3) and del<>1 and imageindex<>0 "
    "limit :p2)";
/// How many rows of the index match a phrase, counted up to a limit, deleted items,
/// folders and the tail not minded, in the integer field rec: a glance at how common a
/// text is that reads no row. p1: the phrase, p2: the limit.
inline constexpr const char* kSearchIndexGlance =
    "select count(*) as rec from (select rowid from news_search where news_search match :p1 limit :p2)";
/// The rows of the autoids found, newest by date first. p1: the autoids as a JSON
/// array, p2: the most rows to return.
inline constexpr const char* kSearchRowsOfIds = "select * from news where autoid in (select value from json_each(:p1)) "
                                                "order by pubdate desc, autoid desc limit :p2";
/// Items whose title holds a text of three characters or more, newest by date first,
/// from the index and its tail as kSearchIndexedMatches: the way a text many rows hold is
/// listed while the file has no date index yet. p1: the phrase, p3: the text, p2: the
/// most rows to return. The tail is read by autoid: left to itself the engine would
/// read all items along the date index to keep the order.
inline constexpr const char* kSearchIndexed =
    "select * from (select news.* from news_search join news on news.autoid=news_search.rowid "
    "where news_search match :p1 and news.del<>1 and news.imageindex<>0 "
    "union all select * from news not indexed where autoid>(select upto from news_search_state) "
    "and titleholds(title,:p3) and del<>1 and imageindex<>0) order by pubdate desc, autoid desc limit :p2";
/// As kSearchIndexed, by reading every title. p3: the text, p2: the most rows to return.
inline constexpr const char* kSearchScan =
    "select * from news where titleholds(title,:p3) and del<>1 and imageindex<>0 "
    "order by pubdate desc, autoid desc limit :p2";
/// As kSearchScan, but reading the rows newest by date first and stopping at the
/// limit: the quick way for a text that many rows hold. Needs the date index.
inline constexpr const char* kSearchByDate =
    "select * from news indexed by news_date where titleholds(title,:p3) and del<>1 and imageindex<>0 "
    "order by pubdate desc, autoid desc limit :p2";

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

// ---- Kept copies: a readable copy of a filed item's page, kept with the item, the
// items waiting for one, and a trigram index of the copies' titles and texts.

/// Makes the copies' tables, their index and the triggers that keep both in step
/// with the news table (a deleted or soft-deleted item loses its copy). No parameters.
inline constexpr const char* kKeptCopiesCreate =
    "create table if not exists kept_copy (news_id integer primary key, kept_at text not null, "
    "address text not null, title text not null, byline text not null, text text not null, html text not null);"
    "create index if not exists kept_copy_address on kept_copy(address);"
    "create table if not exists kept_queue (news_id integer primary key, attempts integer not null default 0, "
    "error text not null default '');"
    "create virtual table if not exists kept_search using fts5(title, text, content='kept_copy', "
    "content_rowid='news_id', tokenize='trigram');"
    "create trigger if not exists kept_copy_insert after insert on kept_copy begin "
    "insert into kept_search(rowid,title,text) values(new.news_id,new.title,new.text); end;"
    "create trigger if not exists kept_copy_delete after delete on kept_copy begin "
    "insert into kept_search(kept_search,rowid,title,text) values('delete',old.news_id,old.title,old.text); end;"
    "create trigger if not exists kept_copy_update after update on kept_copy begin "
    "insert into kept_search(kept_search,rowid,title,text) values('delete',old.news_id,old.title,old.text); "
    "insert into kept_search(rowid,title,text) values(new.news_id,new.title,new.text); end;"
    "create trigger if not exists news_kept_delete after delete on news begin "
    "delete from kept_copy where news_id=old.autoid; delete from kept_queue where news_id=old.autoid; end;"
    "create trigger if not exists news_kept_hide after update of del on news when new.del=1 begin "
    "delete from kept_copy where news_id=new.autoid; delete from kept_queue where news_id=new.autoid; end";
/// Puts an item in line for a copy, its count of failed attempts set back to 0. p1: autoid.
inline constexpr const char* kKeptQueueAdd = "insert into kept_queue(news_id,attempts,error) values(:p1,0,'') "
                                             "on conflict(news_id) do update set attempts=0,error=''";
/// The items waiting for a copy that have failed fewer than p1 times, oldest first,
/// with the fields news_id, link and attempts.
inline constexpr const char* kKeptQueuePending =
    "select kept_queue.news_id as news_id, news.link as link, kept_queue.attempts as attempts from kept_queue "
    "join news on news.autoid=kept_queue.news_id where kept_queue.attempts<:p1 and news.del<>1 "
    "order by kept_queue.news_id";
/// One more failed attempt of an item. p1: autoid, p2: what went wrong.
inline constexpr const char* kKeptQueueFailed = "update kept_queue set attempts=attempts+1,error=:p2 where news_id=:p1";
/// Takes an item out of the line. p1: autoid.
inline constexpr const char* kKeptQueueRemove = "delete from kept_queue where news_id=:p1";
/// An item's failed attempts and the last error: one row or none, fields attempts and error. p1: autoid.
inline constexpr const char* kKeptQueueState = "select attempts,error from kept_queue where news_id=:p1";
/// Stores an item's copy, replacing an older one. p1 autoid, p2 when kept
/// ('yyyy-mm-dd hh:mm:ss'), p3 page address after redirects, p4 title, p5 byline,
/// p6 text, p7 HTML.
inline constexpr const char* kKeptCopyStore =
    "insert or replace into kept_copy(news_id,kept_at,address,title,byline,text,html) "
    "values(:p1,:p2,:p3,:p4,:p5,:p6,:p7)";
/// Whether an item is still there to keep a copy of: one row or none. p1: autoid.
inline constexpr const char* kKeptItemExists = "select autoid from news where autoid=:p1 and del<>1";
/// A copy by its item. p1: autoid.
inline constexpr const char* kKeptCopyRead = "select * from kept_copy where news_id=:p1";
/// The newest copy of a page: the copy of an item with that link, or kept from that
/// address. p1: the address.
/// Two lookups by index, each item found through its link or its copy's address: one
/// condition over both tables would read every item.
inline constexpr const char* kKeptCopyForAddress =
    "select * from (select kept_copy.* from news join kept_copy on kept_copy.news_id=news.autoid "
    "where news.link=:p1 and news.del<>1 union select kept_copy.* from kept_copy join news "
    "on news.autoid=kept_copy.news_id where kept_copy.address=:p1 and news.del<>1) order by kept_at desc limit 1";
/// The autoids of the items that have a copy, field news_id. No parameters.
inline constexpr const char* kKeptCopyIds = "select news_id from kept_copy";
/// A copy of one item's copy for another item (a copied favourite). p1: the copy's
/// item, p2: the new item.
inline constexpr const char* kKeptCopyDuplicate =
    "insert or replace into kept_copy(news_id,kept_at,address,title,byline,text,html) "
    "select :p2,kept_at,address,title,byline,text,html from kept_copy where news_id=:p1";
/// Items whose copy holds a text of three characters or more in its title or body,
/// the most recently filed first, with news' fields and excerpt, a short passage of
/// the body around the first match ('' when only the title holds it: the null of a
/// missing match runs through to the coalesce, so each body is lowered and searched
/// once). p1: the text as an index phrase, p2: the most rows, p3: the text in lower case.
inline constexpr const char* kKeptSearchIndexed =
    "select news.*, coalesce('…'||substr(kept_copy.text,max(1,nullif(instr(lower(kept_copy.text),:p3),0)-16),"
    "32+length(:p3))||'…','') as excerpt from kept_search join kept_copy on kept_copy.news_id=kept_search.rowid "
    "join news on news.autoid=kept_search.rowid where kept_search match :p1 and news.del<>1 "
    "order by kept_search.rowid desc limit :p2";
/// Items whose copy holds a shorter text, as kKeptSearchIndexed. p1: a like pattern
/// with escape character '\', p2: the most rows, p3: the text in lower case.
inline constexpr const char* kKeptSearchScan =
    "select news.*, coalesce('…'||substr(kept_copy.text,max(1,nullif(instr(lower(kept_copy.text),:p3),0)-16),"
    "32+length(:p3))||'…','') as excerpt from kept_copy join news on news.autoid=kept_copy.news_id "
    "where (kept_copy.text like :p1 escape '\\' or kept_copy.title like :p1 escape '\\') and news.del<>1 "
    "order by kept_copy.news_id desc limit :p2";
/// A filed item's date and its copy's text (kept_text, null without a copy), as an
/// export writes them: one row or none. p1: autoid.
inline constexpr const char* kExportItem =
    "select news.pubdate, kept_copy.text as kept_text from news left join kept_copy on kept_copy.news_id=news.autoid "
    "where news.autoid=:p1 and news.del<>1";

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
