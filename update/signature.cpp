/*
 * Verifies minisign signatures with libsodium's Ed25519, reads the maker's public key, and
 * extracts the signed version. VerifySignature parses the four-line signature file and checks the
 * key id. It then verifies either the BLAKE2b-512 digest of the data ("ED") or the data itself
 * ("Ed"), and last the global signature over the signature bytes followed by the trusted comment.
 * SignedVersion then turns that comment into a version, and Describe turns each verdict into text
 * for the user.
 */
#include "update/signature.h"

#include <QFileDevice>
#include <QIODevice>
#include <QList>

#include <sodium.h>

namespace velmora::update {
namespace {

// In minisign's layout, the 8-byte key id follows a 2-byte algorithm tag in both the key and the
// signature.
constexpr qsizetype kKeyIdBytes = 8;
constexpr qsizetype kReadChunk = 1 << 16;
// "1.2.10" passes, while a part of ten digits is refused.
constexpr qsizetype kMaxVersionPartDigits = 9;

std::optional<QByteArray> strictBase64(const QByteArray& text) {
    // trimmed removes surrounding spaces and a stray '\r'. The abort option makes any character
    // outside base64 a failure instead of skipping it.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// sodium_init returns 0 on its first call, 1 when libsodium is already initialised, and -1 on
// failure, so calling it on every check is fine.
bool ensureSodium() { return sodium_init() >= 0; }

const unsigned char* bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

bool verifyDetached(const QByteArray& signature, const unsigned char* message, qint64 size, const QByteArray& key) {
    return crypto_sign_verify_detached(bytes(signature), message, static_cast<unsigned long long>(size), bytes(key)) ==
           0;
}

bool verifyDetached(const QByteArray& signature, const QByteArray& message, const QByteArray& key) {
    return verifyDetached(signature, bytes(message), message.size(), key);
}

// A legacy signature covers the contents themselves. A file is mapped rather than
// read: a package of any size is checked without a copy of it in memory.
std::optional<bool> verifyLegacy(const QByteArray& signature, QIODevice& data, const QByteArray& key) {
    // Mapping needs at least one byte. An empty file, or any device that is not a file, falls
    // through to readAll.
    if (auto* file = qobject_cast<QFileDevice*>(&data)) {
        const qint64 start = file->pos(), size = file->size() - start;
        if (size > 0) {
            if (uchar* mapped = file->map(start, size)) {
                const bool ok = verifyDetached(signature, mapped, size, key);
                file->unmap(mapped);
                return ok;
            }
        }
    }
    const QByteArray all = data.readAll();
    // An empty read while bytes are still reported available is a read error, so the result is
    // nullopt, not a verdict on an empty message.
    if (all.isEmpty() && data.bytesAvailable() > 0)
        return std::nullopt;
    return verifyDetached(signature, all, key);
}

// Streams the data in 64 KiB chunks into a BLAKE2b hash of crypto_generichash_BYTES_MAX (64)
// bytes. A read error gives nullopt.
std::optional<QByteArray> blake2b512(QIODevice& data) {
    crypto_generichash_state state;
    if (crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX) != 0)
        return std::nullopt;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = data.read(chunk.data(), chunk.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_generichash_update(&state, bytes(chunk), static_cast<unsigned long long>(n));
    }
    QByteArray digest(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()),
                             static_cast<size_t>(digest.size()));
    return digest;
}

} // namespace

std::optional<PublicKey> ReadPublicKey(const QString& text) {
    // The key is the last line that is not a comment, so both the bare line and
    // the whole minisign.pub file are accepted.
    QByteArray line;
    // Each line is trimmed. Blank lines and comment lines are skipped, and the last remaining line
    // wins.
    for (const QByteArray& l : text.toLatin1().split('\n'))
        if (!l.trimmed().isEmpty() && !l.trimmed().startsWith("untrusted comment:"))
            line = l.trimmed();
    const auto raw = strictBase64(line);
    // The decoded key must be exactly 2 + 8 + 32 = 42 bytes and start with "Ed". The key carries
    // this tag even when its signatures are prehashed.
    if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || !raw->startsWith("Ed"))
        return std::nullopt;
    return PublicKey{raw->mid(2, kKeyIdBytes), raw->mid(2 + kKeyIdBytes)};
}

