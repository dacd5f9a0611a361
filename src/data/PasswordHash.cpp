/*
 * Turns a typed password into a salted digest string and checks later answers against it.
 * forStorage draws the salt and hash builds the string; matches takes the salt back out,
 * recomputes the digest and compares. Both directions share digest and B64, so changing either
 * stops stored values from matching.
 */
#include "data/PasswordHash.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString Prefix = QStringLiteral("sha256");
// Base64 keeps the stored value (73 characters) within the column's 100.
constexpr auto B64 = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

QByteArray digest(const QString& password, const QByteArray& salt) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(password.toUtf8());
    return h.result();
}

// Equal-length comparison that does not stop at the first differing byte.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Does not shorten the password; forStorage does that. A 16-byte salt gives 22 characters and the
// digest 43, so 6 + 1 + 22 + 1 + 43 = 73.
QString PasswordHash::hash(const QString& password, const QByteArray& salt) {
    return Prefix + QLatin1Char('$') + QString::fromLatin1(salt.toBase64(B64)) + QLatin1Char('$') +
           QString::fromLatin1(digest(password, salt).toBase64(B64));
}

QString PasswordHash::forStorage(const QString& typed) {
    const QString password = typed.left(MaxLength);
    if (password.isEmpty())
        return QString();
    QByteArray salt(16, Qt::Uninitialized);
    // fillRange counts 32-bit values, not bytes: 16 / 4 = 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          salt.size() / int(sizeof(quint32)));
    return hash(password, salt);
}

bool PasswordHash::isHashed(const QString& stored) {
    return stored.startsWith(Prefix + QLatin1Char('$')) && stored.count(QLatin1Char('$')) == 2;
}

bool PasswordHash::matches(const QString& stored, const QString& answer) {
    if (stored.isEmpty())
        return answer.isEmpty();
    if (!isHashed(stored))
        return stored == answer;
    // A stored password has at most MaxLength characters, so a longer answer cannot equal it.
    if (answer.isEmpty() || answer.size() > MaxLength)
        return false;
    // isHashed has found exactly two "$", so there are three parts and both indexes exist.
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromBase64(parts.at(1).toLatin1(), B64);
    const QByteArray expected = QByteArray::fromBase64(parts.at(2).toLatin1(), B64);
    // A damaged value matches no answer at all.
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    return sameBytes(digest(answer, salt), expected);
}
