/*
 * Collects the client, payment type, cash received and delivery details of an order, and in
 * Checkout mode also saves it as a sale. Showing the dialog computes the order total and brings
 * the client list in line with the search box; typing then re-runs the search or updates the
 * change. OK checks the input, notes the chosen client, runs the installed handlers around
 * Checkout::saveOrder() and accepts. Closing by any route goes through done(), which clears the
 * search and the cash, so results needed later are kept in members beforehand. In other modes OK
 * merely notes the client and accepts.
 */
#include "sales/TFormSaveOrder.h"

#include "base/Money.h"
#include "base/Numbers.h"
#include "data/Checkout.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"
#include "widgets/TextLimits.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kUser = QStringLiteral("_USER");
const QString kId = QStringLiteral("_ID");

// The items of "Тип оплаты", in their order, with the key that picks each.
struct PayItem {
    PayType type;
    const char* caption;
    Qt::Key key;
};
const PayItem kPayItems[] = {
    {PayType::Debt, "Долг", Qt::Key_1},
    {PayType::Paid, "Оплата", Qt::Key_2},
    {PayType::Estimate, "Просчет", Qt::Key_3},
};

// Built once, on the first call. The address is listed in full here and may be narrowed by the
// grid, which fits the columns to the dialog.
const GridColumns& clientColumns() {
    static const GridColumns columns = {
        col(kUser).caption("Клиент").width(190),
        phone("_PHONE").caption("Телефон").width(140),
        col("_ADDRESS").caption("Адрес").width(200),
        col("_EMAIL").caption("Почта").width(120),
        money("_BALANCE").caption("Баланс").width(90),
    };
    return columns;
}

// Sizes are in pixels because the dialog has a fixed pixel size; text given in points would grow
// with the screen's font resolution and might no longer fit.
QFont tahoma(int px) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(px);
    return f;
}

bool isCtrlV(const QKeyEvent* e) {
    // Only Ctrl is required, so Ctrl+Shift+V counts as a paste too.
    if (!(e->modifiers() & Qt::ControlModifier))
        return false;
    // The V key whatever the layout: a Cyrillic layout reports it as "М".
    return e->key() == Qt::Key_V || e->key() == 0x041C;
}

// Blanks and control characters around the text go (as the platform's Trim does).
QString trimControls(const QString& s) {
    // Works inward from both ends: for "\r\n Main 5\t" from stops at 3 and to at 9, which leaves
    // "Main 5". Text made of blanks alone ends with from equal to to and gives an empty string. A
    // no-break space lies above 0x20 and is kept.
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && s.at(to - 1).unicode() <= 0x20)
        --to;
    return s.mid(from, to - from);
}

} // namespace

