/*
 * Shows the recorded sales in an upper grid over Q_Sales with sale lines below, and lets the user
 * limit the list to a period, find a sale by number, correct delivery details and open a sale. The
 * buttons hand their work to SalesJournal, which acts on the datasets held by TSQL; the change
 * signals of Q_Sales then bring control back to updateTotals(). That recalculation is deferred,
 * and several signals are merged into one run through totalsPending. Replacing the sale columns,
 * as making the address editable does, puts the warehouse column back to hidden, so the form
 * remembers that choice itself.
 */
#include "sales/TFormSales.h"

#include "base/Money.h"
#include "data/SalesJournal.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "db/DatasetModel.h"
#include "sales/ClientGrids.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"
#include "widgets/DateTyping.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// These two fields are looked up by name as well as listed as columns, so the column list and the
// lookups must share one spelling.
const QString kAddress = QStringLiteral("_ADDRESS");
const QString kWarehouse = QStringLiteral("_SKLAD");
// A date box showing this holds no date.
const QDate kNoDate(1900, 1, 1);

// Built afresh on each call because the address column depends on the flag; setAddressEditable()
// calls it again to switch that column. Lift, floor, parking and porch can be edited in both
// cases. The warehouse column comes out hidden on each build.
GridColumns salesColumns(bool addressEditable) {
    return {
        col("_NUM").caption("Накладная").width(150),
        dateTime("_DATE_TIME").caption("Дата").width(130),
        money("_summa").caption("Сумма").width(100),
        col("_TYPE").caption("Оплата").width(80),
        col("_USER").caption("Клиент").width(180),
        col(kAddress).caption("Адрес заказа").width(260).editable(addressEditable),
        check("_LIFT").caption("Лифт").width(50).editable(),
        number("_FLOOR").caption("Этаж").width(50).editable(),
        check("_PARKING").caption("Паркинг").width(60).editable(),
        number("_PORCH").caption("Подъезд").width(60).editable(),
        col(kWarehouse).caption("Cклад").width(100).hidden(),
        number("_summa_OPT").hidden(),
    };
}

// These columns depend on no flag, so one list is built on the first call and shared afterwards.
// None is marked editable, unlike the delivery columns of the upper grid.
const GridColumns& lineColumns() {
    static const GridColumns columns = {
        col("_NAME").caption("Товар").width(260),
        number("_COUNT").caption("Кол-во").width(70),
        col("_DIMENSION").caption("Единица").width(70),
        number("_COUNT_CLIENT").caption("Кол-во (Клиент)").width(90),
        money("_PRICE_CLIENT").caption("Цена (Клиент)").width(90),
        money("_SUMMA_CLIENT").caption("Сумма (Клиент)").width(100),
        money("_PRICE").caption("Цена").width(90),
        money("_SUMMA").caption("Сумма").width(100),
    };
    return columns;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    QPushButton* b = namedButton(parent, QString::fromLatin1(name), text);
    b->setAutoDefault(false);
    return b;
}

// The empty state rests on three settings together: kNoDate is the minimum date, Qt shows the
// special value text in place of the minimum, and that text is a single space. A new box therefore
// looks blank while date() returns kNoDate, which applyClick() tests for. With another minimum the
// placeholder date would become visible.
QDateEdit* dateBox(QWidget* parent, const char* name, const QString& accessible) {
    auto* e = new QDateEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(accessible);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(kNoDate);
    DateTyping::install(e);
    return e;
}

