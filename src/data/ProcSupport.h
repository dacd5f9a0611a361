#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "data/InstanceConnection.h"
#include "data/ShopProcedures.h"

class DbConnection;
class QSqlQuery;

// Registration of the procedures, grouped by concern; shopProcedures() calls each.
void registerOrderProcs(ProcRegistry& r);   // temporary orders
void registerSalesProcs(ProcRegistry& r);   // sales, returns, debts, clients
void registerCatalogProcs(ProcRegistry& r); // categories, arrivals, catalog synchronisation
void registerAdminProcs(ProcRegistry& r);   // backup, clearing the catalog

// Helpers the procedure bodies share.
namespace ProcSupport {

// Amounts closer to zero than this are zero (money is kept in floating point).
constexpr double Epsilon = 1e-6;

// Refusal of a procedure's arguments, shown to the user as is.
[[noreturn]] void refuse(const QString& message);

// A quantity that reaches the data layer: NaN and the infinities are refused ("Количество
// должно быть числом."), whoever the caller; SQLite would keep a NaN as NULL.
void requireFiniteCount(double count);

// The current time in the stored timestamp form.
QString nowText();

// All rows of an executed query.
ProcResultSet readAll(QSqlQuery& q);
ProcResultSet singleRow(const QStringList& columns, const QVariantList& values);

// The argument as an integer id, refusing NULL with the given message.
int requireInt(const ProcArgs& a, const QString& name, const QString& missingMessage);

// Keeps at least one temporary order; returns the id of the one it created, or 0.
int ensureTempOrder(DbConnection& c);
// Condition on the temporary order whose id is `tempId` (an expression): it is not another
// counter's (an order of this counter, or lines whose order is gone). Binds :counter.
QString notAnotherCountersOrder(const QString& tempId);
// Creates a temporary order and returns its id.
int newTempOrder(DbConnection& c);

// Whether a payment type carries a debt.
bool isDebtType(int typePay);
// Σ of the line amounts (price × count, each rounded to the kopeck) of a sale's lines.
double saleTotal(DbConnection& c, int saleId);
// Sets a sale's remainder, in whole kopecks and kept within [0, total]; a debt that reaches 0
// gets its closing time, one that opens again loses it.
void setRemainder(DbConnection& c, int saleId, double remainder, double total);
// _BALANCE := −Σ _ostatok of the client's sales of the debt types (in whole kopecks); clientId
// 0 = every client.
void refreshBalance(DbConnection& c, int clientId);
// Locks the rows `select` (a SELECT of the rows to change, without ORDER BY) reads until the
// transaction ends: what is read after it is what another counter committed, and the other
// counter's write of the same rows waits for this one. Nothing to do where the transaction
// holds the whole database already.
void lockRows(DbConnection& c, const QString& select, const QVariantMap& params = {});

// One row of the payment history (_PAYMENTS) at the current time: `amount` rounded to the
// kopeck; nothing is written for an amount that rounds to 0. Runs inside the caller's
// transaction, so the row stands or falls with the change it records.
void recordPayment(DbConnection& c, int clientId, int saleId, double amount, int kind);

} // namespace ProcSupport
