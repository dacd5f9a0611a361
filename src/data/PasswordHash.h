#pragma once

#include <QByteArray>
#include <QString>

// The settings password is never kept in the clear: the settings row holds a salted SHA-256
// digest "sha256$<salt>$<digest>" (both Base64) of the password (its first MaxLength characters).
// An empty stored value means the shop has no password.
class PasswordHash {
public:
    // Characters of a typed password that count when it is set.
    static constexpr int MaxLength = 8;

    // The value to store for a newly typed password: empty for an empty answer, otherwise the
    // digest of its first MaxLength characters with a fresh random 16-byte salt.
    static QString forStorage(const QString& typed);
    // The same with a given salt (tests, re-hashing).
    static QString hash(const QString& password, const QByteArray& salt);

    // Whether an answer opens what the stored value protects. The answer is compared exactly
    // with the stored (at most MaxLength characters) password, so a longer answer never
    // matches. An empty stored value accepts only the empty answer. A value written before
    // passwords were hashed (no "sha256$" prefix) is compared as clear text.
    static bool matches(const QString& stored, const QString& answer);

    // True for a value in the digest format.
    static bool isHashed(const QString& stored);
};
