#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace velmora::update {

/// An Ed25519 public key in the minisign format: its 8-byte id and the key.
struct PublicKey {
    QByteArray keyId; ///< 8 bytes
    QByteArray key;   ///< 32 bytes
};

/// Reads a public key: the base64 line of a minisign.pub file, or the whole file
/// (its comment line is skipped). nullopt for anything else.
std::optional<PublicKey> ReadPublicKey(const QString& text);

enum class SignatureCheck {
    Valid,
    Malformed,        ///< not a minisign signature file
    OtherKey,         ///< made with a key other than the trusted one
    Mismatch,         ///< the signature does not fit the file's contents
    BadTrustedComment ///< the trusted comment was altered or its signature is wrong
};

/// Checks a minisign signature file (the text of a .minisig) against the contents
/// of data, read from its current position to the end (a file is mapped, not read
/// into memory). Both the pre-hashed form
/// ("ED", BLAKE2b-512 of the contents, minisign's default) and the legacy one ("Ed",
/// the contents themselves) are accepted. When the signature is valid and
/// trustedComment is given, it receives the trusted comment (without its
/// "trusted comment: " label), which the maker vouches for as much as for the data;
/// otherwise it is cleared.
SignatureCheck VerifySignature(const PublicKey& key, const QByteArray& signatureFile, QIODevice& data,
                               QByteArray* trustedComment = nullptr);

/// A short description for the user, in Chinese.
QString Describe(SignatureCheck check);

/// The version a package was signed for: the trusted comment must be exactly
/// "velmora <version>", the version dotted numbers as in update.inf. nullopt for
/// any other comment (minisign's default one included), so a package is only ever
/// installed as the version its maker signed it as.
std::optional<QString> SignedVersion(const QByteArray& trustedComment);

} // namespace velmora::update
