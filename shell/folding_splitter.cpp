/*
 * Builds a vertical splitter whose handles paint a bar with a centred 80-pixel hot spot and an
 * arrow. A left click released on that spot without dragging calls toggleFold. toggleFold
 * collapses the second panel to zero height, remembering its height, or restores it. isFolded
 * reads the same sizes, so the arrow follows.
 */
#include "shell/folding_splitter.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora::shell {
namespace {

class FoldingHandle : public QSplitterHandle {
public:
    FoldingHandle(Qt::Orientation o, FoldingSplitter* parent) : QSplitterHandle(o, parent), m_splitter(parent) {
        setToolTip(QString());
    }

protected:
    // Centred on the handle: on a handle 400 pixels wide it spans x 160 to 240, at full height.
    QRect hotSpot() const { return QRect(width() / 2 - 40, 0, 80, height()); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window().color().darker(104));
        const QRect hs = hotSpot();
        p.fillRect(hs, palette().mid());
        p.setPen(palette().dark().color());
        p.drawRect(hs.adjusted(0, 0, -1, -1));
        // A small arrow telling which way the hot spot folds.
        const bool folded = m_splitter->isFolded();
        const int cx = hs.center().x(), cy = height() / 2;
        QPolygon arrow;
        // Folded, the arrow points up, toward where the panel returns; unfolded, it points down.
        if (folded)
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 2);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 2);
        p.setBrush(palette().text());
        p.drawPolygon(arrow);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        setCursor(hotSpot().contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::SplitVCursor);
        // Any left-button move between press and release counts as a drag, so sizing the panel
        // from the hot spot never also folds it.
        if (e->buttons() & Qt::LeftButton)
            m_dragged = true;
        QSplitterHandle::mouseMoveEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        m_dragged = false;
        QSplitterHandle::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        QSplitterHandle::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && !m_dragged && hotSpot().contains(e->position().toPoint()))
            m_splitter->toggleFold();
    }

private:
    FoldingSplitter* m_splitter;
    bool m_dragged = false;
};

} // namespace

FoldingSplitter::FoldingSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    setHandleWidth(7);
    setChildrenCollapsible(false);
}

QSplitterHandle* FoldingSplitter::createHandle() { return new FoldingHandle(orientation(), this); }

bool FoldingSplitter::isFolded() const { return count() > 1 && sizes().last() == 0; }

void FoldingSplitter::toggleFold() {
    if (count() < 2)
        return;
    QList<int> s = sizes();
    const int total = s[0] + s[1];
    // Folding makes the panel collapsible just long enough for setSizes to give it zero.
    if (s[1] > 0) {
        m_savedHeight = s[1];
        setCollapsible(1, true);
        setSizes({total, 0});
    } else {
        // The saved height comes back out of the top panel, never below zero: a total of 600 with
        // 242 saved gives 358 and 242. Collapsing is then forbidden again, so dragging cannot shut
        // the panel.
        setSizes({std::max(0, total - m_savedHeight), m_savedHeight});
        setCollapsible(1, false);
    }
    // Each handle repaints so its arrow shows the new state.
    for (int i = 0; i < count(); ++i)
        handle(i)->update();
}

} // namespace velmora::shell
