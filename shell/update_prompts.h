#pragma once

#include "update/dialog_prompts.h"

#include <QProgressDialog>

namespace velmora::shell {

/// The updater's questions through the program's own message boxes (so they carry
/// the application title, and tests can record them); the password dialog and the
/// download's progress box are the updater's own.
class UpdatePrompts : public update::DialogPrompts {
public:
    using DialogPrompts::DialogPrompts;
    void message(const QString& text) override;
    bool ask(const QString& text, const QString& yes, const QString& no) override;
};

} // namespace velmora::shell
