#pragma once

#include <QString>

class QWidget;

namespace velmora::update {

/// Asks for a user name and password for a protected update server; false when
/// the user cancels. user and password hold the last ones tried, or are empty; the
/// realm is the server's and is shown as plain text.
bool AskCredentials(QWidget* parent, const QString& realm, QString* user, QString* password);

} // namespace velmora::update