QLabel* boldLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(15);
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// The widget pointers are filled by the constructor and belong to Qt's parent tree. The TSQL
// object is held by reference and must outlive the form.
struct TFormSales::Private {
    TSQL& sql;
    QDateEdit* from = nullptr;
    QDateEdit* to = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* reset = nullptr;
    QLineEdit* number = nullptr;
    QPushButton* find = nullptr;
    QCheckBox* details = nullptr;
    BoundGrid* sales = nullptr;
    BoundGrid* lines = nullptr;
    QWidget* linesPanel = nullptr;
    QLabel* wholesale = nullptr;
    QLabel* difference = nullptr;
    QLabel* total = nullptr;
    // Kept here because setAddressEditable() has to apply it again after it replaces the columns.
    bool warehouse = false;
    bool addressEditable = false;
    // True from the moment a recalculation is queued until it starts; dataset signals arriving in
    // between are dropped.
    bool totalsPending = false;
    // Receives the _ID of the sale. While it is empty, a double click can still move the current
    // row but opens nothing.
    std::function<void(int)> openSale;

    explicit Private(TSQL& s) : sql(s) {}
};

TFormSales::TFormSales(TSQL& sql, QWidget* parent) : QWidget(parent), d(new Private(sql)) {
    setObjectName(QStringLiteral("FormSales"));
    setWindowTitle(QStringLiteral("Продажи"));
    setAccessibleName(QStringLiteral("Продажи"));
    // A QWidget with a parent is normally drawn inside it; this flag makes the form a window of
    // its own.
    setWindowFlags(Qt::Window);
    resize(1200, 700);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Показать за период:"), this));
    d->from = dateBox(this, "cxDateEdit1", QStringLiteral("Начало периода"));
    top->addWidget(d->from);
    top->addWidget(new QLabel(QStringLiteral("до"), this));
    d->to = dateBox(this, "cxDateEdit2", QStringLiteral("Конец периода"));
    top->addWidget(d->to);
    d->apply = button(this, "cxButton1", QStringLiteral("Применить"));
    d->reset = button(this, "cxButton2", QStringLiteral("Сброс"));
    top->addWidget(d->apply);
    top->addWidget(d->reset);
    d->number = new QLineEdit(this);
    d->number->setObjectName(QStringLiteral("cxedFindOrder"));
    d->number->setAccessibleName(QStringLiteral("Номер накладной"));
    d->number->setMaximumWidth(120);
    top->addWidget(d->number);
    d->find = button(this, "cxButton3", QStringLiteral("Найти"));
    top->addWidget(d->find);
    d->details = new QCheckBox(QStringLiteral("Подробнее"), this);
    d->details->setObjectName(QStringLiteral("CheckBox1"));
    d->details->setAccessibleName(QStringLiteral("Подробнее"));
    d->details->setChecked(true);
    top->addWidget(d->details);
    top->addStretch(1);
    lay->addLayout(top);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    QFont bold = font();
    bold.setBold(true);
    d->sales = new BoundGrid(splitter);
    d->sales->setObjectName(QStringLiteral("cxGrid1"));
    d->sales->setAccessibleName(QStringLiteral("Продажи"));
    d->sales->view()->setAccessibleName(QStringLiteral("Продажи"));
    // The read-only address matches the initial false of addressEditable. setAddressEditable()
    // returns early when its argument equals that field, so the field and the columns must agree.
    d->sales->setColumns(salesColumns(false));
    d->sales->setDataset(sql.Q_Sales);
    d->sales->setMultiSelect(true);
    d->sales->setSelectionFont(bold);
    d->sales->setEmptyText(QStringLiteral("Продажи отсутствуют..."));
    // Rows take their height from the bold font because the selection is drawn in it: a bold
    // height of 17 gives rows of 25 pixels. The header's minimum is lowered first so that it does
    // not stand in the way of a small height.
    d->sales->view()->verticalHeader()->setMinimumSectionSize(1);
    d->sales->view()->verticalHeader()->setDefaultSectionSize(QFontMetrics(bold).height() + 8);

    d->linesPanel = new QWidget(splitter);
    d->linesPanel->setObjectName(QStringLiteral("linesPanel"));
    auto* panelLay = new QVBoxLayout(d->linesPanel);
    panelLay->setContentsMargins(0, 0, 0, 0);
    d->lines = new BoundGrid(d->linesPanel);
    d->lines->setObjectName(QStringLiteral("cxGrid2"));
    d->lines->setAccessibleName(QStringLiteral("Строки накладной"));
    d->lines->view()->setAccessibleName(QStringLiteral("Строки накладной"));
    d->lines->setColumns(lineColumns());
    d->lines->setDataset(sql.Q_Sale_Material);
    d->lines->setEmptyText(QStringLiteral("Данных нет..."));
    panelLay->addWidget(d->lines);
    // Fixes the order in the splitter, sales at index 0 and lines at index 1, which the stretch
    // factors below refer to.
    splitter->addWidget(d->sales);
    splitter->addWidget(d->linesPanel);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    lay->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    d->wholesale = boldLabel(this, "cxLabel1", QStringLiteral("Оптовая сумма:  "));
    d->difference = boldLabel(this, "cxLabel2", QStringLiteral("Оптовая сумма:  "));
    d->total = boldLabel(this, "cxLabel3", QStringLiteral("Общая сумма:  "));
    bottom->addWidget(d->wholesale);
    bottom->addSpacing(40);
    bottom->addWidget(d->difference);
    bottom->addSpacing(40);
    bottom->addWidget(d->total);
    bottom->addStretch(1);
    lay->addLayout(bottom);

    connectGuarded(d->apply, &QPushButton::clicked, this, &TFormSales::applyClick);
    connectGuarded(d->reset, &QPushButton::clicked, this, &TFormSales::resetClick);
    connectGuarded(d->find, &QPushButton::clicked, this, &TFormSales::findClick);
    connectGuarded(d->number, &QLineEdit::returnPressed, this, &TFormSales::findClick);
    connectGuarded(d->details, &QCheckBox::toggled, this, &TFormSales::CheckBox1Click);
    connectGuarded(d->sales->view(), &QAbstractItemView::doubleClicked, this,
                   [this](const QModelIndex& idx) {
                       // The model column doubles as the field index of Q_Sales, so the handler
                       // gets a field name that does not depend on how the columns are arranged on
                       // screen.
                       if (!idx.isValid())
                           return;
                       cellDoubleClick(idx.row(), d->sql.Q_Sales->fieldName(idx.column()));
                   });
    // By keyboard there is no cell to edit: Enter and Space open the sale, even on the address.
    connectGuarded(d->sales, &BoundGrid::rowEntered, this,
                   [this](int row) { cellDoubleClick(row, QString()); });
    // A posted row makes the address read-only again.
    connect(&sql, &TSQL::salesPosted, this, [this] { setAddressEditable(false); });
    // A re-run announces itself more than once (close, open, refresh): the totals are summed
    // once the changes of one action are over, and only while the journal is showing.
    const auto totals = [this] {
        // If one action sends three signals, the first queues the timer and the other two return
        // here. A hidden journal asks for no sums; showJournal() reads them itself when it opens.
        if (d->totalsPending || !isVisible())
            return;
        d->totalsPending = true;
        // A zero delay runs this once control is back in the event loop. The flag is cleared
        // before the sums are read, so a failure there cannot leave it set and block later
        // updates. The timer fires after the slot that queued it has returned, hence the guard of
        // its own.
        QTimer::singleShot(0, this, [this] {
            d->totalsPending = false;
            guard(this, [this] { updateTotals(); });
        });
    };
    Dataset* sales = sql.Q_Sales;
    connectGuarded(sales, &Dataset::reset, this, totals);
    connectGuarded(sales, &Dataset::rowChanged, this, totals);
    connectGuarded(sales, &Dataset::rowRemoved, this, totals);
    connectGuarded(sales, &Dataset::rowInserted, this, totals);
}

