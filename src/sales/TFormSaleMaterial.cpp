/*
 * Shows one recorded sale with its totals and carries out returns, line deletion, transfer and
 * editing on it. Both entry points, openSale() and editFromOrderEditor(), go through prepare(),
 * which puts the journal on the sale and keeps its id, and both restore the journal's period at
 * the end. Returns and deletions follow one sequence: check or confirm, let an editor write its
 * copy back, change the data through SaleDocument, refresh the datasets, then close if the journal
 * no longer stands on this sale. The steps share the journal's current row, the line dataset and
 * the kept id, so their order matters.
 */
#include "sales/TFormSaleMaterial.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "base/Numbers.h"
#include "data/Enums.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kId = QStringLiteral("_ID");
const QString kProduct = QStringLiteral("_ID_PRODUCT");
const QColor kGold(254, 233, 132);       // cxStyleGoldBg
const QColor kOtherGoods(254, 254, 222); // cxStyleDEFEFE

// Compared without regard to case because the spelling of field names varies: the grid column is
// declared as _SUMMA_CLIENT while the name tested here is _summa_client.
bool isClientColumn(const QString& field) {
    return field.compare(QLatin1String("_COUNT_CLIENT"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("_PRICE_CLIENT"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("_summa_client"), Qt::CaseInsensitive) == 0;
}

const GridColumns& lineColumns() {
    static const GridColumns columns = {
        col("_NAME").caption("Товар").width(260),
        col("_DIMENSION").caption("Единица").width(70),
        number("_COUNT_CLIENT").caption("Кол-во (Клиент)").width(90),
        money("_PRICE_CLIENT").caption("Цена (Клиент)").width(90),
        money("_SUMMA_CLIENT").caption("Сумма (Клиент)").width(100),
        number("_COUNT").caption("Кол-во").width(70),
        money("_PRICE").caption("Цена").width(90),
        money("_SUMMA").caption("Сумма").width(100),
        col("_ID_PRODUCT").hidden(),
    };
    return columns;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    QPushButton* b = namedButton(parent, QString::fromLatin1(name), text);
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this Enter
    // could press one of them, "Удалить" or "Возврат" included.
    b->setAutoDefault(false);
    return b;
}

QLabel* totalLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    f.setBold(true);
    f.setUnderline(true);
    l->setFont(f);
    return l;
}

// Money sum of a column over the lines (each amount rounded to the kopeck); invalid when no
// line has a value in it.
QVariant lineSum(Dataset* lines, const QString& field) {
    if (!lines->isActive())
        return QVariant();
    // Rows that have not been fetched yet would be missing from rowCount() and so from the sum.
    lines->fetchAll();
    const int f = lines->fieldIndex(field);
    // A field the dataset does not have counts as "no value", which hides its label instead of
    // showing a zero.
    if (f < 0)
        return QVariant();
    Money::Total s;
    for (int r = 0; r < lines->rowCount(); ++r) {
        const QVariant v = lines->value(r, f);
        // Nulls are skipped, not taken as 0: 10.50, null and 4.25 give 14.75, nulls alone give an
        // invalid result, and a single 0 gives a valid 0 that is shown.
        if (!v.isNull())
            s.add(v.toDouble());
    }
    return s.any() ? QVariant(s.value()) : QVariant();
}

} // namespace

struct TFormSaleMaterial::Private {
    TSQL& sql;
    BoundGrid* grid = nullptr;
    QPushButton* excel = nullptr;
    QPushButton* back = nullptr;
    QPushButton* editor = nullptr;
    QPushButton* transfer = nullptr;
    QPushButton* remove = nullptr;
    QList<QPushButton*> print;
    QLabel* total = nullptr;
    QLabel* clientTotal = nullptr;
    QLabel* clientOther = nullptr;
    QLabel* other = nullptr;
    std::function<void(int, bool)> saleEditor;
    std::function<void(const Transfer&)> onTransfer;
    std::function<void(Dataset*, PrintKind)> printSale;
    std::function<bool(int)> beforeChange;
    // Set by cxButton1Click() and read by openSale() after the modal loop, which delays the
    // transferred() signal until the window is gone.
    bool transferred = false;
    // Kept apart from the journal's current row on purpose: comparing the two is how
    // closeIfSaleGone() notices that the journal has moved to another sale.
    int saleId = 0; // the sale shown

    explicit Private(TSQL& s) : sql(s) {}
    Dataset* lines() const { return sql.Q_Sale_Material; }
    Dataset* sales() const { return sql.Q_Sales; }
};

