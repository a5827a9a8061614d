#pragma once

// The value codes of the news table's columns, so no caller writes a bare number.

namespace velmora::store {

/// `flag`: one mark per item; any other value is no mark.
enum ItemFlag : int { NoMark = 0, Important = 2, Favourite = 3 };

/// `readed`.
enum ReadState : int { Unread = 0, Read = 1 };

/// `imageindex`: what a row is to the favourites tree.
enum RowKind : int { PlainItem = -1, Folder = 0, FiledItem = 1 };

/// `pr_parent` of a folder at the top of the tree.
inline constexpr int kTopLevel = -1;

/// The day list's filters: everything, or the items of one mark or read state.
enum class ItemFilter { All, Favourite, Important, Read, Unread };

} // namespace velmora::store
