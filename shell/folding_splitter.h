#pragma once

#include <QSplitter>

namespace velmora::shell {

/// A vertical splitter whose bar the user drags to size the bottom panel, with a
/// hot spot in its middle that folds the panel away and brings it back.
class FoldingSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit FoldingSplitter(QWidget* parent = nullptr);
    /// Folds the last panel away, or brings it back at its former height.
    void toggleFold();
    bool isFolded() const;

    /// The bottom panel's height at start, and after unfolding a panel never sized:
    /// the calendar's six weeks with its header, and the list about ten rows.
    static constexpr int kBottomPanelHeight = 242;

protected:
    QSplitterHandle* createHandle() override;

private:
    int m_savedHeight = kBottomPanelHeight;
};

} // namespace velmora::shell