TFormSaleMaterial::TFormSaleMaterial(TSQL& sql, QWidget* parent)
    : QDialog(parent), d(new Private(sql)) {
    setObjectName(QStringLiteral("FormSaleMaterial"));
    setWindowTitle(QStringLiteral("Накладная"));
    setAccessibleName(QStringLiteral("Накладная"));
    setModal(true);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1000, 560);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    d->excel = button(this, "cxButton3", QStringLiteral("Excel"));
    d->back = button(this, "cxButton4", QStringLiteral("Возврат"));
    d->editor = button(this, "cxButton5", QStringLiteral("Редактор"));
    d->transfer = button(this, "cxButton1", QStringLiteral("Перенести"));
    d->remove = button(this, "cxButton2", QStringLiteral("Удалить"));
    for (QPushButton* b : {d->excel, d->back, d->editor, d->transfer, d->remove})
        top->addWidget(b);
    // Hidden until prepare() meets an estimate, the one payment type that has this button.
    d->transfer->hide();
    top->addStretch(1);
    // Right to left: "Печать", "Чек", "Печать (Клиент)", "Чек (Клиент)". Each prints the sale's
    // lines as the document of its kind once the report window is installed (setPrintSale).
    for (PrintKind kind :
         {PrintKind::CheckClient, PrintKind::SaleClient, PrintKind::Check, PrintKind::Sale}) {
        QPushButton* b = button(this, print_kinds::buttonName(kind).toLatin1().constData(),
                                print_kinds::caption(kind));
        b->setProperty("Tag", print_kinds::tag(kind));
        b->setEnabled(false);
        top->addWidget(b);
        d->print << b;
        // The kind is captured by value, since the loop variable changes, while the hook is looked
        // up at the click, so one installed or replaced later is used.
        connectGuarded(b, &QPushButton::clicked, this, [this, kind] {
            if (d->printSale)
                d->printSale(d->lines(), kind);
        });
    }
    // No click is connected to this button here; cxButton3() hands it out to whoever supplies the
    // export.
    d->excel->setEnabled(false);
    lay->addLayout(top);

    d->grid = new BoundGrid(this);
    d->grid->setObjectName(QStringLiteral("cxGrid1"));
    d->grid->setAccessibleName(QStringLiteral("Строки накладной"));
    d->grid->view()->setAccessibleName(QStringLiteral("Строки накладной"));
    d->grid->setColumns(lineColumns());
    d->grid->setDataset(sql.Q_Sale_Material);
    d->grid->setMultiSelect(true);
    QFont bold = font();
    bold.setBold(true);
    d->grid->setSelectionFont(bold);
    d->grid->setEmptyText(QStringLiteral("Данных нет..."));
    // The minimum is lowered first, because a larger one set by the style would override the row
    // height below. That height is measured with the bold font, so that selected rows, which are
    // drawn bold, fit too.
    d->grid->view()->verticalHeader()->setMinimumSectionSize(1);
    d->grid->view()->verticalHeader()->setDefaultSectionSize(QFontMetrics(bold).height() + 8);
    d->grid->setFitColumns(true);
    // Runs for a cell of the given row and field. In a row whose _ID_PRODUCT is 0 or null,
    // _PRICE_CLIENT is first made gold and then light yellow; in a row with product 12 it stays
    // gold.
    d->grid->setStyleRule([this](int row, const QString& field) {
        BoundGrid::CellStyle s;
        if (isClientColumn(field))
            s.background = kGold;
        // The row rule comes after the column rule: other goods are light yellow throughout.
        if (d->lines()->value(row, kProduct).toInt() == 0)
            s.background = kOtherGoods;
        return s;
    });
    lay->addWidget(d->grid, 1);

    auto* bottom = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    d->clientTotal = totalLabel(this, "cxLabel2");
    d->clientOther = totalLabel(this, "cxLabel3");
    d->total = totalLabel(this, "cxLabel1");
    d->other = totalLabel(this, "cxLabel4");
    left->addWidget(d->clientTotal);
    left->addWidget(d->clientOther);
    right->addWidget(d->total);
    right->addWidget(d->other);
    bottom->addLayout(left);
    bottom->addStretch(1);
    bottom->addLayout(right);
    lay->addLayout(bottom);

    connectGuarded(d->back, &QPushButton::clicked, this, &TFormSaleMaterial::cxButton4Click);
    connectGuarded(d->remove, &QPushButton::clicked, this, &TFormSaleMaterial::cxButton2Click);
    connectGuarded(d->transfer, &QPushButton::clicked, this, &TFormSaleMaterial::cxButton1Click);
    connectGuarded(d->editor, &QPushButton::clicked, this, &TFormSaleMaterial::cxButton5Click);
    Dataset* lines = sql.Q_Sale_Material;
    // A recalculation walks the whole dataset, so changes made while the window is hidden are
    // ignored. openSale() therefore has to fill the totals itself before showing.
    const auto totals = [this] {
        if (isVisible())
            updateTotals();
    };
    connectGuarded(lines, &Dataset::reset, this, totals);
    connectGuarded(lines, &Dataset::rowChanged, this, totals);
    connectGuarded(lines, &Dataset::rowRemoved, this, totals);
    connectGuarded(lines, &Dataset::rowInserted, this, totals);
}

