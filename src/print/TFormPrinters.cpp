/*
 * Lets the user choose the default printers for receipts and invoices and keeps the choice in the
 * settings row. Showing the window loads the stored names into two drop-down lists without
 * querying the print system; the installed printers are fetched when a list is opened. Reset and
 * save are separate steps: the first only blanks the lists, the second writes both fields in one
 * edit and closes the window.
 */
#include "print/TFormPrinters.h"

#include "data/TSQL.h"
#include "db/Dataset.h"
#include "widgets/Guard.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
const QString kCheckField = QStringLiteral("_Print_Check");
const QString kSaleField = QStringLiteral("_Print_Sale");
} // namespace

PrinterBox::PrinterBox(QWidget* parent)
    : QComboBox(parent), m_names([] { return QPrinterInfo::availablePrinterNames(); }) {
    setEditable(false);
}

// QComboBox selects the first item by itself when filled from empty, so the index is set
// explicitly at the end: a blank box stays blank instead of picking a printer. With "B" shown and
// a source of "A", "C", the list becomes "B", "A", "C" and "B" stays selected.
void PrinterBox::refill() {
    const QString shown = currentText();
    const QStringList names = m_names ? m_names() : QStringList();
    clear();
    addItems(names);
    if (!shown.isEmpty() && !names.contains(shown))
        insertItem(0, shown);
    setCurrentIndex(shown.isEmpty() ? -1 : findText(shown));
}

void PrinterBox::showPopup() {
    refill();
    QComboBox::showPopup();
}

TFormPrinters::TFormPrinters(TSQL& sql, QWidget* parent) : QDialog(parent), m_sql(sql) {
    setObjectName(QStringLiteral("FormPrinters"));
    setWindowTitle(QStringLiteral("Настройки"));
    setAccessibleName(windowTitle());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* lay = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Принтеры для печати по умолчанию"), this);
    group->setObjectName(QStringLiteral("cxGroupBox1"));
    auto* form = new QFormLayout(group);
    m_check = new PrinterBox(group);
    m_check->setObjectName(QStringLiteral("cxComboBox1"));
    m_check->setMinimumWidth(260);
    m_sale = new PrinterBox(group);
    m_sale->setObjectName(QStringLiteral("cxComboBox2"));
    auto* checkLabel = new QLabel(QStringLiteral("Чек:"), group);
    checkLabel->setBuddy(m_check);
    auto* saleLabel = new QLabel(QStringLiteral("Накладная:"), group);
    saleLabel->setBuddy(m_sale);
    m_check->setAccessibleName(QStringLiteral("Чек:"));
    m_sale->setAccessibleName(QStringLiteral("Накладная:"));
    form->addRow(checkLabel, m_check);
    form->addRow(saleLabel, m_sale);
    lay->addWidget(group);

    auto* bar = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Сбросить"), this);
    m_reset->setObjectName(QStringLiteral("cxButton1"));
    m_reset->setAccessibleName(m_reset->text());
    // Keeps Enter from pressing the button, since QDialog makes its push buttons auto-default.
    m_reset->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setObjectName(QStringLiteral("cxButton2"));
    m_save->setAccessibleName(m_save->text());
    m_save->setAutoDefault(false);
    bar->addWidget(m_reset);
    bar->addStretch(1);
    bar->addWidget(m_save);
    lay->addLayout(bar);

    connectGuarded(m_reset, &QPushButton::clicked, this, &TFormPrinters::cxButton1Click);
    connectGuarded(m_save, &QPushButton::clicked, this, &TFormPrinters::cxButton2Click);
}

TFormPrinters::~TFormPrinters() = default;

// The first box gets a copy because the second call moves the function away. Items already listed
// change at the next refill.
void TFormPrinters::setPrinterNames(std::function<QStringList()> names) {
    m_check->setSource(names);
    m_sale->setSource(std::move(names));
}

void TFormPrinters::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    guard(this, [this] { FormShow(); });
}

void TFormPrinters::FormShow() {
    Dataset* s = m_sql.Q_settings;
    if (!s->isActive())
        s->open();
    // The stored name is shown at once, without asking the print system for its list.
    const std::pair<PrinterBox*, QString> boxes[] = {{m_check, kCheckField}, {m_sale, kSaleField}};
    for (const auto& [box, field] : boxes) {
        const QString name = s->fieldValue(field).toString();
        if (name.isEmpty())
            continue;
        // The window can be shown more than once, so old items go first; the single stored name
        // stands until the popup refills the list.
        box->clear();
        box->addItem(name);
        box->setCurrentIndex(0);
    }
}

// Nothing is stored here. The cleared boxes have empty current text, which cxButton2Click turns
// into null.
void TFormPrinters::cxButton1Click() {
    m_check->clear();
    m_sale->clear();
}

void TFormPrinters::cxButton2Click() {
    Dataset* s = m_sql.Q_settings;
    if (!s->isActive())
        s->open();
    auto value = [](const PrinterBox* box) {
        const QString name = box->currentText();
        return name.isEmpty() ? QVariant() : QVariant(name);
    };
    // Both fields go into one edit, so a failure in either assignment or in the post cancels the
    // pair. The exception then travels on and accept() is not reached, leaving the window open
    // with the choices.
    s->edit();
    try {
        s->setFieldValue(kCheckField, value(m_check));
        s->setFieldValue(kSaleField, value(m_sale));
        s->post();
    } catch (...) {
        s->cancel();
        throw;
    }
    accept();
}
