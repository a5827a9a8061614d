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

protected:
    QSplitterHandle* createHandle() override;

private:
    int m_savedHeight = 242;
};

} // namespace velmora::shell
