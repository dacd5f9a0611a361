/*
 * Builds the two-sided dialog that collects a delivery and leaves the data work to an
 * ArrivalPicker. Showing the dialog opens the picker's datasets and resets supplier and date;
 * typing in the search runs the materials query again, and activating a material asks for a
 * quantity and adds it to the pending list. Changes of the pending dataset lead to pendingChanged,
 * which keeps buttons and total in step. Saving only accepts the dialog: the chosen supplier and
 * date stay in the widgets to be read afterwards, while done closes the datasets.
 */
#include "catalog/TFormSelectMaterialArrival.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "base/Numbers.h"
#include "data/Arrivals.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"
#include "widgets/DateTyping.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"
#include "widgets/QuantityPrompt.h"
#include "widgets/TextLimits.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kName = QStringLiteral("_NAME");

const GridColumns& materialColumns() {
    static const GridColumns columns = {
        col("_ART").caption("Арт").width(70),
        col("_NAME").caption("Товар").width(330),
        col("_ID").caption("Артикул").hidden(),
    };
    return columns;
}

// Only the prices and the quantity can be edited. The picker's dataset declares _SUMMA, _NAME and
// _art read-only, so making one of them editable here would not be enough to store it.
const GridColumns& pendingColumns() {
    static const GridColumns columns = {
        col("_art").caption("Арт").width(60),
        col("_NAME").caption("Товар").width(220),
        money("_PRICE_OPT").caption("Цена (ОПТ)").width(90).editable(),
        money("_PRICE_ROZN").caption("Цена (РОЗН)").width(90).editable(),
        number("_COUNT").caption("Кол-во").width(70).editable(),
        money("_SUMMA").caption("Сумма").width(100).footer("0.00"),
    };
    return columns;
}

} // namespace

