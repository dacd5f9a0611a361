#include "data/Clients.h"

#include "data/Dataset.h"
#include "data/TSQL.h"

namespace {

// _USER is NOT NULL: an empty box still gives a (blank) name.
QString notNull(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

namespace Clients {

QString walkInName() {
    return QStringLiteral("Физическое лицо");
}

int append(TSQL& sql, const Fields& f) {
    Dataset* clients = sql.Q_Clients;
    clients->append();
    try {
        clients->setFieldValue(QStringLiteral("_USER"), notNull(f.user));
        clients->setFieldValue(QStringLiteral("_PHONE"), f.phone);
        clients->setFieldValue(QStringLiteral("_ADDRESS"), f.address);
        clients->setFieldValue(QStringLiteral("_EMAIL"), f.email);
        clients->setFieldValue(QStringLiteral("_BALANCE"), 0.0);
        clients->post();
    } catch (...) {
        clients->cancel();
        throw;
    }
    return clients->fieldValue(QStringLiteral("_ID")).toInt();
}

} // namespace Clients
