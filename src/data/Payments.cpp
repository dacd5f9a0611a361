/*
 * Supplies the Russian captions of payment kinds, both directly and as an SQL CASE built from the
 * same texts.
 */
#include "data/Payments.h"

#include <QStringList>

namespace Payments {

namespace {
// The kinds kindCaptionSql covers. A new kind needs an entry here as well as in kindText.
constexpr PaymentKind kKinds[] = {PaymentKind::DebtPayment, PaymentKind::ReturnPayout,
                                  PaymentKind::ReturnDebt, PaymentKind::DeletePayout,
                                  PaymentKind::DeleteDebt};
} // namespace

QString kindText(PaymentKind kind) {
    switch (kind) {
    case PaymentKind::DebtPayment:
        return QStringLiteral("Оплата долга");
    case PaymentKind::ReturnPayout:
        return QStringLiteral("Выплата по возврату");
    case PaymentKind::ReturnDebt:
        return QStringLiteral("Возврат в счёт долга");
    case PaymentKind::DeletePayout:
        return QStringLiteral("Выплата за удалённую позицию");
    case PaymentKind::DeleteDebt:
        return QStringLiteral("Удаление позиции в счёт долга");
    }
    return QString();
}

// column is inserted verbatim, so it must be a valid SQL expression. There is no ELSE, so a value
// not listed yields NULL, whereas kindText returns an empty string.
QString kindCaptionSql(const QString& column) {
    // The captions are this program's own constants, never input: they are written into the
    // statement as literals.
    QString sql = QStringLiteral("CASE ") + column;
    for (PaymentKind k : kKinds)
        sql += QStringLiteral(" WHEN %1 THEN '%2'").arg(toInt(k)).arg(kindText(k));
    return sql + QStringLiteral(" END");
}

} // namespace Payments
