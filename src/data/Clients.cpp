/*
 * Adds, edits, deletes and searches clients through the datasets of TSQL and handles their debts.
 * Writes go either through a dataset's edit and post or through a stored procedure, and the lists
 * that show the same data are re-read afterwards. append() is the bare write that add() builds on;
 * it leaves the other list alone because its caller may still be inside a transaction.
 */
#include "data/Clients.h"

#include "base/Money.h"
#include "data/TSQL.h"
#include "db/Dataset.h"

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

// The id is read after post(), when the new row is the current record and holds the key given by
// the database.
int append(Dataset* clients, const Fields& f) {
    clients->append();
    try {
        clients->setFieldValue(QStringLiteral("_USER"), notNull(f.user));
        clients->setFieldValue(QStringLiteral("_PHONE"), f.phone);
        clients->setFieldValue(QStringLiteral("_ADDRESS"), f.address);
        clients->setFieldValue(QStringLiteral("_EMAIL"), f.email);
        clients->setFieldValue(QStringLiteral("_BALANCE"), 0.0);
        clients->post();
    } catch (...) {
        // Without the cancel the dataset would stay in insert state, and its next move or append
        // would try to post the same record again.
        clients->cancel();
        throw;
    }
    return clients->fieldValue(QStringLiteral("_ID")).toInt();
}

int add(TSQL& sql, Dataset* list, const Fields& fields) {
    const int id = append(list, fields);
    // The refresh runs the search again, so the new client may be missing from the list; locate()
    // then finds nothing and its result is not needed.
    list->refresh();
    list->locate(QStringLiteral("_ID"), id);
    rereadOtherLists(sql, list);
    return id;
}

void rereadOtherLists(TSQL& sql, Dataset* except) {
    // A closed list is skipped, since refreshing one would open it.
    for (Dataset* list : {sql.Q_Clients, sql.Q_CheckoutClients})
        if (list != except && list->isActive())
            list->refresh();
}

void search(Dataset* clients, const QString& text) {
    clients->setParam(QStringLiteral("_name"), text);
    // A new search starts on the first client: opening the open list again resets the bound
    // grids once and looks for nothing, where a refresh would read on to the old current record.
    clients->open();
}

QString searchText(Dataset* clients) {
    return clients->param(QStringLiteral("_name")).toString();
}

void search(TSQL& sql, const QString& text) {
    search(sql.Q_Clients, text);
}

QString searchText(TSQL& sql) {
    return searchText(sql.Q_Clients);
}

Fields currentFields(TSQL& sql) {
    Dataset* clients = sql.Q_Clients;
    if (!clients->isActive() || clients->currentRow() < 0)
        return {};
    auto text = [&](const char* f) { return clients->fieldValue(QLatin1String(f)).toString(); };
    // The values follow the order of the members of Fields: user, phone, email, address.
    return {text("_USER"), text("_PHONE"), text("_EMAIL"), text("_ADDRESS")};
}

bool editCurrent(TSQL& sql, const Fields& f) {
    Dataset* clients = sql.Q_Clients;
    // An empty list has no record to edit: editing one would append a new client.
    if (!clients->isActive() || clients->currentRow() < 0)
        return false;
    // Same pattern as append(): a failing write cancels the edit before the error goes on.
    clients->edit();
    try {
        clients->setFieldValue(QStringLiteral("_USER"), notNull(f.user));
        clients->setFieldValue(QStringLiteral("_PHONE"), f.phone);
        clients->setFieldValue(QStringLiteral("_ADDRESS"), f.address);
        clients->setFieldValue(QStringLiteral("_EMAIL"), f.email);
        clients->post();
    } catch (...) {
        clients->cancel();
        throw;
    }
    // The name may have changed, so the list is run again with its search text before the other
    // list follows.
    clients->refresh();
    rereadOtherLists(sql, clients);
    return true;
}

QString deleteQuestion(const QString& user) {
    return QStringLiteral("Подтвердите удаление клиента - ") + user +
           QStringLiteral(". Так же будут удалены все покупки клиента.");
}

void remove(TSQL& sql, int clientId) {
    // A refusal by the procedure throws here, before either list is touched.
    sql.call(QStringLiteral("DeleteClient"), {{QStringLiteral("_id"), clientId}});
    sql.Q_Clients->refresh();
    rereadOtherLists(sql, sql.Q_Clients);
}

double totalDebt(TSQL& sql) {
    Dataset* debtors = sql.Q_Debtors;
    if (!debtors->isActive() || debtors->isEmpty())
        return 0.0;
    const QVariant sum = debtors->aggregate(QStringLiteral("_BALANCE"), Dataset::Aggregate::Sum);
    // Adding 0.0 turns a negative zero into a positive one and changes no other sum.
    return sum.isNull() ? 0.0 : Money::round(sum.toDouble()) + 0.0; // no "-0"
}

QString totalDebtText(TSQL& sql) {
    return QStringLiteral("Общая задолженность:  ") + Money::text(totalDebt(sql));
}

void payDebt(TSQL& sql, int clientId, int saleId, double sum) {
    sql.call(QStringLiteral("PayToDebtOff"), {{QStringLiteral("id_user"), clientId},
                                              {QStringLiteral("id_sale"), saleId},
                                              {QStringLiteral("sum"), sum}});
    Dataset* debtors = sql.Q_Debtors;
    // Just the payer's row has changed, so one record is read again, and this only when it is the
    // current one.
    if (debtors->isActive() && debtors->currentRow() >= 0 &&
        debtors->fieldValue(QStringLiteral("_ID")).toInt() == clientId)
        debtors->refreshRecord();
    Dataset* debts = sql.Q_Debtors_2;
    if (debts->isActive())
        debts->refresh();
    else
        debts->open();
}

} // namespace Clients