TFormSales::~TFormSales() {
    // Frees the struct alone; the widgets it points at are children of the form and are deleted by
    // Qt.
    delete d;
}

void TFormSales::showJournal() {
    // The re-run comes first because the positioning below must work on the new rows.
    d->sql.QueryCloseOpen(d->sql.Q_Sales);
    // Newest first: the journal opens on the newest sale, not on whichever sale a document
    // or the debts window last positioned the shared list on.
    client_grids::firstRowInView(d->sql.Q_Sales, d->sales);
    showMaximized();
    updateTotals();
    raise();
    activateWindow();
}

void TFormSales::setOpenSaleDocument(std::function<void(int)> f) {
    d->openSale = std::move(f);
}

void TFormSales::setWarehouseColumnVisible(bool on) {
    d->warehouse = on;
    d->sales->setColumnVisible(kWarehouse, on);
}

void TFormSales::applyClick() {
    const QDate from = d->from->date();
    const QDate to = d->to->date();
    // A blank box still holds a valid date, kNoDate, so isValid() alone would let it through. One
    // blank end is enough to stop: the message appears and the period in force stays as it was.
    if (from == kNoDate || to == kNoDate || !from.isValid() || !to.isValid()) {
        Dialogs::instance().message(this, QStringLiteral("Дата не может быть пустой!!!"),
                                    QStringLiteral("Ошибка"), Dialogs::Icon::Warning,
                                    QMessageBox::Ok);
        return;
    }
    SalesJournal::setPeriod(d->sql, from, to);
}

