#pragma once

#include <QString>

namespace velmora::sources {
class RuleEditor;
}

namespace velmora::shell {

/// Opens a listing page in the article module's picking window, whose picks fill
/// the rule editor's fields. Says in the editor when the module cannot be loaded.
void PickIntoRuleEditor(sources::RuleEditor* editor, const QString& address);

} // namespace velmora::shell
