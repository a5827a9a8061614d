#pragma once

#include <QIcon>
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmora::shell {

/// The program's icon in the desktop's tray, when the desktop has one: today's
/// unread count drawn on it, a tooltip "今天 N 条，未读 M 条" and a menu "显示主窗口",
/// "立即更新", "退出". It only reports the menu's commands.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    /// Shows the icon when the desktop has a tray; false when it has none.
    bool showIfAvailable();
    /// True while the icon is shown in a tray.
    bool isShown() const;

    /// Today's counts: the tooltip and the number on the icon.
    void setCounts(int total, int unread);
    QString toolTip() const;
    QIcon icon() const;

    QMenu* menu;
    QAction* showAction;
    QAction* updateAction;
    QAction* quitAction;

signals:
    void showRequested();
    void updateRequested();
    void quitRequested();

private:
    QSystemTrayIcon* m_tray;
};

/// The program's icon with a count drawn in its corner (none for 0, "99+" above 99).
QIcon CountedIcon(int count);

} // namespace velmora::shell