void TFormSales::resetClick() {
    // The two date boxes keep what they show, so "Применить" can set the same period again.
    SalesJournal::clearPeriod(d->sql);
}

void TFormSales::findClick() {
    bool ok = false;
    // Blanks around the number are dropped and the rest must be a positive whole number. " 1250 "
    // looks for 1250; an empty box, "12a", "0" or a number too large for int ends quietly without
    // a search.
    const int number = d->number->text().trimmed().toInt(&ok);
    if (!ok || number <= 0)
        return;
    if (SalesJournal::find(d->sql, number)) {
        // Taken after the search, so the view scrolls to the row that is current by then. When
        // nothing is found the view stays where it is.
        const int row = d->sql.Q_Sales->currentRow();
        d->sales->view()->scrollTo(d->sales->model()->index(row, 0));
    }
}

void TFormSales::CheckBox1Click() {
    // The whole panel is hidden, not just its grid, so the splitter hands the freed height to the
    // sales.
    d->linesPanel->setVisible(d->details->isChecked());
}

void TFormSales::cellDoubleClick(int row, const QString& field) {
    // The address is tested first because a double click there starts editing and must not open
    // the sale. The keyboard route passes an empty field name, which never matches.
    if (field.compare(kAddress, Qt::CaseInsensitive) == 0) {
        setAddressEditable(true);
        return;
    }
    Dataset* sales = d->sql.Q_Sales;
    // fieldValue() below reads the current row, so the clicked row has to become current first. A
    // negative row keeps the present one.
    if (row >= 0 && row != sales->currentRow())
        sales->setCurrentRow(row);
    if (!sales->isActive() || sales->isEmpty() || !d->openSale)
        return;
    d->openSale(sales->fieldValue(QStringLiteral("_ID")).toInt());
}

void TFormSales::updateTotals() {
    // The sums are the database's, over every sale the period lists (not only those fetched).
    const SalesJournal::Totals t = SalesJournal::totals(d->sql);
    // Both sums come from one call, so the difference fits the two figures beside it: 1500 sold at
    // a wholesale sum of 1100 shows 400.
    d->total->setText(QStringLiteral("Общая сумма: ") + Money::text(t.sum));
    d->wholesale->setText(QStringLiteral("Оптовая сумма: ") + Money::text(t.wholesale));
    d->difference->setText(QStringLiteral("Разница сумма: ") + Money::text(t.sum - t.wholesale));
}

void TFormSales::setAddressEditable(bool on) {
    if (d->addressEditable == on)
        return;
    d->addressEditable = on;
    // The new column list has the warehouse column hidden, so its visibility must be set again
    // afterwards; in the other order the setting would be lost.
    d->sales->setColumns(salesColumns(on));
    d->sales->setColumnVisible(kWarehouse, d->warehouse);
}
