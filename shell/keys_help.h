/*
 * Holds the keyboard help as one string, each line a key, a tab and what the key does.
 */
#pragma once

#include <QString>

namespace velmora::shell {

/// The program's keys, one per line, as 帮助 > 快捷键 lists them.
inline QString KeysHelpText() {
    // Alt+←, Alt+→, F5, Ctrl+F, Ctrl+N, Ctrl+O and Ctrl+W match the shortcuts set in buildMenus,
    // so a change to one needs the other changed too; Delete and Shift+F10 appear twice because
    // the news list and the favourites each handle them.
    return QStringLiteral("空格\t打开下一条未读新闻\n"
                          "回车\t打开选中的新闻\n"
                          "Delete\t删除选中的新闻\n"
                          "Shift+F10\t新闻列表中：右键菜单（标记已读、未读、重点）\n"
                          "Alt+←\t前一天\n"
                          "Alt+→\t后一天\n"
                          "F5\t更新今日资讯\n"
                          "Ctrl+F\t搜索标题（回车查找，Esc 返回当日，Alt+↓ 选择标题或全文）\n"
                          "Ctrl+N\t新建空白窗口\n"
                          "Ctrl+O\t打开文件\n"
                          "Ctrl+W\t关闭当前文章窗口\n"
                          "F2\t收藏夹中：重命名\n"
                          "Delete\t收藏夹中：删除\n"
                          "Shift+F10\t收藏夹中：右键菜单");
}

} // namespace velmora::shell
