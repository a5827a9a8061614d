#pragma once

#include <QTableView>

namespace velmora::daylist {

/// The grid view: one selected row, a drag that starts past the drag threshold
/// from any left press while rows are present (header included), and a right click
/// that selects the row under the pointer before the menu opens.
class DayGridView : public QTableView {
    Q_OBJECT
public:
    explicit DayGridView(QWidget* parent = nullptr);

signals:
    void openRequested(int row);
    void deleteRequested();
    /// Space: read the next unread item.
    void nextUnreadRequested();
    /// Esc: back from a search to the day, as Esc in the search field is.
    void escapePressed();
    void menuRequested(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void pressAt(const QPoint& pos);
    /// Starts the drag once the pointer has moved past the threshold from the press.
    bool dragPast(const QPoint& pos, Qt::MouseButtons buttons);

    bool m_pressed = false;
    QPoint m_pressPos;
};

} // namespace velmora::daylist
