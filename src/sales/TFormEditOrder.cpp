/*
 * Sets up the general line editor EditLines for orders and adds two actions, handing the order to
 * the sale editor and exporting it to Excel. settings describes the columns and buttons to the
 * base class, and the constructor then connects the buttons. ShowForSale sets the sale id before
 * it shows the window or re-reads the lines. Both actions begin with postPending, so an edit still
 * in progress is taken in. Other windows are reached through callbacks that are tested before each
 * call.
 */
#include "sales/TFormEditOrder.h"

#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/ExcelInvoice.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

// Called while the base class is being constructed, before the members of this class exist, so it
// must build its result without them.
EditLines::Settings TFormEditOrder::settings() {
    Settings s;
    s.objectName = QStringLiteral("FormEditOrder");
    s.caption = QStringLiteral("Редактор заказа");
    // The counts and prices can be edited, for the client and for the shop's own set alike; the
    // two sums cannot.
    s.lineColumns = {
        col("_NAME").caption("Наименование").width(260).fits("_order_edit"),
        col("_DIMENSION").caption("Единица").width(70),
        number("_COUNT_CLIENT").caption("Кол-во (Клиент)").width(90).editable(),
        money("_PRICE_CLIENT").caption("Цена(Клиент)").width(90).editable(),
        money("_SUMMA_CLIENT").caption("Сумма(Клиент)").width(100),
        number("_COUNT").caption("Кол-во").width(70).editable(),
        money("_PRICE").caption("Цена").width(90).editable(),
        money("_SUMMA").caption("Сумма").width(100),
        col("_ID_PRODUCT").caption("Арт").hidden(),
    };
    s.emptyText = QStringLiteral("Товары отсутствуют...");
    s.addButtonName = QStringLiteral("cxButton4");
    s.secondButtonName = QStringLiteral("cxButton1");
    s.secondButtonText = QStringLiteral("Изменить");
    s.closeProcedure = QStringLiteral("SaveChangesOrder");
    s.otherGoodsColour = true;
    s.tempIdOnAdd = true;
    return s;
}

TFormEditOrder::TFormEditOrder(TSQL& sql, QWidget* parent) : EditLines(sql, settings(), parent) {
    // Modeless: the main window stays usable while the order is finished here.
    setModal(false);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    secondButton()->setEnabled(false); // until the sale editor is installed
    connectGuarded(secondButton(), &QPushButton::clicked, this, &TFormEditOrder::cxButton1Click);
    // The button is looked up by the object name the base class gives it. If no child has that
    // name, the window simply works without the export.
    if (auto* excel = findChild<QPushButton*>(QStringLiteral("cxButton3"))) {
        excel->setEnabled(true);
        connectGuarded(excel, &QPushButton::clicked, this, &TFormEditOrder::cxButton3Click);
    }
}

TFormEditOrder::~TFormEditOrder() = default;

void TFormEditOrder::setEditSale(std::function<void(int)> f) {
    m_editSale = std::move(f);
    // Passing an empty function disables the button again.
    secondButton()->setEnabled(bool(m_editSale));
}

void TFormEditOrder::ShowForSale(int saleId) {
    setSaleId(saleId);
    // A visible window gets no new show event from show(), so its lines are re-read here for the
    // new sale. It also keeps its place on the screen; only a hidden one is centred.
    if (isVisible()) {
        sql().QueryCloseOpen(sql().Q_Edit_Order);
    } else {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        show();
    }
    raise();
    activateWindow();
}

bool TFormEditOrder::closeIfOpen() {
    // True means that the window is out of the way, whether it was hidden already or has just
    // closed; false means that it refused to close.
    if (!isVisible())
        return true;
    return close();
}

void TFormEditOrder::cxButton1Click() {
    if (!m_editSale)
        return;
    postPending();
    // The id is copied before the window closes, so the call below does not depend on what closing
    // leaves behind.
    const int sale = saleId();
    if (!close())
        return; // the buffer could not be written back: it is not refilled
    m_editSale(sale);
}

void TFormEditOrder::cxButton3Click() {
    postPending();
    TExcel e;
    // "No" does not cancel the export: the answer only chooses the kind, and the work goes on
    // either way.
    e.ForClient = Dialogs::instance().confirm(this, QStringLiteral("Выгрузка для клиента?"));
    if (m_excelDelivery)
        m_excelDelivery(e);
    Dataset* lines = sql().Q_Edit_Order;
    // The number comes from the current line. Sale 125 gives "Накладная № 125 от " and the time;
    // with no lines the number is left out, and reading a field of an empty list is avoided.
    const QString sale = lines->isActive() && !lines->isEmpty()
                             ? lines->fieldValue(QStringLiteral("_ID_SALE")).toString()
                             : QString();
    e.Title =
        QStringLiteral("Накладная № ") + sale + QStringLiteral(" от ") + ExcelInvoice::nowText();
    e.Lines = lines;
    e.FromSale = false;
    ExportToExcel(sql(), e, this);
}

void TFormEditOrder::closeSteps() {
    // The base steps come first and Q_Materials is re-read last, so it shows what the steps before
    // it have changed.
    EditLines::closeSteps();
    if (m_resetCheckout)
        m_resetCheckout();
    sql().QueryCloseOpen(sql().Q_Materials);
}

void TFormEditOrder::afterClose() {
    if (m_keyboardBack)
        m_keyboardBack();
}
