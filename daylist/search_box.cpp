#include "daylist/search_box.h"

#include "store/search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressDialog>

#include <memory>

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

void PrepareSearchIndex(store::Database& db, QWidget* parent) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    store::EnsureSearchIndex(db, [&] {
        if (!progress && clock.elapsed() > 1000) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("正在建立标题索引，只需一次..."), QString(), 0,
                                                         0, parent);
            progress->setWindowModality(Qt::ApplicationModal);
            progress->setMinimumDuration(0);
            progress->show();
        }
        if (progress)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

} // namespace velmora::daylist
