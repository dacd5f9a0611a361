/*
 * Decides whether a text can serve as a barcode. The general rules come first (length, outer
 * spaces, characters), then a code with the length and digits of an EAN or UPC has its last digit
 * compared with the one computed from the others. Nothing is stored or changed.
 */
#include "data/Barcodes.h"

namespace Barcodes {

namespace {
// Compares with ASCII 0 to 9 because checkDigit subtracts '0', which would give wrong values for
// the digits of other scripts. Empty text counts as no digits.
bool allDigits(const QString& s) {
    for (const QChar ch : s)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

QString eanName(qsizetype length) {
    switch (length) {
    case 8:
        return QStringLiteral("EAN-8");
    case 12:
        return QStringLiteral("UPC-A");
    default:
        return QStringLiteral("EAN-13");
    }
}
} // namespace

int checkDigit(const QString& digits) {
    if (!allDigits(digits))
        return -1;
    // Weights 3 and 1 alternate from the digit next to the check digit leftwards, whatever the
    // length: EAN-8, UPC-A and EAN-13 share the rule.
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // For 9638507 the sum from the right is 21+0+15+8+9+6+27 = 86, so the digit is 10 - 6 = 4. The
    // outer remainder turns 10 into 0 when the sum ends in 0.
    return (10 - sum % 10) % 10;
}

bool looksLikeEan(const QString& code) {
    const qsizetype n = code.size();
    return (n == 8 || n == 12 || n == 13) && allDigits(code);
}

QString problem(const QString& code) {
    if (code.isEmpty())
        return QString();
    if (code.size() > MaxLength)
        return QStringLiteral("Штрихкод не может быть длиннее %1 символов (введено %2).")
            .arg(MaxLength)
            .arg(code.size());
    if (code.trimmed() != code)
        return QStringLiteral("Штрихкод не может начинаться или заканчиваться пробелом.");
    // Refusing surrogates rules out every character beyond the 16-bit range.
    for (const QChar ch : code)
        if (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
            ch.isSurrogate() || ch.category() == QChar::Other_NotAssigned)
            return QStringLiteral("Штрихкод содержит недопустимые символы.");
    // An 8-character label holding a letter skips this check and is accepted as the shop's own.
    if (looksLikeEan(code)) {
        const int expected = checkDigit(code.left(code.size() - 1));
        const int given = code.back().unicode() - '0';
        if (expected != given)
            return QStringLiteral("Неверная контрольная цифра штрихкода %1 (%2): последняя "
                                  "цифра должна быть %3.")
                .arg(code, eanName(code.size()))
                .arg(expected);
    }
    return QString();
}

} // namespace Barcodes
