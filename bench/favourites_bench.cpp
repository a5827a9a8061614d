// Figures of the favourites tree, printed, never asserted:
//   favourites_bench [ITEMS]   rebuilds the tree of ITEMS filed items (default 10,000) in
//                              100 folders, two levels deep, with Chinese captions; prints
//                              the model's rebuild alone and the panel's (view included)
#include "favourites/favourites_model.h"
#include "favourites/favourites_panel.h"
#include "store/database.h"
#include "store/query.h"
#include "support/news_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace velmora;

namespace {

// Captions of 6 to 24 characters drawn from the CJK Unified Ideographs block.
std::string chineseTitle(std::mt19937& random) {
    std::uniform_int_distribution<int> length(6, 24), han(0x4E00, 0x9FA5);
    QString title;
    for (int n = length(random); n > 0; --n)
        title += QChar(han(random));
    return title.toStdString();
}

void fill(store::Database& db, int items) {
    // A fixed seed gives the same captions and tree on every run.
    std::mt19937 random(20090502);
    db.writeTransaction([&] {
        std::vector<long long> folders;
        for (int f = 0; f < 100; ++f) {
            // Folders are rows with imageindex 0 and no date. Filed items further down use
            // imageindex 1 and flag 3.
            const long long id = test::insertRow(db, {.title = chineseTitle(random), .pubdate = "", .imageindex = 0});
            // Every tenth folder at the top, the others inside one of those.
            const long long parent = f % 10 == 0 ? -1 : folders[static_cast<size_t>(f / 10 * 10)];
            db.exec("update news set pr_parent=" + std::to_string(parent) + " where autoid=" + std::to_string(id));
            folders.push_back(id);
        }
        store::Query filed(&db);
        filed.add("update news set pr_parent=:p2 where autoid=:p1");
        // Items are dealt round-robin over the 100 folders, so 10,000 items put 100 in each.
        for (int i = 0; i < items; ++i) {
            const long long id = test::insertRow(db, {.title = chineseTitle(random), .flag = 3, .imageindex = 1});
            filed.setParam("p1", id);
            filed.setParam("p2", folders[static_cast<size_t>(i) % folders.size()]);
            filed.execute();
        }
    });
}

// Times fn over runs calls and prints the sorted median (index runs/2), the best and the worst.
template <typename Fn> void report(const char* what, int runs, Fn fn) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        fn();
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.2f ms   best %7.2f ms   worst %7.2f ms   (%d runs)\n", what, ms[ms.size() / 2],
                ms.front(), ms.back(), runs);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Set before the model and panel are made, so both are built under the Chinese locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    const int items = argc > 1 ? std::atoi(argv[1]) : 10000;

    test::OpenNewsFile file;
    fill(file.db, items);
    std::printf("%d filed items in 100 folders\n", items);

    favourites::FavouritesModel model;
    store::Query query(&file.db);
    // The model alone, reloaded from the same query each time, with no view attached.
    report("model rebuild (statement, tree, sorting)", 15, [&] { model.reload(query); });

    favourites::FavouritesPanel panel;
    panel.setDatabase(&file.db);
    panel.resize(240, 600);
    // The panel is shown, loaded and fully expanded before timing, so each timed reload redraws a
    // tree that is already open. processEvents lets the view's queued work run inside the timing.
    panel.show();
    panel.reload();
    panel.tree->expandAll();
    report("panel rebuild, all folders expanded", 15, [&] {
        panel.reload();
        QApplication::processEvents();
    });
    return 0;
}
