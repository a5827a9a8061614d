#pragma once

#include <QLineEdit>

namespace velmora::store {
class Database;
}

class QComboBox;

namespace velmora::daylist {

/// What a search looks through: the titles of every item, or also the kept copies' texts.
enum class SearchScope { Titles, FullText };

/// The search field: Enter asks for a search of its text (a blank text for the
/// day again), Esc clears it and asks for the day again.
class SearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchBox(QWidget* parent = nullptr);

    /// Takes the focus with its text selected, ready to type over.
    void focusForTyping();

    /// The scope picked in the box at the field's left ("标题" or "全文").
    SearchScope scope() const;
    void setScope(SearchScope scope);
    QComboBox* scopeBox() const { return m_scope; }

signals:
    void searchRequested(const QString& text);
    void dayRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QComboBox* m_scope;
};

/// Builds the title index of an older news file, once; shows a progress box when
/// that takes longer than a second. Throws StoreError.
void PrepareSearchIndex(store::Database& db, QWidget* parent);

} // namespace velmora::daylist