SignatureCheck VerifySignature(const PublicKey& key, const QByteArray& signatureFile, QIODevice& data,
                               QByteArray* trustedComment) {
    // The comment is cleared first, so every failing return leaves it empty.
    if (trustedComment)
        trustedComment->clear();
    // The lengths are checked again because a PublicKey can also be built without ReadPublicKey.
    if (!ensureSodium() || key.keyId.size() != kKeyIdBytes || key.key.size() != crypto_sign_PUBLICKEYBYTES)
        return SignatureCheck::Malformed;
    QList<QByteArray> lines = signatureFile.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    static const QByteArray kUntrusted = "untrusted comment:";
    static const QByteArray kTrusted = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted))
        return SignatureCheck::Malformed;
    const auto sig = strictBase64(lines[1]);
    const auto global = strictBase64(lines[3]);
    // The signature must decode to 2 + 8 + 64 = 74 bytes, and the global signature to exactly 64.
    if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return SignatureCheck::Malformed;
    const QByteArray algorithm = sig->left(2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed")
        return SignatureCheck::Malformed;
    // The key id is compared before any signature math, so a file signed with another key reports
    // OtherKey, not Mismatch.
    if (sig->mid(2, kKeyIdBytes) != key.keyId)
        return SignatureCheck::OtherKey;
    const QByteArray signature = sig->mid(2 + kKeyIdBytes);

    std::optional<bool> matches;
    if (prehashed) {
        if (const std::optional<QByteArray> digest = blake2b512(data))
            matches = verifyDetached(signature, *digest, key.key);
    } else {
        matches = verifyLegacy(signature, data, key.key);
    }
    // Data that could not be read counts as Malformed, not as Mismatch.
    if (!matches)
        return SignatureCheck::Malformed;
    if (!*matches)
        return SignatureCheck::Mismatch;
    // The trusted comment is signed together with the signature itself, so
    // neither can be swapped for another file's.
    const QByteArray comment = lines[2].mid(kTrusted.size());
    // The global signature covers the 64 raw signature bytes, without tag or key id, followed by
    // the comment text after its label.
    if (!verifyDetached(*global, signature + comment, key.key))
        return SignatureCheck::BadTrustedComment;
    if (trustedComment)
        *trustedComment = comment;
    return SignatureCheck::Valid;
}

QString Describe(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid: return QStringLiteral("签名有效");
    case SignatureCheck::Malformed: return QStringLiteral("签名文件格式有误");
    case SignatureCheck::OtherKey: return QStringLiteral("签名不是用本程序发行者的密钥生成的");
    case SignatureCheck::Mismatch: return QStringLiteral("签名与文件内容不符");
    case SignatureCheck::BadTrustedComment: return QStringLiteral("签名的可信注释无效");
    }
    // Reached only for values outside the enumeration.
    return {};
}

std::optional<QString> SignedVersion(const QByteArray& trustedComment) {
    static const QByteArray kProduct = "velmora ";
    if (!trustedComment.startsWith(kProduct))
        return std::nullopt;
    // Example: a comment of the required prefix followed by "2.10.3" yields "2.10.3". "2.x",
    // "2..3" or a trailing space give nullopt.
    const QByteArray version = trustedComment.mid(kProduct.size());
    // Byte by byte rather than a pattern: only ASCII digits may pass, and the
    // same limits as update.inf's version apply, so both compare as plain text.
    for (const QByteArray& part : version.split('.')) {
        if (part.isEmpty() || part.size() > kMaxVersionPartDigits)
            return std::nullopt;
        for (const char c : part)
            if (c < '0' || c > '9')
                return std::nullopt;
    }
    return QString::fromLatin1(version);
}

} // namespace velmora::update
