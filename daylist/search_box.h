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

/// Builds the title index of an older news file, once; shows a progress box when
/// that takes longer than a second. Throws StoreError.
void PrepareSearchIndex(store::Database& db, QWidget* parent);

} // namespace velmora::daylist
