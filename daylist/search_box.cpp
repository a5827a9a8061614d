#include "daylist/search_box.h"

#include "store/search.h"

#include <QKeyEvent>

namespace velmora::daylist {

SearchBox::SearchBox(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("edtSearch"));
    setPlaceholderText(QStringLiteral("搜索标题"));
    setClearButtonEnabled(true);
    setFixedWidth(200);
    setAccessibleName(QStringLiteral("搜索标题"));
    setAccessibleDescription(QStringLiteral("输入文字后按回车，在所有日期的新闻标题中查找；Esc 返回当日列表"));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (text().trimmed().isEmpty())
            emit dayRequested();
        else
            emit searchRequested(text());
    });
}

void SearchBox::focusForTyping() {
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void SearchBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        emit dayRequested();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

QString PrepareSearchIndex(store::Database& db) {
    try {
        store::EnsureSearchIndex(db);
        return {};
    } catch (const std::exception& e) {
        qWarning("title index not made, searches read every title: %s", e.what());
        return QString::fromUtf8(e.what());
    }
}

} // namespace velmora::daylist