TFormSaleMaterial::~TFormSaleMaterial() {
    // Frees only the struct: the widgets it points to are children of the window and are deleted
    // with it, and the datasets belong to the TSQL side.
    delete d;
}

void TFormSaleMaterial::setSaleEditor(std::function<void(int, bool)> f) {
    d->saleEditor = std::move(f);
    // The button follows the hook, so passing an empty function disables it again.
    d->editor->setEnabled(bool(d->saleEditor));
}

void TFormSaleMaterial::setBeforeSaleChange(std::function<bool(int saleId)> f) {
    d->beforeChange = std::move(f);
}

void TFormSaleMaterial::setTransferHandler(std::function<void(const Transfer&)> f) {
    d->onTransfer = std::move(f);
}

QPushButton* TFormSaleMaterial::cxButton3() const {
    return d->excel;
}
void TFormSaleMaterial::setPrintSale(std::function<void(Dataset* lines, PrintKind kind)> f) {
    d->printSale = std::move(f);
    for (QPushButton* b : d->print)
        b->setEnabled(bool(d->printSale));
}

// Returns true with the journal on the sale and its period possibly lifted, in which case the
// caller must call restorePeriod() with the same placement when it has finished.
bool TFormSaleMaterial::prepare(int saleId, SalesJournal::Placement* placement) {
    *placement = SalesJournal::placeOn(d->sql, saleId);
    if (placement->result != SalesJournal::Placed::OnSale) {
        // The period is put back here on failure, because callers return at once on false and
        // never reach their own restorePeriod().
        SalesJournal::restorePeriod(d->sql, *placement);
        Dialogs::instance().error(
            this,
            placement->result == SalesJournal::Placed::WithoutLines
                ? QStringLiteral("В накладной №  %1 не осталось ни одной позиции.").arg(saleId)
                : QStringLiteral("Накладная №  %1 не найдена.").arg(saleId));
        return false;
    }
    Dataset* sales = d->sales();
    // Set only after the placement has succeeded, so a refused sale leaves the earlier id in
    // place.
    d->saleId = saleId;
    setWindowTitle(sales->fieldValue(QStringLiteral("_NUM")).toString() + QStringLiteral(" от ") +
                   Clock::displayText(sales->fieldValue(QStringLiteral("_DATE_TIME"))));
    // A screen reader names the window by the sale it shows, as every list names a sale.
    setAccessibleName(QStringLiteral("Накладная №  %1").arg(saleId));
    // An estimate swaps the buttons: "Перенести" is shown and "Возврат" and "Редактор" are hidden;
    // for other payment types it is the reverse. "Удалить" stays for both.
    const bool estimate =
        sales->fieldValue(QStringLiteral("_TYPE_PAY")).toInt() == toInt(PayType::Estimate);
    d->back->setVisible(!estimate);
    d->editor->setVisible(!estimate);
    d->transfer->setVisible(estimate);
    // The lines follow the journal's row; a failed detail read is reported here.
    Dataset* lines = d->lines();
    if (!lines->isActive() || lines->isFailed())
        d->sql.QueryCloseOpen(lines);
    return true;
}

bool TFormSaleMaterial::openSale(int saleId) {
    SalesJournal::Placement placement;
    if (!prepare(saleId, &placement))
        return false;
    // The same window object can be shown many times, and a flag left over from an earlier
    // transfer would raise the signal again.
    d->transferred = false;
    // Needed here because the dataset signals do not update the totals while the window is hidden.
    updateTotals();
    Dialogs::instance().execWindow(this);
    // The window works on the journal's current row, so the period may come back only after the
    // modal loop has ended. The signal follows last, when the journal is in its usual state again.
    SalesJournal::restorePeriod(d->sql, placement);
    if (d->transferred)
        emit transferred();
    return true;
}

