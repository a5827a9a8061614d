/*
 * Draws the program's icon with an unread badge and runs a tray icon whose menu commands and
 * clicks are passed on as signals. setCounts changes the tooltip and the badge together. The
 * constructor calls it once, so the icon starts with counts of zero.
 */
#include "shell/tray_icon.h"

#include "ui_common/pictures.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace velmora::shell {

QIcon CountedIcon(int count) {
    QIcon icon;
    // The picture is drawn at four sizes, so the tray can pick the one it shows.
    for (int size : {16, 22, 32, 48}) {
        QPixmap pm = ui::RenderPicture(QStringLiteral(":/shell/net.velmora.Velmora.svg"), size);
        if (count > 0) {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
            QFont f = p.font();
            f.setBold(true);
            // Font and badge scale with the size: at 16 px the font is 9 px, and it is never below
            // 7.
            f.setPixelSize(std::max(7, size * 9 / 16));
            p.setFont(f);
            const QFontMetrics fm(f);
            // The badge is the text's width plus an eighth of the size, at least nine sixteenths
            // of the size and at most the whole icon. It sits in the lower right corner.
            const int w = std::min(size, std::max(fm.horizontalAdvance(text) + size / 8, size * 9 / 16));
            const int h = std::min(size, fm.height());
            const QRect badge(size - w, size - h, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(208, 40, 32));
            p.drawRoundedRect(badge, h / 2.0, h / 2.0);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, text);
        }
        icon.addPixmap(pm);
    }
    return icon;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_tray(new QSystemTrayIcon(this)) {
    // The menu has no parent, which is why the destructor deletes it.
    menu = new QMenu;
    showAction = menu->addAction(QStringLiteral("显示主窗口"));
    updateAction = menu->addAction(QStringLiteral("立即更新"));
    menu->addSeparator();
    quitAction = menu->addAction(QStringLiteral("退出"));
    connect(showAction, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(updateAction, &QAction::triggered, this, &TrayIcon::updateRequested);
    connect(quitAction, &QAction::triggered, this, &TrayIcon::quitRequested);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single or double click asks for the window; other activations do nothing here.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
    setCounts(0, 0);
}

TrayIcon::~TrayIcon() { delete menu; }

bool TrayIcon::showIfAvailable() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    return true;
}

// A tray that went away after showing counts as not shown.
bool TrayIcon::isShown() const { return m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setCounts(int total, int unread) {
    m_tray->setToolTip(QStringLiteral("今天 %1 条，未读 %2 条").arg(total).arg(unread));
    m_tray->setIcon(CountedIcon(unread));
}

QString TrayIcon::toolTip() const { return m_tray->toolTip(); }
QIcon TrayIcon::icon() const { return m_tray->icon(); }

} // namespace velmora::shell
