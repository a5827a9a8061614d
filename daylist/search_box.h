#pragma once

#include <QLineEdit>

namespace velmora::store {
class Database;
}

namespace velmora::daylist {

/// The search field: Enter asks for a search of its text (a blank text for the
/// day again), Esc clears it and asks for the day again.
class SearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchBox(QWidget* parent = nullptr);

    /// Takes the focus with its text selected, ready to type over.
    void focusForTyping();

signals:
    void searchRequested(const QString& text);
    void dayRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

/// Readies the title index, quickly (store::EnsureSearchIndex; the titles are indexed
/// later, by a TitleIndexer). Never throws: a file whose index cannot be made (a full
/// disk, a locked file, an engine without the trigram tokenizer) is searched by
/// reading every title, and the index is tried again at the next start. Returns the
/// engine's message then, or an empty text.
QString PrepareSearchIndex(store::Database& db);

} // namespace velmora::daylist
