// Datasets of the clients, their purchases and their debts.

#include "data/TSQL.h"

#include "data/ClientSearch.h"
#include "data/DatasetsCommon.h"
#include "data/Enums.h"
#include "data/MaterialSearch.h"
#include "data/Payments.h"

void TSQL::buildClientDatasets() {
    // --- clients and debts ---
    // The clients window and the checkout each search the clients with a text of their own, so
    // each has its own list: one window's search never narrows what the other shows, nor moves
    // the client the other acts on.
    const QString clientsByName =
        "SELECT * FROM _CLIENTS WHERE " +
        MaterialSearch::containsCondition(QStringLiteral("_USER"), QStringLiteral(":_name")) +
        " ORDER BY _ID";
    for (Dataset* list : {Q_Clients, Q_CheckoutClients}) {
        registerDataset(list, clientsByName, true);
        // A name search walks the clients' n-gram index instead of folding every name.
        list->setSqlBuilder(
            [search = clientSearch()](const Dataset& ds) { return search->listSql(ds); });
        list->declareParam(QStringLiteral("_name"), QString());
        list->setUpdateTable(QStringLiteral("_CLIENTS"));
    }

    registerDataset(
        Q_Client_Sales,
        "SELECT s._ID, s._ID_USER, s._DATE_TIME, s._ID_SKLAD, s._TYPE_PAY, s._ADDRESS, s._LIFT,"
        " s._FLOOR, s._PARKING, s._PORCH, s._ostatok, s._date_close, " +
            datasets::SaleCaption +
            " AS _NUM,"
            " ss._SUMMA AS _summa, c._USER, t._TYPE, k._SKLAD FROM _sales s"
            " LEFT JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
            " LEFT JOIN _CLIENTS c ON c._ID = s._ID_USER"
            " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
            " LEFT JOIN _SKLADS k ON k._id = s._ID_SKLAD"
            " WHERE 1 = 1 /*MASTER*/ ORDER BY s._ID",
        true);
    Q_Client_Sales->setUpdateTable(QStringLiteral("_sales"));
    Q_Client_Sales->setReadOnlyFields({QStringLiteral("_NUM"), QStringLiteral("_summa"),
                                       QStringLiteral("_USER"), QStringLiteral("_TYPE"),
                                       QStringLiteral("_SKLAD")});
    Q_Client_Sales->setMasterLink(Q_Clients, QStringLiteral("_ID"), QStringLiteral("s._ID_USER"));
    Q_Client_Sales->setMasterSource(Q_Clients);
    Q_Sale->setMasterLink(Q_Client_Sales, QStringLiteral("_ID"), QStringLiteral("o._ID_SALE"));
    Q_Sale->setMasterSource(Q_Client_Sales);

    registerDataset(
        Q_Debtors,
        QStringLiteral("SELECT * FROM _CLIENTS WHERE _BALANCE < 0 ORDER BY _BALANCE, _ID"), true);
    Q_Debtors->setUpdateTable(QStringLiteral("_CLIENTS"));

    registerDataset(
        Q_Debtors_2,
        "SELECT s._ID, s._ostatok, s._date_close, s._TYPE_PAY, s._ID_USER, s._DATE_TIME, " +
            datasets::SaleCaption +
            " AS _NUM, ss._SUMMA AS _summa, t._TYPE FROM _sales s"
            " LEFT JOIN _SALE_SUMS ss ON ss._ID_SALE = s._ID"
            " LEFT JOIN _TYPE_PAY t ON t._ID = s._TYPE_PAY"
            " WHERE s._TYPE_PAY IN (" +
            QString::number(toInt(PayType::Debt)) + ", " +
            QString::number(toInt(PayType::Installment)) +
            ") /*MASTER*/ ORDER BY s._ID_USER, s._ID",
        true);
    Q_Debtors_2->setUpdateTable(QStringLiteral("_sales"));
    Q_Debtors_2->setReadOnlyFields(
        {QStringLiteral("_NUM"), QStringLiteral("_summa"), QStringLiteral("_TYPE")});
    Q_Debtors_2->setMasterLink(Q_Debtors, QStringLiteral("_ID"), QStringLiteral("s._ID_USER"));
    Q_Debtors_2->setMasterSource(Q_Debtors);

    // The payment history: of the debt current in the debts window, of the client current in the
    // clients window (his purchases window shows it), the latest first.
    const QString payments = "SELECT p._ID, p._DATE_TIME, p._ID_USER, p._ID_SALE, p._SUMMA,"
                             " p._KIND, " +
                             Payments::kindCaptionSql(QStringLiteral("p._KIND")) +
                             " AS _KIND_TEXT, 'Накладная № ' || ' ' || p._ID_SALE AS _NUM"
                             " FROM _PAYMENTS p WHERE 1 = 1 /*MASTER*/ ORDER BY p._ID DESC";
    registerDataset(Q_Sale_Payments, payments, false);
    Q_Sale_Payments->setMasterLink(Q_Debtors_2, QStringLiteral("_ID"),
                                   QStringLiteral("p._ID_SALE"));
    Q_Sale_Payments->setMasterSource(Q_Debtors_2);
    registerDataset(Q_Client_Payments, payments, false);
    Q_Client_Payments->setMasterLink(Q_Clients, QStringLiteral("_ID"),
                                     QStringLiteral("p._ID_USER"));
    Q_Client_Payments->setMasterSource(Q_Clients);

    // These lists are re-run at every keystroke of a client search and after every payment;
    // a screenful and a little more is read each time, the rest as the grid scrolls.
    for (Dataset* ds : {Q_Clients, Q_CheckoutClients, Q_Client_Sales, Q_Debtors, Q_Debtors_2})
        ds->setFetchChunk(64);
}