bool TFormSaleMaterial::editFromOrderEditor(int saleId) {
    SalesJournal::Placement placement;
    if (!prepare(saleId, &placement))
        return false;
    // Reached without executing this window, so the editor opens directly; the period is restored
    // once it returns.
    runEditor(true);
    SalesJournal::restorePeriod(d->sql, placement);
    return true;
}

void TFormSaleMaterial::updateTotals() {
    Dataset* lines = d->lines();
    // The texts are Cyrillic narrow literals and so are read as UTF-8 below, while the field names
    // are plain ASCII.
    const struct {
        QLabel* label;
        const char* field;
        const char* text;
    } rows[] = {
        {d->total, "_SUMMA_TOTAL", "Общая сумма: %1"},
        {d->clientTotal, "_SUMMA_CLIENT_TOTAL", "Общая сумма (Клиент): %1"},
        {d->clientOther, "_SUMMA_CLIENT_other", "Другие товары (Клиент): %1"},
        {d->other, "_SUMMA_other", "Другие товары: %1"},
    };
    for (const auto& r : rows) {
        const QVariant s = lineSum(lines, QString::fromLatin1(r.field));
        // A sum without any value hides its label, so a sale whose lines all have null in
        // _SUMMA_other shows no "Другие товары" total.
        r.label->setVisible(s.isValid());
        if (s.isValid())
            r.label->setText(QString::fromUtf8(r.text).arg(Money::text(s.toDouble())));
    }
}

void TFormSaleMaterial::cxButton4Click() {
    Dataset* lines = d->lines();
    if (!lines->isActive() || lines->isEmpty())
        return;
    // The line's id and count are taken before the input dialog, so the number typed applies to
    // the line that was current when the button was pressed.
    const int lineId = lines->fieldValue(kId).toInt();
    const double lineCount = lines->fieldValue(QStringLiteral("_COUNT")).toDouble();
    bool ok = false;
    const QString text = Dialogs::instance().inputText(
        this,
        QStringLiteral("Возврат товара - ") + lines->fieldValue(QStringLiteral("_NAME")).toString(),
        QStringLiteral("Количество:"), QString(), &ok);
    // Confirming an empty field is treated like cancelling: no message and no change.
    if (!ok || text.trimmed().isEmpty())
        return;
    const Numbers::Reading n = Numbers::read(text);
    if (!n.ok) {
        Dialogs::instance().error(this, n.error);
        return;
    }
    // The check gets the line's count and the wanted count and answers with the reason for
    // refusal; an empty text means the return may go on.
    const QString why = SaleDocument::checkReturnCount(lineCount, n.value);
    if (!why.isEmpty()) {
        Dialogs::instance().error(this, why);
        return;
    }
    // Read before the editor hook and the refresh, either of which can move the current row or
    // take the line away, while the messages still need its name.
    const QString name = lines->fieldValue(QStringLiteral("_NAME")).toString();
    // Comes after all the checks, so that a cancelled or refused return does not close an open
    // editor.
    if (!beforeSaleChange())
        return;
    const SaleDocument::ReturnOutcome r =
        SaleDocument::returnGoods(*d->sql.SQL_Connection, lineId, n.value);
    SaleDocument::refreshAfterChange(d->sql);
    // The message uses only the outcome and the saved name, so it can follow the refresh. Closing
    // comes last because the message still has this window as its parent.
    tellPayout(r, name);
    closeIfSaleGone();
}

void TFormSaleMaterial::tellPayout(const SaleDocument::ReturnOutcome& r, const QString& name) {
    QString message = QStringLiteral("Сумма для выдачи:\r\r\nКлиент - ") +
                      Money::text(r.clientPayout) + QStringLiteral("\r\nСумма - ") +
                      Money::text(r.payout);
    // A sale on debt gets a further paragraph, so that the seller sees how much went to lower the
    // debt and how much is to be handed out.
    if (r.debtSale)
        message += QStringLiteral("\r\n\r\nДолг по накладной уменьшен на ") +
                   Money::text(r.debtReduced) +
                   QStringLiteral(": выдается только то, что превышает остаток долга.");
    Dialogs::instance().info(this, message);
    // Told after the payout, and as an addition to it: the change has already been made by then
    // and nothing here takes it back.
    if (r.materialMissing)
        Dialogs::instance().error(this, name + QStringLiteral(" не найден!"));
}

