#include "daylist/day_list_panel.h"

#include "daylist/day_grid.h"
#include "daylist/day_list.h"
#include "store/kept_copies.h"
#include "store/query.h"
#include "store/search.h"
#include "ui_common/pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace velmora::daylist {

SummaryMode SummaryModeOf(store::ItemFilter filter) {
    switch (filter) {
    case store::ItemFilter::Favourite: return FavouriteOnly;
    case store::ItemFilter::Important: return ImportantOnly;
    case store::ItemFilter::Read: return ReadOnly;
    case store::ItemFilter::Unread: return UnreadOnly;
    case store::ItemFilter::All: break;
    }
    return FullSummary;
}

DayListPanel::DayListPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RzPanel1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    grid = new DayGrid(this);
    grid->setObjectName(QStringLiteral("NextGrid1"));
    layout->addWidget(grid);
    infoPanel = buildInfoPanel();
    buildMenu();
    connect(grid, &DayGrid::sortChanged, this, [this](int column, Qt::SortOrder order) {
        emit sortChanged(SortColumnName(column), order == Qt::DescendingOrder);
    });
    connect(grid->view(), &DayGridView::menuRequested, menu, [this](const QPoint& pos) { menu->popup(pos); });
    m_actions = std::make_unique<ItemActions>(*grid, m_query,
                                              ItemActionHooks{
                                                  [this](const QString& address) { m_hooks.openArticle(address); },
                                                  [this] {
                                                      if (m_searchText.isEmpty())
                                                          showSummary(m_hooks.currentDate(), FullSummary);
                                                      else
                                                          showSearchSummary();
                                                  },
                                                  [this](const QString& text) { return m_hooks.confirm(text); },
                                                  [this](const QString& text) { m_hooks.message(text); },
                                              });
}

DayListPanel::~DayListPanel() = default;

void DayListPanel::setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

void DayListPanel::setDatabase(store::Database* database) { m_query.setDatabase(database); }

QWidget* DayListPanel::buildInfoPanel() {
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlinfo"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    panel->setFixedHeight(19);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(0);
    infoLabel = new QLabel(panel);
    infoLabel->setObjectName(QStringLiteral("lblinfo"));
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setWordWrap(false);
    infoLabel->setMinimumWidth(0);
    infoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(infoLabel, 1);

    auto* buttonPanel = new QWidget(panel);
    buttonPanel->setObjectName(QStringLiteral("rzpnl2"));
    buttonPanel->setFixedWidth(110);
    auto* buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto makeButton = [&](int picture, const char* hint) {
        auto* b = new QToolButton(buttonPanel);
        b->setIcon(ui::GridPicture(picture));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(b->toolTip());
        b->setAccessibleDescription(QStringLiteral("筛选列表，并在摘要行显示对应的条数"));
        b->setFixedSize(23, 19);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        return b;
    };
    unreadFilter = makeButton(0, "只显示未读的新闻");
    readFilter = makeButton(1, "只显示已读的新闻");
    importantFilter = makeButton(2, "只显示标记为重点的新闻");
    favouriteFilter = makeButton(3, "只显示收藏的新闻");
    layout->addWidget(buttonPanel);
    panel->resize(600, 19);
    return panel;
}

void DayListPanel::buildMenu() {
    menu = new QMenu(this);
    markUnreadAction = menu->addAction(ui::GridPicture(0), QStringLiteral("标记为未读"));
    markReadAction = menu->addAction(ui::GridPicture(1), QStringLiteral("标记为已读"));
    markImportantAction = menu->addAction(ui::GridPicture(2), QStringLiteral("标记为重点"));
    menu->addSeparator();
    addToFavouritesAction = menu->addAction(ui::GridPicture(3), QStringLiteral("添加到收藏"));
    addToFavouritesAction->setVisible(false);
    keepCopyAction = menu->addAction(ui::KeptPicture(), QStringLiteral("保存全文"));
    keepCopyAction->setToolTip(QStringLiteral("在后台保存这篇文章的正文，原网页失效后也能阅读和搜索"));
    connect(keepCopyAction, &QAction::triggered, this, [this] {
        if (grid->selectedRow() >= 0)
            emit keepCopyRequested(selectedItemId());
    });
    deleteAction = menu->addAction(ui::DeletePicture(), QStringLiteral("删除当前项"));
}

void DayListPanel::showList(const QString& day, store::ItemFilter filter) {
    FillDayList(m_query, *grid, day, filter);
    m_searchText.clear();
}

void DayListPanel::showSummary(const QString& day, SummaryMode mode) {
    CountDay(m_query, day, m_counts);
    const QString line = SummaryLine(m_hooks.currentDate(), m_counts, mode);
    if (!line.isNull())
        infoLabel->setText(line);
    emit summaryChanged();
}

