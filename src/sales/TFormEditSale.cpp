/*
 * Runs the modal editing of a recorded sale on top of EditLines: a settings table shapes the
 * common window, and EditSale() takes a sale id through the whole cycle. The sale first becomes
 * the journal's current row, then the stored procedure is called and Q_Edit_Order is re-read, and
 * only then is the window executed. The EditOrder flag spans one such cycle: it is set before the
 * window shows, read in showEvent() and cleared in closeSteps(). Q_Sale_Material is re-read on the
 * way out, so that a sale document lying beneath shows the edited lines.
 */
#include "sales/TFormEditSale.h"

#include "base/Clock.h"
#include "data/ExcelData.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/ExcelInvoice.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

// Static, with sql passed in, because the constructor calls it while the EditLines base is still
// being built and no member of this object may be used yet.
EditLines::Settings TFormEditSale::settings(TSQL& sql) {
    Settings s;
    s.objectName = QStringLiteral("FormEditSale");
    s.caption = QStringLiteral("Редактор накладной");
    s.lineColumns = {
        col("_ID_PRODUCT").caption("Арт").hidden(),
        col("_NAME").caption("Товар").width(260).editable().fits("_order_edit"),
        col("_ID_DIMENSION")
            .caption("Единица")
            .width(80)
            .editable()
            .lookup(sql.Q_Dimensions, "_ID", "_DIMENSION"),
        number("_COUNT_CLIENT").caption("Кол-во (Клиент)").width(90).editable(),
        money("_PRICE_CLIENT").caption("Цена (Клиент)").width(90).editable(),
        money("_SUMMA_CLIENT").caption("Сумма (Клиент)").width(100),
        number("_COUNT").caption("Кол-во").width(70).editable(),
        money("_PRICE").caption("Цена").width(90).editable(),
        money("_SUMMA").caption("Сумма").width(100),
    };
    s.emptyText = QStringLiteral("Данных нет...");
    s.addButtonName = QStringLiteral("cxButton7");
    s.secondButtonName = QStringLiteral("cxButton1");
    s.secondButtonText = QStringLiteral("Каталог");
    s.closeProcedure = QStringLiteral("SaveChangesSale");
    s.catalogPanel = true;
    s.zeroCountDeletes = true;
    s.gridInsert = true;
    s.reportPostErrors = true;
    return s;
}

TFormEditSale::TFormEditSale(TSQL& sql, QWidget* parent) : EditLines(sql, settings(sql), parent) {
    setModal(true);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    connectGuarded(secondButton(), &QPushButton::clicked, this, &TFormEditSale::cxButton1Click);
    // The base creates this button and it is found by its object name; if the name changes there,
    // the lookup gives null and "Excel" stays without a handler here.
    if (auto* excel = findChild<QPushButton*>(QStringLiteral("cxButton3"))) {
        excel->setEnabled(true);
        connectGuarded(excel, &QPushButton::clicked, this, &TFormEditSale::cxButton3Click);
    }
}

TFormEditSale::~TFormEditSale() = default;

void TFormEditSale::cxButton1Click() {
    // Opening the panel also maximizes the window and moves the keyboard to the search; hiding it
    // changes neither the window size nor the focus.
    if (!catalogVisible()) {
        showMaximized();
        setCatalogVisible(true);
        searchBox()->setFocus(Qt::OtherFocusReason);
    } else {
        setCatalogVisible(false);
    }
}

void TFormEditSale::cxButton3Click() {
    // The export reads Q_Edit_Order, so an edit still pending in the grid has to be posted first
    // or the invoice would miss it.
    postPending();
    TExcel e;
    e.ForClient = Dialogs::instance().confirm(this, QStringLiteral("Выгрузка для клиента?"));
    const ExcelData::SaleHeader sale = ExcelData::saleHeader(sql(), saleId());
    e.Address = sale.address;
    e.Buyer = sale.buyer;
    // The title combines the sale's number with the text of nowText(), whereas the window caption
    // uses the sale's own _DATE_TIME.
    e.Title = sale.num + QStringLiteral(" от ") + ExcelInvoice::nowText();
    e.Lift = sale.lift;
    e.Parking = sale.parking;
    e.Floor = sale.floor;
    // One number feeds two fields: porch 3 gives Porch true and PorchNo 3, porch 0 gives Porch
    // false and PorchNo 0.
    e.Porch = sale.porch != 0;
    e.PorchNo = sale.porch;
    e.Lines = sql().Q_Edit_Order;
    e.FromSale = false;
    ExportToExcel(sql(), e, this);
}

void TFormEditSale::EditSale(int saleId, bool fromOrderEditor) {
    // Asked before anything is touched: on false the journal, the buffer and the sale id stay as
    // they were and no window appears.
    if (m_beforeRefill && !m_beforeRefill())
        return;
    // The sale is the journal's current row (the sale document stands on it). From the order
    // editor the journal is re-read so that it lists the new sale; it is not walked to its last
    // row, which would read every sale of the shop.
    Dataset* sales = sql().Q_Sales;
    const QString id = QStringLiteral("_ID");
    // Evaluated at each call, so the same test serves before the journal is re-read and again
    // after it.
    const auto onSale = [&] {
        return sales->isActive() && !sales->isEmpty() && sales->fieldValue(id).toInt() == saleId;
    };
    if (fromOrderEditor) {
        sql().QueryCloseOpen(sales);
    } else if (!onSale()) {
        sql().QueryCloseOpen(sales);
        sales->locate(id, saleId);
    }
    // The procedure fills the buffer that Q_Edit_Order reads, so it must run before the re-read
    // below; the other way round the window would list the previous contents.
    sql().call(QStringLiteral("EditSale"), {{QStringLiteral("_id_sale"), saleId}});
    setSaleId(saleId);
    Dataset* lines = sql().Q_Edit_Order;
    sql().QueryCloseOpen(lines);
    QString when;
    // The first line supplies the date; with no lines the journal row does, but only if it really
    // is this sale, since otherwise the caption would carry another sale's date.
    if (!lines->isEmpty())
        when = Clock::displayText(lines->value(0, QStringLiteral("_DATE_TIME")));
    else if (onSale())
        when = Clock::displayText(sales->fieldValue(QStringLiteral("_DATE_TIME")));
    setWindowTitle(QStringLiteral("Редактирование накладной № ") + QString::number(saleId) +
                   QStringLiteral(" от ") + when);
    // The flag has to be set before the window is executed, because showEvent() hides a visible
    // catalog whenever it is false.
    if (fromOrderEditor) {
        EditOrder = true;
        setCatalogVisible(true);
    }
    Dialogs::instance().execWindow(this);
    sql().QueryCloseOpen(sql().Q_Sale_Material);
}

void TFormEditSale::showEvent(QShowEvent* event) {
    // A showing not started from the order editor starts with the catalog hidden.
    if (catalogVisible() && !EditOrder)
        setCatalogVisible(false);
    EditLines::showEvent(event);
}

void TFormEditSale::closeSteps() {
    searchBox()->clear();
    // The base steps come before the re-read, so that Q_Sale_Material picks up what the closing
    // has written to the sale.
    EditLines::closeSteps();
    sql().QueryCloseOpen(sql().Q_Sale_Material);
    EditOrder = false;
}

void TFormEditSale::afterClose() {
    if (m_catalogBack)
        m_catalogBack();
}
