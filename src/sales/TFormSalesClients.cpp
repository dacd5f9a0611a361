/*
 * Shows two lists for the client current in Q_Clients, purchases above and payments below, and
 * opens a purchase through a callback. showForCurrentClient() sets the caption and starts the
 * modal window; showing it triggers showEvent(), which re-reads both datasets. After a document
 * has been opened from the upper grid, both lists are read again, because the document can change
 * them.
 */
#include "sales/TFormSalesClients.h"

#include "data/TSQL.h"
#include "sales/ClientGrids.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QVBoxLayout>

namespace {

// No column is marked editable, so delivery details are only displayed in this window. The
// warehouse column stays hidden until setWarehouseColumnVisible() turns it on.
const GridColumns kPurchaseColumns = {
    col("_NUM").caption("Накладная").width(140),
    dateTime("_DATE_TIME").caption("Дата").width(130),
    money("_summa").caption("Сумма").width(110),
    col("_TYPE").caption("Оплата").width(80),
    money("_ostatok").caption("Остаток").width(110),
    dateTime("_date_close").caption("Погашен").width(130),
    col("_ADDRESS").caption("Адрес заказа").width(220),
    check("_LIFT").caption("Лифт").width(50),
    number("_FLOOR").caption("Этаж").width(50),
    check("_PARKING").caption("Паркинг").width(60),
    number("_PORCH").caption("Подъезд").width(60),
    col("_SKLAD").caption("Cклад").width(100).hidden(),
};

// The client's payments, the latest first.
const GridColumns kClientPaymentColumns = {
    dateTime("_DATE_TIME").caption("Дата оплаты").width(130),
    col("_NUM").caption("Накладная").width(140),
    col("_KIND_TEXT").caption("Вид").width(240),
    money("_SUMMA").caption("Сумма оплаты").width(110),
};

} // namespace

TFormSalesClients::TFormSalesClients(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormSalesClients"));
    setWindowTitle(QStringLiteral("Покупки клиента "));
    setAccessibleName(QStringLiteral("Покупки клиента"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    resize(1000, 600);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    m_grid =
        client_grids::listGrid(this, QStringLiteral("cxGrid1"), QStringLiteral("Покупки клиента"),
                               QStringLiteral("Покупки отсутвуют..."));
    m_grid->setColumns(kPurchaseColumns);
    m_grid->setDataset(sql.Q_Client_Sales);
    lay->addWidget(m_grid, 2);

    m_payments =
        client_grids::listGrid(this, QStringLiteral("cxGrid2"), QStringLiteral("Оплаты клиента"),
                               QStringLiteral("Оплат нет..."));
    // The payments differ from the purchases grid here: one row at a time can be selected.
    m_payments->setMultiSelect(false);
    m_payments->setColumns(kClientPaymentColumns);
    m_payments->setDataset(sql.Q_Client_Payments);
    lay->addWidget(m_payments, 1);

    connectGuarded(m_grid, &BoundGrid::rowActivated, this, &TFormSalesClients::cxGrid1DblClick);
}

TFormSalesClients::~TFormSalesClients() = default;

void TFormSalesClients::showForCurrentClient() {
    // The name comes from the current row of Q_Clients, so the caller must have placed that row on
    // the wanted client before the call.
    setWindowTitle(QStringLiteral("Покупки клиента - ") +
                   m_sql.Q_Clients->fieldValue(QStringLiteral("_USER")).toString());
    setWindowState(windowState() | Qt::WindowMaximized);
    Dialogs::instance().execWindow(this);
}

void TFormSalesClients::setWarehouseColumnVisible(bool visible) {
    m_grid->setColumnVisible(QStringLiteral("_SKLAD"), visible);
}

void TFormSalesClients::showEvent(QShowEvent* event) {
    // The base class handles the event before the queries run. They are guarded because this is
    // called from Qt's event delivery, through which an exception must not pass.
    QDialog::showEvent(event);
    guard(this, [this] {
        client_grids::reread(m_sql.Q_Client_Sales);
        client_grids::reread(m_sql.Q_Client_Payments);
    });
}

void TFormSalesClients::cxGrid1DblClick() {
    Dataset* sales = m_sql.Q_Client_Sales;
    // With no current row, as in an empty list, there is no _ID to pass on.
    if (sales->currentRow() < 0 || !m_openSale)
        return;
    // The callback has to return only after the document is closed, because the lists are read
    // again straight after it. The _ID is taken before the call, while the row is still the one
    // chosen.
    m_openSale(sales->fieldValue(QStringLiteral("_ID")).toInt());
    // A return or an edit in the document changes the sums and remainders listed here, and a
    // return adds to the payments.
    sales->refresh();
    client_grids::reread(m_sql.Q_Client_Payments);
}
