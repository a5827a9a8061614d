#include "daylist/search_box.h"

#include "store/search.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>

namespace velmora::daylist {

SearchBox::SearchBox(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("edtSearch"));
    setPlaceholderText(QStringLiteral("搜索标题"));
    // The style finds the clear button's icon in the icon theme, a few milliseconds
    // the window need not wait for: the button only shows once something is typed.
    QTimer::singleShot(0, this, [this] { setClearButtonEnabled(true); });
    setAccessibleName(QStringLiteral("搜索标题"));
    setAccessibleDescription(
        QStringLiteral("输入文字后按回车，在所有日期的新闻标题中查找；Esc 返回当日列表；Alt+↓ 选择搜索范围"));
    // The scope sits inside the field, at its left, so the toolbar keeps one control.
    m_scope = new QComboBox(this);
    m_scope->setObjectName(QStringLiteral("edtSearchScope"));
    m_scope->addItem(QStringLiteral("标题"), static_cast<int>(SearchScope::Titles));
    m_scope->addItem(QStringLiteral("全文"), static_cast<int>(SearchScope::FullText));
    m_scope->setAccessibleName(QStringLiteral("搜索范围"));
    m_scope->setToolTip(QStringLiteral("标题：只查找标题；全文：也查找保存的副本的正文"));
    m_scope->setFocusPolicy(Qt::NoFocus);
    m_scope->setFrame(false);
    setTextMargins(m_scope->sizeHint().width(), 0, 0, 0);
    setFixedWidth(200 + m_scope->sizeHint().width());
    connect(m_scope, &QComboBox::currentIndexChanged, this, [this] {
        setPlaceholderText(scope() == SearchScope::FullText ? QStringLiteral("搜索全文") : QStringLiteral("搜索标题"));
    });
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

SearchScope SearchBox::scope() const { return static_cast<SearchScope>(m_scope->currentData().toInt()); }

void SearchBox::setScope(SearchScope scope) { m_scope->setCurrentIndex(m_scope->findData(static_cast<int>(scope))); }

void SearchBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    m_scope->setGeometry(1, 1, m_scope->sizeHint().width(), height() - 2);
}

void SearchBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        emit dayRequested();
        return;
    }
    // The scope takes no focus of its own (it sits inside the field): Alt+↓ in the
    // field opens it, as it would open any list box.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        m_scope->showPopup();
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
