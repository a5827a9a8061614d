/*
 * Gets a page picker for the rule editor from the article module. Each pick it reports is turned
 * into a rule field and handed to the editor. Then the given address is opened in the picker.
 */
#include "shell/rule_picking.h"

#include "article/page_picker.h"
#include "sources/rule_editor.h"

#include <QLabel>

#include <stdexcept>

namespace velmora::shell {

void PickIntoRuleEditor(sources::RuleEditor* editor, const QString& address) {
    article::PagePicker* picker = nullptr;
    try {
        picker = article::LoadPagePickers()(editor);
    } catch (const std::exception& e) {
        editor->message->setText(QStringLiteral("无法打开页面：") + QString::fromUtf8(e.what()));
        return;
    }
    QObject::connect(picker, &article::PagePicker::picked, editor, [editor](const article::PickedPaths& paths) {
        // A step that is neither Title nor Link fills the Date field.
        const extract::RuleField field = paths.step == article::PickStep::Title  ? extract::RuleField::Title
                                         : paths.step == article::PickStep::Link ? extract::RuleField::Link
                                                                                 : extract::RuleField::Date;
        editor->applyPick(field, paths.itemPath, paths.fieldPath);
    });
    picker->open(QUrl(address));
}

} // namespace velmora::shell