void DayListPanel::showFiltered(store::ItemFilter filter) {
    const QString day = m_hooks.currentDate();
    showList(day, filter);
    showSummary(day, SummaryModeOf(filter));
}

void DayListPanel::layoutInfoPanel() { LayoutInfoPanel(*grid, *infoPanel); }

void DayListPanel::showSearch(const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) {
        leaveSearch();
        return;
    }
    const std::string utf8 = wanted.toStdString();
    if (m_scope == SearchScope::FullText) {
        m_searchFound = fillFullTextHits(utf8);
        m_searchShown = grid->model()->rowCount();
        m_searchText = wanted;
        showSearchSummary();
        return;
    }
    store::OpenSearch(m_query, utf8, kSearchLimit);
    FillRows(m_query, *grid);
    m_searchShown = grid->model()->rowCount();
    m_searchFound = m_searchShown < kSearchLimit ? m_searchShown : store::CountSearch(m_query, utf8, kCountLimit + 1);
    m_searchText = wanted;
    showSearchSummary();
}

int DayListPanel::fillFullTextHits(const std::string& utf8) {
    struct Hit {
        DayGridModel::Row row;
        std::string date;
        long long id;
    };
    std::vector<Hit> hits;
    std::unordered_map<long long, size_t> byId;
    store::OpenSearch(m_query, utf8, kSearchLimit);
    for (; !m_query.eof(); m_query.next()) {
        const long long id = m_query.fieldAsInteger("autoid");
        byId.emplace(id, hits.size());
        hits.push_back({RowAt(m_query), m_query.fieldAsText("pubdate"), id});
    }
    store::EnsureKeptCopies(*m_query.database());
    store::OpenCopySearch(m_query, utf8, kSearchLimit);
    for (; !m_query.eof(); m_query.next()) {
        const long long id = m_query.fieldAsInteger("autoid");
        // Folders never hold a copy; a filed item is an item like any other here.
        const QString excerpt = QString::fromStdString(m_query.fieldAsText("excerpt"));
        auto at = byId.find(id);
        if (at == byId.end()) {
            at = byId.emplace(id, hits.size()).first;
            hits.push_back({RowAt(m_query), m_query.fieldAsText("pubdate"), id});
        }
        hits[at->second].row[ColTitle].toolTip = excerpt;
    }
    std::sort(hits.begin(), hits.end(),
              [](const Hit& a, const Hit& b) { return a.date != b.date ? a.date > b.date : a.id > b.id; });
    const int found = static_cast<int>(hits.size());
    std::vector<DayGridModel::Row> rows;
    for (size_t i = 0; i < hits.size() && i < static_cast<size_t>(kSearchLimit); ++i) {
        rows.push_back(std::move(hits[i].row));
        rows.back()[ColSerial].key = static_cast<int>(i);
    }
    grid->model()->setRows(std::move(rows));
    grid->selectRow(-1);
    return found;
}

void DayListPanel::showSearchSummary() {
    // Deleting a found item takes it out of the list; the count follows.
    const int shown = grid->model()->rowCount();
    const int found = m_searchFound - (m_searchShown - shown);
    QString line = found > kCountLimit ? QStringLiteral("共找到 %1 条以上").arg(kCountLimit)
                                       : QStringLiteral("共找到 %1 条").arg(found);
    if (found > shown)
        line += QStringLiteral("，显示最新的 %1 条").arg(shown);
    infoLabel->setText(line);
    emit summaryChanged();
}

void DayListPanel::leaveSearch() {
    m_searchText.clear();
    m_searchFound = 0;
}

long long DayListPanel::selectedItemId() const {
    return grid->model()->cellText(ColId, grid->selectedRow()).toLongLong();
}

void DayListPanel::markFiled(long long id) {
    DayGridModel& cells = *grid->model();
    for (int row = 0; row < cells.rowCount(); ++row)
        if (cells.cellText(ColId, row).toLongLong() == id)
            cells.setCellInt(ColFlag, row, store::Favourite);
}

void DayListPanel::setWatchWords(const QStringList& words) { grid->model()->setWatchWords(words); }

void DayListPanel::setSort(const QString& column, bool descending) {
    grid->setSort(SortColumnOf(column), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool DayListPanel::openNextUnread() {
    const DayGridModel& cells = *grid->model();
    const int count = cells.rowCount();
    const int start = grid->selectedRow() + 1;
    for (int i = 0; i < count; ++i) {
        const int row = (start + i) % count;
        if (cells.cellInt(ColRead, row) == store::Unread) {
            grid->selectRow(row);
            grid->view()->scrollTo(cells.index(row, ColTitle));
            m_actions->open(row);
            return true;
        }
    }
    return false;
}

} // namespace velmora::daylist
