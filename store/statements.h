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

} // namespace velmora::store::sql
