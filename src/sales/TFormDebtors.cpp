/*
 * Lists the debtors in a grid and keeps their total debt under it in step. Both depend on
 * Q_Debtors: its signals for a new list and for a changed, inserted or removed row lead to
 * updateTotal, so code elsewhere that alters the dataset need not know this window. A double click
 * goes to a callback that takes no argument and finds the debtor by the dataset's current row.
 */
#include "sales/TFormDebtors.h"

#include "data/Clients.h"
#include "data/TSQL.h"
#include "sales/ClientGrids.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const GridColumns kDebtorColumns = {
    col("_USER").caption("Клиент").width(220),     money("_BALANCE").caption("Баланс").width(110),
    phone("_PHONE").caption("Телефон").width(140), col("_ADDRESS").caption("Адрес").width(260),
    col("_EMAIL").caption("Почта").width(160),
};

} // namespace

TFormDebtors::TFormDebtors(TSQL& sql, QWidget* parent) : QWidget(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormDebtors"));
    setWindowTitle(QStringLiteral("Задолженности клиентов"));
    setAccessibleName(windowTitle());
    setWindowFlag(Qt::Window);
    resize(900, 560);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    // The text for an empty list is a single space, so no message appears when nobody owes
    // anything.
    m_grid = client_grids::listGrid(this, QStringLiteral("cxGrid1"), QStringLiteral("Должники"),
                                    QStringLiteral(" "));
    m_grid->setColumns(kDebtorColumns);
    m_grid->setDataset(sql.Q_Debtors);
    lay->addWidget(m_grid, 1);

    m_total = new QLabel(QStringLiteral("Общая задолженность:  "), this);
    m_total->setObjectName(QStringLiteral("cxLabel1"));
    m_total->setAccessibleName(QStringLiteral("Общая задолженность"));
    m_total->setFont(client_grids::boldFont(15));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(m_total);

    Dataset* debtors = sql.Q_Debtors;
    // A full re-read is not the only thing that moves the total: the debts window re-reads a
    // single row when it closes, hence the row signals as well.
    connectGuarded(debtors, &Dataset::reset, this, &TFormDebtors::updateTotal);
    connectGuarded(debtors, &Dataset::rowChanged, this, &TFormDebtors::updateTotal);
    connectGuarded(debtors, &Dataset::rowInserted, this, &TFormDebtors::updateTotal);
    connectGuarded(debtors, &Dataset::rowRemoved, this, &TFormDebtors::updateTotal);
    connectGuarded(m_grid, &BoundGrid::rowActivated, this, &TFormDebtors::cxGrid1DblClick);
    // The dataset may have been open before these connections were made, and its earlier signals
    // are not repeated, so the total is set once by hand.
    guard(this, [this] { updateTotal(); });
}

TFormDebtors::~TFormDebtors() = default;

void TFormDebtors::updateTotal() {
    // The whole text is made anew rather than adjusted by a difference, so repeated signals cannot
    // build up an error.
    m_total->setText(Clients::totalDebtText(m_sql));
}

void TFormDebtors::showList() {
    client_grids::showList(this, m_sql.Q_Debtors);
    // The list runs from the largest debt down: it opens on that debt, whatever row a
    // previous visit or another window left current.
    client_grids::firstRowInView(m_sql.Q_Debtors, m_grid);
}

void TFormDebtors::cxGrid1DblClick() {
    if (m_sql.Q_Debtors->currentRow() < 0 || !m_showDebts)
        return;
    m_showDebts();
}
