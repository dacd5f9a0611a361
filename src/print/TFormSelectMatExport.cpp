/*
 * Lets the user tick catalog sections in a modal dialog and hands back the ticked ids. FormShow
 * rebuilds the rows from ExcelData::sections, setChecked and checkedIds work on those rows, and
 * m_filled tells showEvent whether a caller has just filled them. The section id travels in the
 * item's Qt::UserRole, so the rows themselves hold the choice. Code that ticks rows in advance has
 * to call FormShow, then setChecked, then show the dialog.
 */
#include "print/TFormSelectMatExport.h"

#include "data/ExcelData.h"
#include "widgets/Guard.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

TFormSelectMatExport::TFormSelectMatExport(TSQL& sql, QWidget* parent)
    : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormSelectMatExport"));
    setWindowTitle(QStringLiteral("Экспорт"));
    setAccessibleName(windowTitle());
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* lay = new QVBoxLayout(this);
    m_list = new QTableWidget(0, 1, this);
    m_list->setObjectName(QStringLiteral("cxGrid1"));
    m_list->setAccessibleName(QStringLiteral("Разделы"));
    m_list->setHorizontalHeaderLabels({QStringLiteral("Раздел")});
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    lay->addWidget(m_list);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cxButton1"));
    m_ok->setAccessibleName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    lay->addWidget(m_ok, 0, Qt::AlignRight);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    setFixedSize(360, 460);
}

TFormSelectMatExport::~TFormSelectMatExport() = default;

void TFormSelectMatExport::FormShow() {
    const QList<ExcelData::Section> sections = ExcelData::sections(m_sql);
    // Going down to zero rows makes the table delete its old items, so ticks from an earlier
    // showing can't survive into the new list.
    m_list->setRowCount(0);
    m_list->setRowCount(int(sections.size()));
    for (int r = 0; r < sections.size(); ++r) {
        auto* item = new QTableWidgetItem(sections[r].name);
        item->setData(Qt::UserRole, sections[r].id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        m_list->setItem(r, 0, item);
    }
    m_filled = true;
}

// Reads the ticks from the items, which closing the dialog leaves alone, so it also answers after
// the dialog has returned and until the next FormShow.
QList<int> TFormSelectMatExport::checkedIds() const {
    QList<int> ids;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const QTableWidgetItem* item = m_list->item(r, 0);
        if (item && item->checkState() == Qt::Checked)
            ids.append(item->data(Qt::UserRole).toInt());
    }
    return ids;
}

bool TFormSelectMatExport::setChecked(int sectionId, bool on) {
    for (int r = 0; r < m_list->rowCount(); ++r) {
        QTableWidgetItem* item = m_list->item(r, 0);
        if (item && item->data(Qt::UserRole).toInt() == sectionId) {
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void TFormSelectMatExport::showEvent(QShowEvent* event) {
    // Filled once per showing: a caller that filled it just before keeps what it filled.
    if (!m_filled)
        guard(this, [this] { FormShow(); });
    // Cleared at each showing: a second one without a FormShow call in between reads the sections
    // again and drops the old ticks.
    m_filled = false;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}
