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

/// Readies the title index, quickly (store::EnsureSearchIndex; the titles are indexed
/// later, by a TitleIndexer). Never throws: a file whose index cannot be made (a full
/// disk, a locked file, an engine without the trigram tokenizer) is searched by
/// reading every title, and the index is tried again at the next start. Returns the
/// engine's message then, or an empty text.
QString PrepareSearchIndex(store::Database& db);

} // namespace velmora::daylist
