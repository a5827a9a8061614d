#include "favourites/favourites_panel.h"

#include "favourites/favourites_model.h"

#include <QTreeView>
#include <QVBoxLayout>

namespace velmora::favourites {

FavouritesPanel::FavouritesPanel(QWidget* parent) : QWidget(parent), m_model(new FavouritesModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree = new QTreeView(this);
    tree->setObjectName(QStringLiteral("DBTreeView1"));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setModel(m_model);
    layout->addWidget(tree);
    m_tbl.setTableName("news");
}

FavouritesPanel::~FavouritesPanel() = default;

void FavouritesPanel::setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

void FavouritesPanel::setDatabase(store::Database* database) {
    m_qryfav.setDatabase(database);
    m_tbl.setDatabase(database);
}

void FavouritesPanel::reload() { m_model->reload(m_qryfav); }

void FavouritesPanel::collapseAll() { tree->collapseAll(); }

void FavouritesPanel::openSelected() {
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid() || current.data(FavouritesModel::IdRole).isNull())
        return;
    const QString link = current.data(FavouritesModel::LinkRole).toString();
    if (!current.data(FavouritesModel::FolderRole).toBool() && !link.trimmed().isEmpty())
        m_hooks.openArticle(link);
}

} // namespace velmora::favourites