// With no hook installed nothing can be holding the lines, so the answer is true and the change
// goes on.
bool TFormSaleMaterial::beforeSaleChange() {
    // An editor holding this sale's lines writes them back first, so that its copy never lands
    // over the change about to be made.
    return !d->beforeChange || d->beforeChange(d->saleId);
}

void TFormSaleMaterial::cxButton2Click() {
    Dataset* lines = d->lines();
    if (!lines->isActive() || lines->isEmpty())
        return;
    // Acts on the dataset's current row, not on the grid's selection, and keeps its id and name
    // because the row may be gone after the deletion.
    const int lineId = lines->fieldValue(kId).toInt();
    const QString name = lines->fieldValue(QStringLiteral("_NAME")).toString();
    if (!Dialogs::instance().confirm(this, QStringLiteral("Вы уверены? Позиция будет удалена!")))
        return;
    if (!beforeSaleChange())
        return;
    const SaleDocument::DeleteOutcome r = SaleDocument::deleteLine(*d->sql.SQL_Connection, lineId);
    SaleDocument::refreshAfterChange(d->sql);
    // The payout is told only when the deletion really paid money out; otherwise the line
    // disappears without a message.
    if (r.paidOut)
        tellPayout(r.money, name);
    closeIfSaleGone();
}

void TFormSaleMaterial::closeIfSaleGone() {
    // A sale without lines is no longer listed: the journal has moved on to another sale, whose
    // lines this window must not show as this one's.
    Dataset* sales = d->sales();
    // If sale 15 is shown and its last line goes, the journal is either empty or on another sale,
    // say 14, and the window closes; while it still stands on 15 the window stays open.
    if (isVisible() && (sales->isEmpty() || sales->fieldValue(kId).toInt() != d->saleId))
        close();
}

void TFormSaleMaterial::cxButton1Click() {
    Dataset* sales = d->sales();
    if (!sales->isActive() || sales->isEmpty())
        return;
    if (!Dialogs::instance().confirm(
            this, QStringLiteral("Вы уверены? Накладная будет перенесена в текущий заказ.")))
        return;
    if (!beforeSaleChange())
        return;
    // The row is read after the editor hook, and the id passed to the procedure is the one used in
    // the caption.
    const int saleId = sales->fieldValue(kId).toInt();
    const ProcResultSet r =
        d->sql.call(QStringLiteral("TransferOrder"), {{QStringLiteral("id_sale"), saleId}});
    // Everything the receiver needs is copied from the journal row now, before close() leads to
    // the refresh in done().
    Transfer t;
    t.tempId = r.value(0, QStringLiteral("_id")).toInt();
    t.caption = QStringLiteral("Накладная № %1").arg(saleId);
    t.clientId = sales->fieldValue(QStringLiteral("_ID_USER")).toInt();
    t.address = sales->fieldValue(QStringLiteral("_ADDRESS")).toString();
    d->transferred = true;
    // The checkout's client list stands on the estimate's client.
    Dataset* clients = d->sql.Q_CheckoutClients;
    // The client list is moved before the handler runs, because the handler expects it to stand on
    // the sale's client already.
    if (clients->isActive())
        clients->locate(kId, t.clientId);
    // The handler runs while this window is still open; the transferred() signal comes later, from
    // openSale().
    if (d->onTransfer)
        d->onTransfer(t);
    close();
}

void TFormSaleMaterial::cxButton5Click() {
    runEditor(false);
}

// Does nothing without a hook or a current sale. The hook is expected to return only when the
// editing is over, since the lines are refreshed straight after it.
void TFormSaleMaterial::runEditor(bool fromOrderEditor) {
    Dataset* sales = d->sales();
    if (!d->saleEditor || !sales->isActive() || sales->isEmpty())
        return;
    d->saleEditor(sales->fieldValue(kId).toInt(), fromOrderEditor);
    // Brings in what the editor has written; a dataset that is not active is left closed.
    if (d->lines()->isActive())
        d->lines()->refresh();
}

// Accepting, rejecting and closing a visible dialog all end here, so the refresh is tied to the
// closing itself and not to a particular button.
void TFormSaleMaterial::done(int result) {
    // Run under guard() because an exception leaving this method would skip QDialog::done() and
    // keep the modal window open.
    guard(this, [this] { SaleDocument::refreshOnClose(d->sql); });
    QDialog::done(result);
}