TFormSelectMaterialArrival::TFormSelectMaterialArrival(TSQL& sql, QWidget* parent)
    : QDialog(parent), m_picker(std::make_unique<ArrivalPicker>(sql)) {
    setObjectName(QStringLiteral("FormSelectMaterialArrival"));
    setWindowTitle(QStringLiteral("Выбрать материал..."));
    setModal(true);
    // setWindowFlags replaces the whole set, so each title bar button that is wanted has to be
    // named here.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1100, 620);

    auto* layout = new QHBoxLayout(this);

    auto* searchGroup = new QGroupBox(QStringLiteral("Поиск"), this);
    auto* left = new QVBoxLayout(searchGroup);
    m_search = new QLineEdit(searchGroup);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    m_search->setAccessibleName(QStringLiteral("Поиск"));
    QFont big = m_search->font();
    big.setPointSize(16);
    m_search->setFont(big);
    left->addWidget(m_search);
    m_materials = new BoundGrid(searchGroup);
    m_materials->setObjectName(QStringLiteral("cxGrid1"));
    m_materials->view()->setAccessibleName(QStringLiteral("Товары"));
    m_materials->setColumns(materialColumns());
    m_materials->setEmptyText(QStringLiteral("Товары отсутствуют..."));
    m_materials->setMultiSelect(true);
    m_materials->setDataset(m_picker->materials());
    left->addWidget(m_materials, 1);
    layout->addWidget(searchGroup, 1);

    auto* right = new QVBoxLayout;
    auto* fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("Поставщик:"), this));
    m_supplier = new QComboBox(this);
    m_supplier->setObjectName(QStringLiteral("cxComboBox1"));
    m_supplier->setAccessibleName(QStringLiteral("Поставщик"));
    // A new supplier may be typed as well as picked. NoInsert keeps Enter from adding the typed
    // text to the list; supplier() reads the edit text, so it needs no matching item.
    m_supplier->setEditable(true);
    m_supplier->setInsertPolicy(QComboBox::NoInsert);
    TextLimits::apply(m_supplier, QStringLiteral("_ARRIVAL_MATERIALS"),
                      QStringLiteral("_SUPPLIER"));
    m_supplier->setMinimumWidth(260);
    fields->addWidget(m_supplier, 1);
    fields->addWidget(new QLabel(QStringLiteral("Дата:"), this));
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("cxDateEdit1"));
    m_date->setAccessibleName(QStringLiteral("Дата"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    DateTyping::install(m_date);
    fields->addWidget(m_date);
    right->addLayout(fields);

    auto* listGroup = new QGroupBox(QStringLiteral("Список"), this);
    auto* list = new QVBoxLayout(listGroup);
    m_pending = new BoundGrid(listGroup);
    m_pending->setObjectName(QStringLiteral("cxGrid2"));
    m_pending->view()->setAccessibleName(QStringLiteral("Список"));
    m_pending->setColumns(pendingColumns());
    // Half a window wide: the name gives way so that the quantity and sum being typed stay in
    // view without scrolling sideways.
    m_pending->setFitColumns(true);
    m_pending->setDataset(m_picker->pending());
    list->addWidget(m_pending, 1);
    m_total = new QLabel(listGroup);
    m_total->setObjectName(QStringLiteral("cxLabel3"));
    QFont bold = m_total->font();
    bold.setPointSize(14);
    bold.setBold(true);
    m_total->setFont(bold);
    list->addWidget(m_total);
    right->addWidget(listGroup, 1);

    auto* buttons = new QHBoxLayout;
    m_delete = namedButton(this, "cxButton1", QStringLiteral("Удалить"));
    m_clear = namedButton(this, "cxButton2", QStringLiteral("Очистить"));
    m_save = namedButton(this, "cxButton3", QStringLiteral("Сохранить"));
    buttons->addWidget(m_delete);
    buttons->addWidget(m_clear);
    buttons->addStretch();
    buttons->addWidget(m_save);
    right->addLayout(buttons);
    layout->addLayout(right, 1);

    connectGuarded(m_search, &QLineEdit::textChanged, this,
                   &TFormSelectMaterialArrival::searchChanged);
    connectGuarded(m_materials, &BoundGrid::rowActivated, this,
                   &TFormSelectMaterialArrival::addMaterial);
    // An edit can affect a column that was not typed, such as the read-only _SUMMA, so the list is
    // read again from the database.
    connectGuarded(m_pending, &BoundGrid::cellEdited, this,
                   [this] { m_picker->pending()->refresh(); });
    connectGuarded(m_delete, &QPushButton::clicked, this,
                   &TFormSelectMaterialArrival::cxButton1Click);
    connectGuarded(m_clear, &QPushButton::clicked, this,
                   &TFormSelectMaterialArrival::cxButton2Click);
    connectGuarded(m_save, &QPushButton::clicked, this,
                   &TFormSelectMaterialArrival::cxButton3Click);
    // A reload, an edit, a removal and an insertion are announced by separate signals, and each
    // can alter the sum or whether the list is empty.
    Dataset* ds = m_picker->pending();
    connectGuarded(ds, &Dataset::reset, this, &TFormSelectMaterialArrival::pendingChanged);
    connectGuarded(ds, &Dataset::rowChanged, this, &TFormSelectMaterialArrival::pendingChanged);
    connectGuarded(ds, &Dataset::rowRemoved, this, &TFormSelectMaterialArrival::pendingChanged);
    connectGuarded(ds, &Dataset::rowInserted, this, &TFormSelectMaterialArrival::pendingChanged);
    // The dataset is not open yet, so this first call starts the dialog with save and delete
    // disabled and the total blank.
    pendingChanged();
}

TFormSelectMaterialArrival::~TFormSelectMaterialArrival() = default;

QDate TFormSelectMaterialArrival::date() const {
    return m_date->date();
}
QString TFormSelectMaterialArrival::supplier() const {
    return m_supplier->currentText().trimmed();
}
// The picker stays owned by the dialog; the reference is valid only as long as the dialog lives.
ArrivalPicker& TFormSelectMaterialArrival::picker() const {
    return *m_picker;
}
void TFormSelectMaterialArrival::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guard(this, [this] {
        // Opened at each show because done closes the datasets. The picker also takes the
        // connection's counter here, so rows that counter left pending earlier appear again.
        m_picker->open();
        m_supplier->setEnabled(true);
        m_supplier->clear();
        m_supplier->addItems(m_picker->suppliers());
        // Filling an empty combo box makes its first item current. Without this reset the first
        // supplier would count as chosen and the check in cxButton3Click would pass unnoticed.
        m_supplier->setCurrentIndex(-1);
        m_supplier->setEditText(QString());
        m_date->setDate(Clock::now().date());
    });
    // Asks for the dataset's present state after the opening, so an inactive or empty list leaves
    // save and delete disabled.
    pendingChanged();
}

