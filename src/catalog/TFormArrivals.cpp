/*
 * Puts a modal window over an ArrivalJournal and turns its buttons, date boxes and search box into
 * calls on that object. The grid is bound to the journal's dataset, and the dataset's signals lead
 * back to the status line, which shows the total at once when it is known and otherwise after a
 * pause. Showing the dialog opens the journal and done() closes it. Search text is passed on at
 * each change, while dates take effect only through their button.
 */
#include "catalog/TFormArrivals.h"

#include "data/Arrivals.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/BoundGrid.h"
#include "widgets/Buttons.h"
#include "widgets/DateTyping.h"
#include "widgets/Dialogs.h"
#include "widgets/GridColumns.h"
#include "widgets/Guard.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Lowest day of both date boxes, doubling as the mark for "no date". The day itself therefore
// cannot be used as a real limit.
const QDate kNoDate(1900, 1, 1);
// A list not read to its end is counted after the rows are shown, and not while the search text
// is being typed: counting a long list costs more than showing its first screen (a one-letter
// text on a large journal: a few hundred milliseconds), and a key pressed meanwhile waits for it.
// Keys of a word come 100-300 ms apart; the count waits for a longer pause.
constexpr int kCountDelayMs = 400;

// The list is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const GridColumns& journalColumns() {
    static const GridColumns columns = {
        dateTime("_CREATE").caption("Дата").width(130),
        col("_NAME").caption("Материал").width(300),
        number("_COUNT").caption("Кол-во").width(80).align(Qt::AlignCenter),
        money("_PRICE_OPT").caption("Цена ОПТ").width(100),
        money("_PRICE_ROZN").caption("Цена РОЗН").width(100),
        col("_SUPPLIER").caption("Поставщик").width(180),
        col("_EVENT").caption("Тип").width(120),
    };
    return columns;
}

QDateEdit* dateBox(QWidget* parent, const char* name, const QString& accessible) {
    auto* box = new QDateEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setAccessibleName(accessible);
    box->setCalendarPopup(true);
    // The minimum has to be set before clearDate() below, which reads it back from the box.
    box->setMinimumDate(kNoDate);
    // Qt shows this text in place of the date when the box stands at its minimum. It is a blank
    // because an empty string would switch the feature off and show the minimum as an ordinary
    // date.
    box->setSpecialValueText(QStringLiteral(" "));
    box->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    TFormArrivals::clearDate(box);
    DateTyping::install(box);
    return box;
}

} // namespace

TFormArrivals::TFormArrivals(TSQL& sql, QWidget* parent)
    : QDialog(parent), m_journal(std::make_unique<ArrivalJournal>(sql)) {
    setObjectName(QStringLiteral("FormArrivals"));
    setWindowTitle(QStringLiteral("Приходы"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(1000, 600);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_new = namedButton(this, "cxButton1", QStringLiteral("Новый"));
    m_delete = namedButton(this, "cxButton2", QStringLiteral("Удалить"));
    m_from = dateBox(this, "cxDateEdit1", QStringLiteral("Показать за период от"));
    m_to = dateBox(this, "cxDateEdit2", QStringLiteral("до"));
    m_apply = namedButton(this, "cxButton3", QStringLiteral("Применить"));
    m_clear = namedButton(this, "cxButton4", QStringLiteral("Очистить"));
    top->addWidget(m_new);
    top->addWidget(m_delete);
    top->addSpacing(20);
    top->addWidget(new QLabel(QStringLiteral("Показать за период от:"), this));
    top->addWidget(m_from);
    top->addWidget(new QLabel(QStringLiteral("до"), this));
    top->addWidget(m_to);
    top->addWidget(m_apply);
    top->addWidget(m_clear);
    top->addStretch();
    layout->addLayout(top);

    auto* searchGroup = new QGroupBox(QStringLiteral("Поиск"), this);
    auto* searchLayout = new QVBoxLayout(searchGroup);
    m_search = new QLineEdit(searchGroup);
    m_search->setObjectName(QStringLiteral("cxTextEdit1"));
    m_search->setAccessibleName(QStringLiteral("Поиск"));
    m_search->setPlaceholderText(QStringLiteral("Материал,  поставщик, тип..."));
    QFont f = m_search->font();
    f.setPointSize(11);
    m_search->setFont(f);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchGroup);

    auto* listGroup = new QGroupBox(QStringLiteral("Список"), this);
    auto* listLayout = new QVBoxLayout(listGroup);
    m_grid = new BoundGrid(listGroup);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->view()->setAccessibleName(QStringLiteral("Список"));
    m_grid->setColumns(journalColumns());
    m_grid->setEmptyText(QStringLiteral("Данных нет..."));
    m_grid->setCellAutoHeight(true);
    // The grid gets the journal's own dataset, the same one the status line listens to, so a
    // search, a range or a deletion needs no separate call to the grid here.
    m_grid->setDataset(m_journal->dataset());
    listLayout->addWidget(m_grid);
    layout->addWidget(listGroup, 1);

    m_status = new QStatusBar(this);
    m_status->setObjectName(QStringLiteral("dxStatusBar1"));
    m_status->setSizeGripEnabled(false);
    layout->addWidget(m_status);
    m_count = new QTimer(this);
    // Starting a running timer begins its wait again, so a run of changes ends in one count after
    // the last of them.
    m_count->setSingleShot(true);
    m_count->setInterval(kCountDelayMs);
    connectGuarded(m_count, &QTimer::timeout, this, &TFormArrivals::showCount);

    connectGuarded(m_new, &QPushButton::clicked, this, &TFormArrivals::cxButton1Click);
    connectGuarded(m_delete, &QPushButton::clicked, this, &TFormArrivals::cxButton2Click);
    connectGuarded(m_apply, &QPushButton::clicked, this, &TFormArrivals::cxButton3Click);
    connectGuarded(m_clear, &QPushButton::clicked, this, &TFormArrivals::cxButton4Click);
    connectGuarded(m_search, &QLineEdit::textChanged, this, &TFormArrivals::searchChanged);
    Dataset* ds = m_journal->dataset();
    // These four signals share one handler that asks the journal afresh instead of adjusting a
    // number, so the order in which they arrive does not matter. They are connected last because
    // updateStatus() uses m_status and m_count, which must exist by then.
    connectGuarded(ds, &Dataset::reset, this, &TFormArrivals::updateStatus);
    connectGuarded(ds, &Dataset::currentChanged, this, &TFormArrivals::updateStatus);
    connectGuarded(ds, &Dataset::rowRemoved, this, &TFormArrivals::updateStatus);
    connectGuarded(ds, &Dataset::rowInserted, this, &TFormArrivals::updateStatus);
}

// Defined here because unique_ptr needs the full ArrivalJournal type to delete it, and the header
// only declares that class.
TFormArrivals::~TFormArrivals() = default;

// Until a picker is set, or after an empty one is passed, the "Новый" button does nothing.
void TFormArrivals::setPickDelivery(PickDelivery pick) {
    m_pick = std::move(pick);
}

ArrivalJournal& TFormArrivals::journal() const {
    return *m_journal;
}
void TFormArrivals::clearDate(QDateEdit* box) {
    box->setDate(box->minimumDate());
}

// Compares with the box's own minimum, so it agrees with clearDate() for any box whose minimum is
// set.
bool TFormArrivals::isEmptyDate(const QDateEdit* box) {
    return box->date() <= box->minimumDate();
}

// updateStatus() is also called directly, so the status line is set even if opening the journal
// sends no dataset signal.
void TFormArrivals::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guard(this, [this] { m_journal->open(); });
    updateStatus();
}

