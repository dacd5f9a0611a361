/*
 * Turns the chosen order into a sale in one transaction and returns the sale's id. saveOrder()
 * hands the work to ConflictRetry, which calls saveOnce(); that appends a walk-in client when no
 * client id is given and passes the client on to the SaveOrder procedure. The client list lives
 * outside the transaction, so it has to be re-read after a failed append or sale.
 */
#include "data/Checkout.h"

#include "data/Clients.h"
#include "data/TSQL.h"
#include "db/ConflictRetry.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"

namespace Checkout {

namespace {

int saveOnce(TSQL& sql, const Order& order) {
    Dataset* clients = sql.Q_CheckoutClients;
    bool appended = false;
    try {
        DbConnection::Transaction t(*sql.SQL_Connection);
        int client = order.clientId;
        if (client == 0) {
            // Set before the append, so that a failure inside it also has the list re-read.
            appended = true;
            client = Clients::append(clients, {Clients::walkInName(), {}, {}, {}});
        }
        QVariantMap args{
            {QStringLiteral("id_user"), client},
            {QStringLiteral("type_pay"), toInt(order.payType)},
            {QStringLiteral("adr"), order.address},
            {QStringLiteral("lift"), order.lift},
            {QStringLiteral("parking"), order.parking},
            {QStringLiteral("id_temp"), order.tempId},
        };
        if (order.porch)
            args.insert(QStringLiteral("porch"), *order.porch);
        if (order.floor)
            args.insert(QStringLiteral("floor"), *order.floor);
        const ProcResultSet result = sql.call(QStringLiteral("SaveOrder"), args);
        const QVariant id = result.value(0, QStringLiteral("_SALE_ID"));
        if (!id.isValid() || id.isNull())
            throw DbError(QStringLiteral("Процедура SaveOrder не вернула номер накладной."));
        t.commit();
        return id.toInt();
    } catch (...) {
        // Leaving the try block has already destroyed the transaction, so this reads the list
        // after its end.
        if (appended)
            clients->refresh();
        throw;
    }
}

} // namespace

int saveOrder(TSQL& sql, const Order& order) {
    return ConflictRetry::run(*sql.SQL_Connection, [&] { return saveOnce(sql, order); });
}

} // namespace Checkout
