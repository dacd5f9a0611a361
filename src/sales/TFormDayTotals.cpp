/*
 * Computes the totals of one day, shows them as rows of caption, count and sum, and turns the same
 * figures into a receipt or a workbook. m_totals is the shared state: refresh fills it for the
 * chosen date, and the labels and both outputs are made from it. The constructor makes one row of
 * labels per line of DayTotals::lines and refresh fills them by index, so the lines must keep
 * their number and order whatever the figures are. Both output buttons refresh first, so they give
 * current figures and not those last displayed.
 */
#include "sales/TFormDayTotals.h"

#include "base/Clock.h"
#include "base/Money.h"
#include "data/TSQL.h"
#include "db/Dataset.h"
#include "print/DayTotalsReport.h"
#include "print/ExcelFiles.h"
#include "widgets/Buttons.h"
#include "widgets/Guard.h"

#include <QDateEdit>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Serves the headings, the captions and the figures alike. `align` is the horizontal part only, as
// vertical centring is added here; the parent owns the label.
QLabel* label(QWidget* parent, const QString& name, const QString& text, const QString& accessible,
              bool strong, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAccessibleName(accessible);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(strong ? 16 : 14);
    f.setBold(strong);
    l->setFont(f);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

} // namespace

TFormDayTotals::TFormDayTotals(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormDayTotals"));
    setWindowTitle(QStringLiteral("Итоги дня"));
    setAccessibleName(windowTitle());
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(560, 460);

    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(label(this, QStringLiteral("cxLabelDay"), QStringLiteral("День:"),
                         QStringLiteral("День"), false, Qt::AlignLeft));
    m_day = new QDateEdit(this);
    m_day->setObjectName(QStringLiteral("cxDateEdit1"));
    m_day->setAccessibleName(QStringLiteral("День"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Set before dateChanged is connected, so building the window reads no totals; showToday or a
    // change of the date does.
    m_day->setDate(Clock::now().date());
    top->addWidget(m_day);
    top->addStretch(1);
    lay->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->addWidget(label(this, QStringLiteral("cxLabelHeadCount"), QStringLiteral("Количество"),
                          QStringLiteral("Количество"), true, Qt::AlignRight),
                    0, 1);
    grid->addWidget(label(this, QStringLiteral("cxLabelHeadSum"), QStringLiteral("Сумма"),
                          QStringLiteral("Сумма"), true, Qt::AlignRight),
                    0, 2);
    // m_totals has not been computed yet: only the captions and the bold flags are used here, and
    // the figures stay blank until refresh.
    const QList<DayTotals::Line> lines = DayTotals::lines(m_totals);
    for (int i = 0; i < lines.size(); ++i) {
        const DayTotals::Line& l = lines[i];
        grid->addWidget(label(this, QStringLiteral("cxLabelCaption%1").arg(i), l.caption, l.caption,
                              l.strong, Qt::AlignLeft),
                        i + 1, 0);
        // The labels are kept in two lists with the same index as the lines, which is how refresh
        // finds them. The caption goes into the accessible name because the figure alone does not
        // tell which row it belongs to.
        m_counts << label(this, QStringLiteral("cxLabelCount%1").arg(i), QString(),
                          l.caption + QStringLiteral(": количество"), l.strong, Qt::AlignRight);
        m_sums << label(this, QStringLiteral("cxLabelSum%1").arg(i), QString(),
                        l.caption + QStringLiteral(": сумма"), l.strong, Qt::AlignRight);
        grid->addWidget(m_counts.last(), i + 1, 1);
        grid->addWidget(m_sums.last(), i + 1, 2);
    }
    grid->setColumnStretch(0, 1);
    lay->addLayout(grid);
    lay->addStretch(1);

    auto* bar = new QHBoxLayout;
    m_print = namedButton(this, QStringLiteral("cxButton1"), QStringLiteral("Печать"));
    m_excel = namedButton(this, QStringLiteral("cxButton2"), QStringLiteral("Excel"));
    for (QPushButton* b : {m_print, m_excel}) {
        // Push buttons in a QDialog are auto-default, so Enter in the date field could otherwise
        // start printing.
        b->setAutoDefault(false);
        b->setMinimumHeight(30);
    }
    bar->addStretch(1);
    bar->addWidget(m_print);
    bar->addWidget(m_excel);
    lay->addLayout(bar);

    connectGuarded(m_day, &QDateEdit::dateChanged, this, &TFormDayTotals::refresh);
    connectGuarded(m_print, &QPushButton::clicked, this, &TFormDayTotals::cxButton1Click);
    connectGuarded(m_excel, &QPushButton::clicked, this, &TFormDayTotals::cxButton2Click);
}

TFormDayTotals::~TFormDayTotals() = default;

void TFormDayTotals::showToday() {
    const QDate today = Clock::now().date();
    // QDateEdit emits dateChanged only when the date differs. Without the else branch, opening the
    // window twice on one day would show the old figures; with it, the totals are read once either
    // way.
    if (m_day->date() != today)
        m_day->setDate(today); // refreshes
    else
        refresh();
    show();
    raise();
    activateWindow();
}

void TFormDayTotals::refresh() {
    m_totals = DayTotals::compute(*m_sql.SQL_Connection, m_day->date());
    const QList<DayTotals::Line> lines = DayTotals::lines(m_totals);
    // The second bound keeps the index inside the label lists, which were sized in the
    // constructor.
    for (int i = 0; i < lines.size() && i < m_sums.size(); ++i) {
        // A negative count marks a line that has no count: -1 leaves the cell blank, while 0 is
        // shown as "0".
        m_counts[i]->setText(lines[i].count >= 0 ? QString::number(lines[i].count) : QString());
        m_sums[i]->setText(Money::text(lines[i].sum));
    }
}

QString TFormDayTotals::shopName() const {
    Dataset* s = m_sql.Q_settings;
    // The settings may not have been opened yet when the first receipt or workbook is made. They
    // are left open, so later calls only read the field.
    if (!s->isActive())
        s->open();
    return s->fieldValue(QStringLiteral("_NAME")).toString();
}

void TFormDayTotals::cxButton1Click() {
    refresh();
    // Without the callback the click still brings the window up to date, but nothing is printed.
    if (m_showReceipt)
        m_showReceipt(DayTotalsReport::receipt(m_totals, shopName()),
                      DayTotalsReport::title(m_totals));
}

void TFormDayTotals::writeExcel(const QString& path) const {
    // Uses m_totals as it stands, so a caller that needs current figures calls refresh first, as
    // cxButton2Click does.
    xl::writeWorkbook(path, DayTotalsReport::sheet(m_totals, shopName()));
}

void TFormDayTotals::cxButton2Click() {
    refresh();
    const QString path = ExcelFiles::freePath(
        ExcelFiles::invoiceFolder(),
        ExcelFiles::safeFileName(DayTotalsReport::title(m_totals), QStringLiteral("Итоги дня")));
    // If the write throws, the next line is not reached and no attempt is made to open the file.
    writeExcel(path);
    ExcelFiles::openOrShowPath(this, path);
}
