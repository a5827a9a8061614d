/*
 * Passes the updater's messages and yes/no questions to the program's shared dialogs.
 */
#include "shell/update_prompts.h"

#include "shell/dialogs.h"

namespace velmora::shell {

void UpdatePrompts::message(const QString& text) { dialogs().message(text); }

bool UpdatePrompts::ask(const QString& text, const QString& yes, const QString& no) {
    return dialogs().confirmWith(text, yes, no);
}

} // namespace velmora::shell
