#pragma once

#include "data/Enums.h"

#include <QString>

// The payment history (_PAYMENTS) as the windows show it.
namespace Payments {

// The caption of a kind of payment ("Оплата долга", ...).
QString kindText(PaymentKind kind);
// An SQL expression giving the caption of the kind held in `column`.
QString kindCaptionSql(const QString& column);

} // namespace Payments
