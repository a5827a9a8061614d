#pragma once

#include <QByteArray>
#include <QMimeData>

#include <optional>

namespace velmora::ui {

/// MIME type of a day list row being dragged; the data is the item's autoid.
inline constexpr const char* kItemMimeType = "application/x-velmora-item";

/// The dragged item's autoid, or nothing when the data carries no item.
inline std::optional<long long> DraggedItem(const QMimeData* mime) {
    if (!mime || !mime->hasFormat(QLatin1String(kItemMimeType)))
        return std::nullopt;
    bool ok = false;
    const long long id = mime->data(QLatin1String(kItemMimeType)).toLongLong(&ok);
    return ok ? std::optional<long long>(id) : std::nullopt;
}

} // namespace velmora::ui