TFormSaveOrder::TFormSaveOrder(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormSaveOrder"));
    setWindowTitle(QStringLiteral("Сохранить заказ"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(tahoma(13));
    setFixedSize(808, 502);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(8, 8, 8, 8);
    lay->setSpacing(6);

    // --- client ---
    auto* clientBox = new QGroupBox(QStringLiteral("Выбрать клиента"), this);
    auto* clientLay = new QVBoxLayout(clientBox);
    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(clientBox);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    m_search->setFont(tahoma(23));
    m_search->setAccessibleName(QStringLiteral("Выбрать клиента"));
    m_search->setToolTip(QStringLiteral("Поиск клиента по имени (↑/↓ — выбор клиента в списке)"));
    searchRow->addWidget(m_search, 1);
    m_addButton = new QToolButton(clientBox);
    m_addButton->setObjectName(QStringLiteral("cxButton3"));
    m_addButton->setIcon(QIcon::fromTheme(QStringLiteral("contact-new"),
                                          style()->standardIcon(QStyle::SP_FileDialogNewFolder)));
    m_addButton->setIconSize(QSize(24, 24));
    m_addButton->setFixedSize(36, 36);
    m_addButton->setToolTip(QStringLiteral("Добавить клиента"));
    m_addButton->setAccessibleName(QStringLiteral("Добавить клиента"));
    searchRow->addWidget(m_addButton);
    clientLay->addLayout(searchRow);
    m_grid = new BoundGrid(clientBox);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setColumns(clientColumns());
    // Fitted: the balance keeps the width its figure needs inside the dialog, and the address
    // gives way first (whole in its tooltip) rather than pushing the balance out of sight.
    m_grid->setFitColumns(true);
    // The checkout searches its own client dataset, so typing here does not move the current row
    // of the clients window's list.
    m_grid->setDataset(m_sql.Q_CheckoutClients);
    QFont bold = tahoma(13);
    bold.setBold(true);
    m_grid->setSelectionFont(bold);
    m_grid->setEmptyText(QStringLiteral("Клиенты отсутствуют..."));
    m_grid->setAccessibleName(QStringLiteral("Клиенты"));
    m_grid->view()->setAccessibleName(QStringLiteral("Клиенты"));
    // Tab leaves the list for the payment type: walking its cells would move the chosen client
    // one row at the end of each row, and the sale would go to somebody nobody chose.
    m_grid->view()->setTabKeyNavigation(false);
    clientLay->addWidget(m_grid, 1);
    lay->addWidget(clientBox, 1);

    // --- payment type ---
    auto* payBox = new QGroupBox(QStringLiteral("Тип оплаты"), this);
    payBox->setObjectName(QStringLiteral("cxRadioGroup1"));
    payBox->setFlat(true);
    auto* payLay = new QHBoxLayout(payBox);
    m_pay = new QButtonGroup(this);
    // No button is checked here, so payType() stays empty until prepareCheckout(), setPayType() or
    // the user picks one.
    for (const PayItem& item : kPayItems) {
        auto* b = new QRadioButton(QString::fromUtf8(item.caption), payBox);
        b->setObjectName(QStringLiteral("pay%1").arg(toInt(item.type)));
        b->setAccessibleName(b->text());
        const QKeySequence keys(Qt::ALT | item.key);
        b->setToolTip(keys.toString(QKeySequence::NativeText));
        m_pay->addButton(b, toInt(item.type));
        payLay->addWidget(b, 1);
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setWhatsThis(QStringLiteral("Тип оплаты: ") + b->text());
        // Goes through setChecked(), so the group unchecks the previous button and emits
        // idToggled, just as a mouse click does.
        connect(shortcut, &QShortcut::activated, b, [b] { b->setChecked(true); });
    }
    lay->addWidget(payBox);

    // --- cash handed over (a paid sale only; optional) ---
    auto* cashRow = new QHBoxLayout;
    auto* receivedLabel = new QLabel(QStringLiteral("Получено"), this);
    cashRow->addWidget(receivedLabel);
    m_received = new QLineEdit(this);
    m_received->setObjectName(QStringLiteral("edReceived"));
    m_received->setFont(tahoma(19));
    m_received->setMaxLength(20);
    m_received->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_received->setAccessibleName(QStringLiteral("Получено"));
    m_received->setToolTip(QStringLiteral("Сумма, полученная от покупателя (необязательно)"));
    receivedLabel->setBuddy(m_received);
    cashRow->addWidget(m_received);
    m_change = new QLabel(this);
    m_change->setObjectName(QStringLiteral("lblChange"));
    QFont changeFont = tahoma(19);
    changeFont.setBold(true);
    m_change->setFont(changeFont);
    m_change->setMinimumWidth(360);
    m_change->setAccessibleName(QStringLiteral("Сдача"));
    cashRow->addWidget(m_change, 1);
    lay->addLayout(cashRow);

    // --- delivery ---
    auto* orderBox = new QGroupBox(QStringLiteral("Параметры заказа"), this);
    auto* orderLay = new QVBoxLayout(orderBox);
    auto* addressRow = new QHBoxLayout;
    auto* addressLabel = new QLabel(QStringLiteral("Адрес"), orderBox);
    addressRow->addWidget(addressLabel);
    m_address = new QLineEdit(orderBox);
    m_address->setObjectName(QStringLiteral("edAdr"));
    TextLimits::apply(m_address, QStringLiteral("_sales"), QStringLiteral("_ADDRESS"));
    m_address->setAccessibleName(QStringLiteral("Адрес"));
    addressLabel->setBuddy(m_address);
    addressRow->addWidget(m_address, 1);
    orderLay->addLayout(addressRow);
    auto* detailsRow = new QHBoxLayout;
    m_lift = new QCheckBox(QStringLiteral("Лифт"), orderBox);
    m_lift->setObjectName(QStringLiteral("cbLift"));
    m_lift->setAccessibleName(m_lift->text());
    // Checked before the toggled signal is connected, so cbLiftClick() does not run for it; the
    // floor widgets are hidden by hand further down.
    m_lift->setChecked(true);
    detailsRow->addWidget(m_lift);
    m_floorLabel = new QLabel(QStringLiteral("Выбор этажа"), orderBox);
    m_floorLabel->setObjectName(QStringLiteral("floorLabel"));
    detailsRow->addWidget(m_floorLabel);
    m_floor = new QSpinBox(orderBox);
    m_floor->setObjectName(QStringLiteral("seLift"));
    m_floor->setRange(0, 999);
    m_floor->setAccessibleName(QStringLiteral("Выбор этажа"));
    m_floorLabel->setBuddy(m_floor);
    detailsRow->addWidget(m_floor);
    m_parking = new QCheckBox(QStringLiteral("Паркинг"), orderBox);
    m_parking->setObjectName(QStringLiteral("CheckBox_Park1"));
    m_parking->setAccessibleName(m_parking->text());
    detailsRow->addWidget(m_parking);
    m_porch = new QCheckBox(QStringLiteral("Подьезд"), orderBox);
    m_porch->setObjectName(QStringLiteral("cxCheck_Pod"));
    m_porch->setAccessibleName(m_porch->text());
    detailsRow->addWidget(m_porch);
    m_porchNo = new QSpinBox(orderBox);
    m_porchNo->setObjectName(QStringLiteral("Spin_Pod1"));
    m_porchNo->setRange(0, 999);
    m_porchNo->setAccessibleName(QStringLiteral("Подьезд"));
    detailsRow->addWidget(m_porchNo);
    detailsRow->addStretch(1);
    orderLay->addLayout(detailsRow);
    lay->addWidget(orderBox);
    // These match the starting state, lift ticked and porch not. From here on cbLiftClick() and
    // cxCheck_PodClick() keep the visibility in step.
    m_floorLabel->setVisible(false);
    m_floor->setVisible(false);
    m_porchNo->setVisible(false);

    // --- buttons ---
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cxButton1"));
    m_ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Enter pressed in one of the line edits reaches this button, so it confirms the whole dialog.
    m_ok->setDefault(true);
    m_ok->setToolTip(QStringLiteral("Enter"));
    m_ok->setAccessibleName(m_ok->text());
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("cxButton2"));
    m_cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Keeps this button from becoming the default when it gets the focus, so Enter stays with OK.
    m_cancel->setAutoDefault(false);
    m_cancel->setToolTip(QStringLiteral("Esc"));
    m_cancel->setAccessibleName(m_cancel->text());
    for (QPushButton* b : {m_ok, m_cancel})
        b->setMinimumSize(110, 36);
    buttons->addWidget(m_ok);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    lay->addLayout(buttons);

    connectGuarded(m_ok, &QPushButton::clicked, this, &TFormSaveOrder::cxButton1Click);
    connectGuarded(m_cancel, &QPushButton::clicked, this, &TFormSaveOrder::cxButton2Click);
    connectGuarded(m_addButton, &QToolButton::clicked, this, &TFormSaveOrder::cxButton3Click);
    connectGuarded(m_search, &QLineEdit::textChanged, this,
                   &TFormSaveOrder::cxTextEdit1PropertiesChange);
    connect(m_received, &QLineEdit::textChanged, this, &TFormSaveOrder::updateChange);
    // A switch of type toggles two buttons and so calls updateChange() twice; it works from the
    // current state alone, so the repeat does no harm.
    connect(m_pay, &QButtonGroup::idToggled, this, [this] { updateChange(); });
    connect(m_lift, &QCheckBox::toggled, this, &TFormSaveOrder::cbLiftClick);
    connect(m_porch, &QCheckBox::toggled, this, &TFormSaveOrder::cxCheck_PodClick);

    // These three widgets need keys handled before they see them: arrows in the search box, paste
    // in the address and Enter in the list.
    m_search->installEventFilter(this);
    m_address->installEventFilter(this);
    m_grid->view()->installEventFilter(this);
    // Gives the cash box its enabled state and the change label its text before the first signal
    // arrives.
    updateChange();
}

TFormSaveOrder::~TFormSaveOrder() = default;

void TFormSaveOrder::setMode(CheckoutMode mode) {
    m_mode = mode;
}
CheckoutMode TFormSaveOrder::mode() const {
    return m_mode;
}

void TFormSaveOrder::setRemoveListHandler(std::function<void()> f) {
    m_removeList = std::move(f);
}
void TFormSaveOrder::setBeforeSaleHandler(std::function<void()> f) {
    m_beforeSale = std::move(f);
}
void TFormSaveOrder::setShowOrderEditorHandler(std::function<void()> f) {
    m_showOrderEditor = std::move(f);
}
void TFormSaveOrder::setAddClientHandler(std::function<bool(Clients::Fields*)> f) {
    m_addClient = std::move(f);
}

std::optional<PayType> TFormSaveOrder::payType() const {
    // checkedId() is -1 when no button is checked, which becomes an empty optional; OK refuses
    // that in Checkout mode.
    const int id = m_pay->checkedId();
    if (id < 0)
        return std::nullopt;
    return static_cast<PayType>(id);
}

void TFormSaveOrder::setPayType(std::optional<PayType> type) {
    if (type) {
        // A value without a button is ignored and the present choice stays.
        if (QAbstractButton* b = m_pay->button(toInt(*type)))
            b->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    m_pay->setExclusive(false);
    for (QAbstractButton* b : m_pay->buttons())
        b->setChecked(false);
    m_pay->setExclusive(true);
}

void TFormSaveOrder::prepareCheckout() {
    // Reset() leaves no type chosen; this preselects the paid one for a new checkout, which also
    // enables the cash box.
    setPayType(PayType::Paid);
}

QString TFormSaveOrder::address() const {
    return m_address->text();
}
void TFormSaveOrder::setAddress(const QString& text) {
    m_address->setText(text);
}

TFormSaveOrder::Delivery TFormSaveOrder::delivery() const {
    // Floor and porch number are handed over as text even while their boxes are hidden. The lift
    // and porch flags tell the reader whether they apply.
    Delivery d;
    d.address = m_address->text();
    d.lift = m_lift->isChecked();
    d.parking = m_parking->isChecked();
    d.porch = m_porch->isChecked();
    d.floor = m_floor->text();
    d.porchNo = m_porchNo->text();
    return d;
}

std::optional<double> TFormSaveOrder::cashReceived(int saleId) const {
    // The amount is given out solely for the sale it was entered with. If 2000 was taken for sale
    // 57, asking for 57 returns 2000 and asking for 58 returns nothing. Zero stands for no sale
    // and never matches.
    if (saleId == 0 || saleId != m_cashSale)
        return std::nullopt;
    return m_cash;
}

double TFormSaveOrder::orderTotal() const {
    Dataset* lines = m_sql.Q_Order_Materials;
    if (!lines->isActive())
        return 0;
    const QString amount = QStringLiteral("_SUMMA");
    // An unfiltered list can be summed by the dataset itself, without loading its rows here. An
    // invalid result counts as 0.
    if (!lines->isFiltered() && lines->canAggregate(amount)) {
        const QVariant v = lines->aggregate(amount, Dataset::Aggregate::MoneySum);
        return v.isValid() ? v.toDouble() : 0;
    }
    // The rows are added up one by one, so they must all be loaded before rowCount() is read;
    // otherwise the total would cover just those fetched so far. If the field is missing its index
    // is negative and the loop does not run, which gives 0.
    lines->fetchAll();
    const int field = lines->fieldIndex(amount);
    Money::Total total;
    for (int r = 0, n = lines->rowCount(); field >= 0 && r < n; ++r)
        total.add(lines->value(r, field).toDouble());
    return total.value();
}

void TFormSaveOrder::updateChange() {
    // Cash matters only for a paid sale in Checkout mode; otherwise the box is disabled and the
    // label is emptied, though the typed text remains.
    const bool paid = m_mode == CheckoutMode::Checkout && payType() == PayType::Paid;
    m_received->setEnabled(paid);
    const QString text = m_received->text().trimmed();
    double received = 0;
    // An empty box leaves the label empty, while text that is not a number shows a dash in place
    // of a figure. No message appears here, since this runs at each keystroke; readReceived()
    // reports the error on OK.
    if (!paid || text.isEmpty() || !Numbers::read(text, &received)) {
        m_change->setText(paid && !text.isEmpty() ? QStringLiteral("Сдача: —") : QString());
        return;
    }
    // m_total is the stored total, so it has to be refreshed before this is called for a changed
    // order. With a total of 1250, 2000 received shows a change of 750, and 1000 gives -250, shown
    // as 250 missing.
    const double change = Money::round(received - m_total);
    m_change->setText(change < 0 ? QStringLiteral("Не хватает: %1").arg(Money::text(-change))
                                 : QStringLiteral("Сдача: %1").arg(Money::text(change)));
}

bool TFormSaveOrder::readReceived(double total, std::optional<double>* out) {
    // The result is emptied first, so a true return with no value means that no cash was entered.
    // True means that the checkout may go on, not that an amount exists.
    out->reset();
    const QString text = m_received->text().trimmed();
    if (payType() != PayType::Paid || text.isEmpty())
        return true;
    double received = 0;
    // Unlike the live display, a negative amount is refused here. The box gets the focus with its
    // text selected, so typing replaces it.
    if (!Numbers::read(text, &received) || received < 0) {
        Dialogs::instance().error(
            this, QStringLiteral("%1 - не корректная сумма!").arg(m_received->text()));
        m_received->setFocus(Qt::OtherFocusReason);
        m_received->selectAll();
        return false;
    }
    // Both sides are rounded in the same way before the comparison, so digits that the rounding
    // drops cannot make an exact payment look short.
    if (Money::round(received) < Money::round(total)) {
        Dialogs::instance().error(this, QStringLiteral("Получено %1, это меньше суммы заказа %2!")
                                            .arg(Money::text(received), Money::text(total)));
        m_received->setFocus(Qt::OtherFocusReason);
        m_received->selectAll();
        return false;
    }
    *out = Money::round(received);
    return true;
}

QString TFormSaveOrder::chosenClientName() const {
    // Set by OK and still valid after the close, when the list itself has been searched again.
    return m_chosenName;
}
int TFormSaveOrder::chosenClientId() const {
    return m_chosenId;
}

// A snapshot for restoreFields(), taken around the handler that may reset the dialog. The cash box
// is not part of it.
TFormSaveOrder::Fields TFormSaveOrder::fieldsNow() const {
    Fields f;
    f.payType = payType();
    f.search = m_search->text();
    f.address = m_address->text();
    f.lift = m_lift->isChecked();
    f.floor = m_floor->value();
    f.parking = m_parking->isChecked();
    f.porch = m_porch->isChecked();
    f.porchNo = m_porchNo->value();
    return f;
}

void TFormSaveOrder::restoreFields(const Fields& f) {
    setPayType(f.payType);
    if (m_search->text() != f.search) {
        // Without the blocker setText() would fire textChanged and re-run the client search, which
        // moves the current row.
        const QSignalBlocker block(m_search);
        m_search->setText(f.search);
    }
    m_address->setText(f.address);
    // The checkbox signals stay active on purpose: they show or hide the floor and porch boxes to
    // match the restored values.
    m_lift->setChecked(f.lift);
    m_floor->setValue(f.floor);
    m_parking->setChecked(f.parking);
    m_porch->setChecked(f.porch);
    m_porchNo->setValue(f.porchNo);
}

// Returns the fields to their starting state, with the lift ticked and no payment type. The cash
// box is left alone; FormClose() empties it.
void TFormSaveOrder::Reset() {
    setPayType(std::nullopt);
    {
        // The search is not run here. If the list then differs from the empty box, showEvent()
        // notices and runs it.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_address->clear();
    m_lift->setChecked(true);
    m_floor->setValue(0);
    m_parking->setChecked(false);
    m_porch->setChecked(false);
    m_porchNo->setValue(0);
}

// --- handlers ---

void TFormSaveOrder::cxButton1Click() {
    // Asked in both modes, before anything is stored or saved. Any answer but Yes leaves the
    // dialog open with its fields untouched.
    if (m_address->text().isEmpty()) {
        const QMessageBox::StandardButton answer = Dialogs::instance().message(
            this, QStringLiteral("Не заполнен адрес и телефон! Продолжить?"),
            QStringLiteral("Информация"), Dialogs::Icon::Information,
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The callers read the client of this moment after the close, when the list has moved.
    Dataset* clients = m_sql.Q_CheckoutClients;
    // With no row to read, the id becomes 0 and the name empty. The 0 goes into the order and is
    // recognised again after the save.
    const bool none = !clients->isActive() || clients->isEmpty();
    m_chosenId = none ? 0 : clients->fieldValue(kId).toInt();
    m_chosenName = none ? QString() : clients->fieldValue(kUser).toString();
    // Outside Checkout mode no order is built and no payment type is demanded; the caller takes
    // the values from the accessors.
    if (m_mode != CheckoutMode::Checkout) {
        accept();
        return;
    }
    const std::optional<PayType> type = payType();
    if (!type) {
        Dialogs::instance().error(this, QStringLiteral("Не выбран тип оплаты!"));
        return;
    }

    // What the customer handed over is checked against the order as it stands now.
    m_total = orderTotal();
    // Brings the label in line with the fresh total, so it agrees with the figure an error message
    // below may quote.
    updateChange();
    std::optional<double> cash;
    if (!readReceived(m_total, &cash))
        return;

    // Filled completely before the handler below runs, because that handler may reset the widgets
    // these values come from.
    Checkout::Order order;
    order.clientId = m_chosenId;
    order.payType = *type;
    order.address = m_address->text();
    order.lift = m_lift->isChecked();
    order.parking = m_parking->isChecked();
    if (m_porch->isChecked())
        order.porch = m_porchNo->value();
    // The floor is passed on just when there is no lift, as the porch number is just when its box
    // is ticked. Otherwise the order keeps its own default, so a number left in a hidden box is
    // not saved.
    if (!m_lift->isChecked())
        order.floor = m_floor->value();
    order.tempId = m_sql.CurrentTempId;
    if (m_beforeSale) {
        // The open order editor writes its sale back and resets this dialog on its way out;
        // the new sale's fields stay for the editor that opens on it.
        const Fields typed = fieldsNow();
        // A failure here ends the checkout before anything is saved. The typed fields are put back
        // first, so the user can press OK again without re-entering them.
        try {
            m_beforeSale();
        } catch (...) {
            restoreFields(typed);
            throw;
        }
        restoreFields(typed);
    }
    // If this throws, the steps below are skipped: LastSaleID and the remembered cash keep their
    // former values, and the dialog stays open.
    const int sale = Checkout::saveOrder(m_sql, order);
    if (order.clientId == 0) {
        // With nobody listed the sale went to the walk-in client, now the current row.
        m_chosenId = clients->fieldValue(kId).toInt();
        m_chosenName = clients->fieldValue(kUser).toString();
    }
    m_sql.LastSaleID = sale;
    // Stored together, so that cashReceived() can tell which sale the amount belongs to. An empty
    // amount is stored too and replaces that of the sale before.
    m_cashSale = sale;
    m_cash = cash;

    // These steps follow the save because they depend on it: the list is removed, the datasets are
    // read again, and the editor is shown last, over fresh data.
    if (m_removeList)
        m_removeList();
    m_sql.QueryCloseOpen(m_sql.Q_Order_Materials);
    m_sql.QueryCloseOpen(m_sql.Q_Materials);
    m_sql.Q_Edit_Order->close();
    m_sql.Q_Edit_Order->open();
    if (m_showOrderEditor)
        m_showOrderEditor();
    // Comes last because closing clears the search and cash boxes; the editor above opens while
    // this dialog still holds its fields.
    accept();
}

void TFormSaveOrder::cxButton2Click() {
    reject();
}

void TFormSaveOrder::cxButton3Click() {
    if (!m_addClient)
        return;
    Clients::Fields fields;
    // False means that no client is to be added, and the filled fields are ignored.
    if (!m_addClient(&fields))
        return;
    Clients::add(m_sql, m_sql.Q_CheckoutClients, fields);
}

void TFormSaveOrder::cxTextEdit1PropertiesChange() {
    runSearch(m_search->text());
}

// A re-run of the checkout's own list that lands on the first client.
void TFormSaveOrder::runSearch(const QString& text) {
    Clients::search(m_sql.Q_CheckoutClients, text);
}

void TFormSaveOrder::cbLiftClick() {
    // The floor is asked for only without a lift. Hiding the box keeps its number, which shows
    // again when the lift is unticked.
    const bool chooseFloor = !m_lift->isChecked();
    m_floorLabel->setVisible(chooseFloor);
    m_floor->setVisible(chooseFloor);
}

void TFormSaveOrder::cxCheck_PodClick() {
    m_porchNo->setVisible(m_porch->isChecked());
}

void TFormSaveOrder::pasteAddress() {
    QString text = trimControls(QGuiApplication::clipboard()->text());
    // The pair goes first so that one line break gives one space: "Main 5\r\nflat 2" becomes "Main
    // 5 flat 2". Replacing the single characters first would leave two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // A clipboard filled on this platform breaks lines with a bare LF: a one-line box takes
    // those as spaces as well.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Replaces the whole address, not a selection; a clipboard without text leaves it empty.
    m_address->setText(text);
}

void TFormSaveOrder::FormClose() {
    {
        // Blocked so that clearing the box does not start a search of its own; one is run
        // explicitly below.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    // The amount handed over belongs to one sale: the next checkout starts without it.
    m_received->clear();
    // Moves the current row of the client list, which is why OK stores the chosen client before
    // closing.
    runSearch(QString());
    // The clients window's list shows what was done here: a client added, the walk-in client
    // of a sale, the balance a debt sale moved.
    Clients::rereadOtherLists(m_sql, m_sql.Q_CheckoutClients);
}

void TFormSaveOrder::done(int result) {
    // OK, Cancel, Esc and the window's close button all end here. The base call hides the dialog
    // first, and the clean-up is finished by the time exec() returns to its caller.
    QDialog::done(result);
    guard(this, [this] { FormClose(); });
}

void TFormSaveOrder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a parent there is no window to centre over, so the screen is used. In a free area of
    // 1920 by 1040 from the corner, the 808 by 502 dialog moves to (556, 269).
    if (!parentWidget()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    m_search->setFocus(Qt::OtherFocusReason);
    // The order may have changed while the dialog was hidden, so the total is taken again before
    // any cash is typed.
    guard(this, [this] {
        m_total = orderTotal();
        updateChange();
    });
    // The list matches the search box above it, whatever ran it while the dialog was hidden.
    if (Clients::searchText(m_sql.Q_CheckoutClients) != m_search->text())
        guard(this, [this] { runSearch(m_search->text()); });
}

bool TFormSaveOrder::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // Only key events may be cast to QKeyEvent below. Releases and shortcut overrides are let
    // through for the sake of the address box.
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);

    if (watched == m_address) {
        // The box's own paste never runs: Ctrl+V replaces the whole text by the cleaned
        // clipboard text on key down, and the key's release and its character are swallowed.
        if (isCtrlV(key) || key->text() == QString(QChar(22))) {
            // The paste runs on the press alone; acting on the other events of the same keystroke
            // would repeat it. The character test above has no part in starting it.
            if (t == QEvent::KeyPress && isCtrlV(key))
                guard(this, [this] { pasteAddress(); });
            if (t == QEvent::ShortcutOverride)
                event->accept(); // no application shortcut takes the key either
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }

    // The search box and the list need the press only.
    if (t != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int k = key->key();
    // The keypad flag is masked out so that keypad arrows work as well. With Shift or Ctrl held
    // the key stays with the search box.
    if (watched == m_search && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown)) {
        // The list moves while the search box keeps the keyboard.
        QKeyEvent copy(QEvent::KeyPress, k, Qt::NoModifier);
        // The copy passes through this filter again with the list as its target; being neither
        // Return nor Enter, it goes on to the view and moves the row.
        QApplication::sendEvent(m_grid->view(), &copy);
        return true;
    }
    // The list would otherwise take Enter for itself. Clicking the button runs the same checks as
    // a mouse click.
    if (watched == m_grid->view() && (k == Qt::Key_Return || k == Qt::Key_Enter)) {
        m_ok->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
