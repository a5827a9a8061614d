#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace velmora::update {

/// What the information file on the maker's site announces (format in FORMAT.md).
struct UpdateInfo {
    QString version;
    QUrl package;
    qint64 size = 0;
    QByteArray sha256; ///< 32 raw bytes
    QUrl signature;
    QUrl page; ///< where a person can download the version by hand
};

/// The outcome of reading an information file: the version alone when only that
/// could be read (an older program must not complain about fields it never needs),
/// all of it when the file is complete.
struct InfoRead {
    QString version;                ///< "" when missing or not dotted numbers
    std::optional<UpdateInfo> info; ///< set when every required field is valid
    QString problem;                ///< why info is unset, for the log
};

/// Reads an information file fetched from infoUrl; relative addresses resolve
/// against it. Unknown keys are ignored.
InfoRead ReadInfoFile(const QByteArray& text, const QUrl& infoUrl);

/// True when version a is higher than b, compared number by number ("1.10" > "1.9").
bool IsNewer(const QString& a, const QString& b);

} // namespace velmora::update