// QDialog sends accept, reject and the window's close button through done(), so the journal is
// closed here for each of these ways out. The base call comes first and hides the window before
// its rows go.
void TFormArrivals::done(int result) {
    QDialog::done(result);
    m_journal->close();
}

// A known count is written at once and a waiting timer is stopped, as its count would be
// redundant. Otherwise the old figure is wiped and the wait begins again: with changes at 0, 200
// and 400 ms the count runs once, at about 800 ms.
void TFormArrivals::updateStatus() {
    if (m_journal->isRowCountKnown()) {
        m_count->stop();
        showCount();
        return;
    }
    m_status->clearMessage(); // no figure of other rows meanwhile
    m_count->start();
}

// Asks for the row count whether or not it is known yet. When it is not, this is the slow step, so
// go through updateStatus() rather than calling this directly.
void TFormArrivals::showCount() {
    m_status->showMessage(QStringLiteral("Всего записей - ") +
                          QString::number(m_journal->rowCount()));
}

void TFormArrivals::searchChanged() {
    m_journal->setSearchText(m_search->text());
}

// The hook is tested before it is called, since calling an empty std::function throws. A cancelled
// picker leaves the journal untouched.
void TFormArrivals::cxButton1Click() {
    QDate date;
    QString supplier;
    if (!m_pick || !m_pick(&date, &supplier))
        return;
    // The success message comes after the booking, so an exception thrown by book() skips it.
    m_journal->book(date, supplier);
    Dialogs::instance().info(this, QStringLiteral("Данные успешно добавлены!"));
}

void TFormArrivals::cxButton2Click() {
    Dataset* ds = m_journal->dataset();
    // With no open list or no rows there is nothing to delete, so the user is not even asked.
    if (!ds->isActive() || ds->isEmpty())
        return;
    if (!Dialogs::instance().confirm(this,
                                     QStringLiteral("Вы действительно хотите удалить накладную?")))
        return;
    m_journal->deleteCurrent();
}

void TFormArrivals::cxButton3Click() {
    // Both ends are required. If only one is filled in, the warning appears and the range applied
    // earlier stays in force.
    if (isEmptyDate(m_from) || isEmptyDate(m_to)) {
        Dialogs::instance().message(this, QStringLiteral("Дата не может быть пустой!!!"),
                                    QStringLiteral("Ошибка"), Dialogs::Icon::Warning,
                                    QMessageBox::Ok);
        return;
    }
    m_journal->setDateRange(m_from->date(), m_to->date());
}

// Emptying the boxes does not touch the list, because nothing listens to their changes;
// clearDateRange() is what lifts the limit.
void TFormArrivals::cxButton4Click() {
    clearDate(m_from);
    clearDate(m_to);
    m_journal->clearDateRange();
}