// Accepting, rejecting and closing the window all come through here. Only the datasets are closed:
// the pending rows stay in their table, where booking finds them. After exec() returns the grids'
// datasets are no longer open, so the rows cannot be read through the picker without opening it
// again.
void TFormSelectMaterialArrival::done(int result) {
    QDialog::done(result);
    m_picker->close();
}

void TFormSelectMaterialArrival::searchChanged() {
    m_picker->setSearchText(m_search->text());
}

void TFormSelectMaterialArrival::addMaterial(int row) {
    Dataset* ds = m_picker->materials();
    if (row < 0 || row >= ds->rowCount())
        return;
    // Id and name are taken before the prompt opens, so the answer is added to the material that
    // was asked about, whatever happens to the grid's rows meanwhile.
    const int id = ds->value(row, QStringLiteral("_ID")).toInt();
    const QString name = ds->value(row, kName).toString();
    const QString answer =
        Dialogs::instance().inputText(this, name, QuantityPrompt::text(*ds, row), QString());
    double count = 0;
    if (!Numbers::read(answer, &count) || count == 0)
        return; // nothing typed, or not a number: nothing is added
    // A material already pending gets its count raised instead of a second row: 3 and then 2 leave
    // one row with 5, its prices unchanged.
    m_picker->add(id, count);
}

void TFormSelectMaterialArrival::pendingChanged() {
    Dataset* ds = m_picker->pending();
    const bool rows = ds->isActive() && !ds->isEmpty();
    m_save->setEnabled(rows);
    m_delete->setEnabled(rows);
    // The picker gives an invalid value for a closed or empty list; the label is then blank
    // instead of showing a zero sum.
    const QVariant sum = m_picker->total();
    m_total->setText(sum.isNull() || !sum.isValid()
                         ? QString()
                         : QStringLiteral("Общая сумма: ") + Money::text(sum.toDouble()));
}

void TFormSelectMaterialArrival::cxButton1Click() {
    Dataset* ds = m_picker->pending();
    // The button is disabled in these cases, but the method is public and can be called without
    // it.
    if (!ds->isActive() || ds->isEmpty())
        return;
    if (!Dialogs::instance().confirm(this, QStringLiteral("Вы действительно хотите удалить \"") +
                                               ds->fieldValue(kName).toString() +
                                               QStringLiteral("\" ?")))
        return;
    // Removes the dataset's current row, the same one whose name the question has just shown.
    m_picker->deleteCurrent();
}

void TFormSelectMaterialArrival::cxButton2Click() {
    if (!Dialogs::instance().confirm(this, QStringLiteral("Вы действительно хотите очистить ?")))
        return;
    // Deletes the rows of this connection's counter only, then reads the list again; the reload
    // also brings the buttons and total up to date.
    m_picker->clear();
    Dialogs::instance().info(this, QStringLiteral("Успешно!"));
}

void TFormSelectMaterialArrival::cxButton3Click() {
    // The text is trimmed, so a supplier of spaces alone is refused too. An empty list is not
    // checked here: pendingChanged keeps the button disabled for it.
    if (supplier().isEmpty()) {
        Dialogs::instance().message(this, QStringLiteral("Не выбран поставщик!"),
                                    QStringLiteral("Информация"), Dialogs::Icon::Warning,
                                    QMessageBox::Ok);
        return;
    }
    accept();
}
