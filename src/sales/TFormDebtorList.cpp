/*
 * Shows the debts of one client over the payments of the focused debt, and takes payments against
 * a debt. The data runs in a chain: the current row of Q_Debtors gives the client, Q_Debtors_2 the
 * debts and Q_Sale_Payments the payments, so they are re-read in that order. After a payment or a
 * visit to a sale's document, the handlers return to the same sale by its id before they read its
 * payments. On closing, the debtor's own row is read again for the list behind this window.
 */
#include "sales/TFormDebtorList.h"

#include "base/Numbers.h"
#include "data/Clients.h"
#include "data/TSQL.h"
#include "sales/ClientGrids.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const GridColumns kDebtColumns = {
    col("_NUM").caption("Накладная").width(140),
    dateTime("_DATE_TIME").caption("Дата").width(130),
    money("_summa").caption("Сумма").width(110),
    col("_TYPE").caption("Тип").width(70).minWidth(50),
    money("_ostatok").caption("Остаток").width(110),
    dateTime("_date_close").caption("Погашен").width(130),
};

// The payments of the focused debt, the latest first.
const GridColumns kSalePaymentColumns = {
    dateTime("_DATE_TIME").caption("Дата оплаты").width(130),
    col("_KIND_TEXT").caption("Вид").width(240),
    money("_SUMMA").caption("Сумма оплаты").width(110),
};

} // namespace

TFormDebtorList::TFormDebtorList(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormDebtorList"));
    setWindowTitle(QStringLiteral("Долги клиента - "));
    setAccessibleName(QStringLiteral("Долги клиента"));
    setModal(true);
    resize(800, 480);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    m_grid =
        client_grids::listGrid(this, QStringLiteral("cxGrid1"), QStringLiteral("Долги клиента"),
                               QStringLiteral("Долги отсуствуют..."));
    m_grid->setColumns(kDebtColumns);
    m_grid->setDataset(sql.Q_Debtors_2);
    lay->addWidget(m_grid, 2);

    m_payments = client_grids::listGrid(this, QStringLiteral("cxGrid2"),
                                        QStringLiteral("Оплаты по накладной"),
                                        QStringLiteral("Оплат по накладной нет..."));
    // No action here works on a payment row, so one selected row is enough.
    m_payments->setMultiSelect(false);
    m_payments->setColumns(kSalePaymentColumns);
    m_payments->setDataset(sql.Q_Sale_Payments);
    lay->addWidget(m_payments, 1);

    auto* bar = new QHBoxLayout;
    m_pay =
        client_grids::button(this, QStringLiteral("cxButton1"), QStringLiteral("Погасить долг"));
    bar->addStretch(1);
    bar->addWidget(m_pay);
    lay->addLayout(bar);

    connectGuarded(m_pay, &QPushButton::clicked, this, &TFormDebtorList::cxButton1Click);
    connectGuarded(m_grid, &BoundGrid::rowActivated, this, &TFormDebtorList::cxGrid1DblClick);
}

TFormDebtorList::~TFormDebtorList() = default;

void TFormDebtorList::showForCurrentDebtor() {
    Dataset* debtors = m_sql.Q_Debtors;
    // The caption is built whole each time, so a second debtor's name replaces the first instead
    // of being added to it.
    setWindowTitle(QStringLiteral("Долги клиента - ") +
                   debtors->fieldValue(QStringLiteral("_USER")).toString());
    // The debts come first: the payments belong to the focused debt, which is known only after
    // this read.
    client_grids::reread(m_sql.Q_Debtors_2);
    client_grids::reread(m_sql.Q_Sale_Payments);
    Dialogs::instance().execWindow(this);
}

void TFormDebtorList::refreshDebtor() {
    Dataset* debtors = m_sql.Q_Debtors;
    // There may be no row to re-read, when the list is closed or empty.
    if (debtors->isActive() && debtors->currentRow() >= 0)
        debtors->refreshRecord();
}

void TFormDebtorList::done(int result) {
    // QDialog brings accept, reject and the close button through done, so this one override covers
    // them. The row is read before the dialog ends and is therefore up to date when execWindow
    // returns.
    guard(this, [this] { refreshDebtor(); });
    QDialog::done(result);
}

void TFormDebtorList::cxButton1Click() {
    Dataset* debts = m_sql.Q_Debtors_2;
    if (debts->currentRow() < 0)
        return;
    // Both ids are copied before the prompt, so the payment goes to the debt that was focused at
    // the click and the same sale can be found again afterwards.
    const int client = debts->fieldValue(QStringLiteral("_ID_USER")).toInt();
    const int sale = debts->fieldValue(QStringLiteral("_ID")).toInt();
    bool ok = false;
    const QString answer = Dialogs::instance().inputText(
        this, m_sql.Q_Debtors->fieldValue(QStringLiteral("_USER")).toString(),
        QStringLiteral("Сумма погашения"), QStringLiteral("0"), &ok);
    // Cancel, or anything that is not a number (nan and inf included): nothing is paid.
    double sum = 0;
    // `ok` is tested first, so the text of a cancelled prompt is not parsed.
    if (!ok || !Numbers::read(answer, &sum))
        return;
    Clients::payDebt(m_sql, client, sale, sum);
    // The focus must be back on the paid debt before the next line, or the lower grid would show
    // the payments of another sale.
    debts->locate(QStringLiteral("_ID"), sale);
    client_grids::reread(m_sql.Q_Sale_Payments);
}

void TFormDebtorList::cxGrid1DblClick() {
    Dataset* debts = m_sql.Q_Debtors_2;
    if (debts->currentRow() < 0 || !m_openSale)
        return;
    // The id is kept because the document may change the list and the refresh below may leave
    // another row current.
    const int sale = debts->fieldValue(QStringLiteral("_ID")).toInt();
    m_openSale(sale);
    // A return in the document lowers the debt listed here and the debtor's balance.
    refreshDebtor();
    debts->refresh();
    // Finds the sale by id, not by row number, as rows can shift. If the sale has left the list,
    // the payments are read for whichever row is current.
    debts->locate(QStringLiteral("_ID"), sale);
    client_grids::reread(m_sql.Q_Sale_Payments);
}
