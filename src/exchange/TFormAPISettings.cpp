/*
 * Edits the on/off switch, address and port kept in the current row of Q_settings. Execute loads
 * the row into the controls and shows the dialog; the save button checks the address, stores the
 * row and accepts. Switching off can write to the row at once, without waiting for the save
 * button. Every change of state ends in SetApiControls, which keeps the two fields and the outside
 * sync buttons in step. The m_loading flag marks changes made by the code, so that they are not
 * handled as the user's clicks.
 */
#include "exchange/TFormAPISettings.h"

#include "data/TSQL.h"
#include "exchange/core/ApiClient.h"
#include "widgets/Dialogs.h"
#include "widgets/Guard.h"
#include "widgets/TextLimits.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormAPISettings::TFormAPISettings(TSQL& sql, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      cxDBCheckBox1(new QCheckBox(QStringLiteral("Включить"), this)),
      cxDBTextEdit1(new QLineEdit(this)), cxDBTextEdit2(new QLineEdit(this)),
      cxButton1(new QPushButton(QStringLiteral("Сохранить"), this)), m_sql(sql) {
    setObjectName(QStringLiteral("FormAPISettings"));
    setWindowTitle(QStringLiteral("Настройки API"));
    cxDBCheckBox1->setObjectName(QStringLiteral("cxDBCheckBox1"));
    cxDBTextEdit1->setObjectName(QStringLiteral("cxDBTextEdit1"));
    cxDBTextEdit2->setObjectName(QStringLiteral("cxDBTextEdit2"));
    cxButton1->setObjectName(QStringLiteral("cxButton1"));
    TextLimits::apply(cxDBTextEdit1, QStringLiteral("_settings"), QStringLiteral("_IP"));
    // Five characters are enough for 32767, the largest port storeEdits keeps.
    cxDBTextEdit2->setMaxLength(5);
    cxDBTextEdit2->setAlignment(Qt::AlignCenter);

    auto* form = new QFormLayout;
    form->addRow(cxDBCheckBox1);
    form->addRow(QStringLiteral("IP Адрес:"), cxDBTextEdit1);
    form->addRow(QStringLiteral("Порт:"), cxDBTextEdit2);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(cxButton1, 0, Qt::AlignRight);
    cxButton1->setDefault(true);

    // Qt emits toggled for setChecked calls as well as for clicks, hence the test of m_loading.
    // Without it, loading a row could run the handler that clears the address.
    connect(cxDBCheckBox1, &QCheckBox::toggled, this, [this] {
        if (!m_loading)
            guard(this, [this] { cxDBCheckBox1Change(); });
    });
    connect(cxButton1, &QPushButton::clicked, this,
            [this] { guard(this, [this] { cxButton1Click(); }); });
}

TFormAPISettings::~TFormAPISettings() = default;

void TFormAPISettings::setSyncButtonsHook(std::function<void(bool)> hook) {
    m_syncButtons = std::move(hook);
}

// Without this hook, clearing the box never touches the stored row.
void TFormAPISettings::setMainWindowShowing(std::function<bool()> showing) {
    m_mainShowing = std::move(showing);
}

void TFormAPISettings::load() {
    m_loading = true;
    Dataset* s = m_sql.Q_settings;
    cxDBCheckBox1->setChecked(s->fieldValue(QStringLiteral("_apienable")).toBool());
    cxDBTextEdit1->setText(s->fieldValue(QStringLiteral("_IP")).toString());
    const QVariant port = s->fieldValue(QStringLiteral("_Port"));
    // A null port is shown as an empty field, not as "0".
    cxDBTextEdit2->setText(port.isNull() ? QString() : QString::number(port.toInt()));
    m_loading = false;
    // Called directly because the check box handler was held back during loading.
    SetApiControls(cxDBCheckBox1->isChecked());
}

// The handler is called by hand because toggled is not emitted when the box already has the stored
// value. The flag keeps it from running twice when the value does change.
void TFormAPISettings::FormCreate() {
    m_loading = true;
    cxDBCheckBox1->setChecked(m_sql.Q_settings->fieldValue(QStringLiteral("_apienable")).toBool());
    m_loading = false;
    cxDBCheckBox1Change();
}

int TFormAPISettings::Execute() {
    int result = QDialog::Rejected;
    // The window opens only if the row could be read; otherwise the caller gets Rejected.
    if (guard(this, [this] { load(); }))
        result = Dialogs::instance().execWindow(this);
    return result;
}

void TFormAPISettings::cxDBCheckBox1Change() {
    const bool on = cxDBCheckBox1->isChecked();
    Dataset* s = m_sql.Q_settings;
    // While the main window shows, switching off erases the address and port in the database
    // immediately. Closing without saving does not bring them back, and ticking the box again
    // leaves both fields empty.
    if (!on && m_mainShowing && m_mainShowing()) {
        s->edit();
        s->setFieldValue(QStringLiteral("_apienable"), false);
        s->setFieldValue(QStringLiteral("_IP"), QVariant());
        s->setFieldValue(QStringLiteral("_Port"), QVariant());
        s->post();
        s->refresh();
        m_loading = true;
        cxDBTextEdit1->clear();
        cxDBTextEdit2->clear();
        m_loading = false;
    }
    SetApiControls(on);
}

void TFormAPISettings::SetApiControls(bool enabled) {
    cxDBTextEdit1->setEnabled(enabled);
    cxDBTextEdit2->setEnabled(enabled);
    if (m_syncButtons)
        m_syncButtons(enabled);
}

// The fields are written only once they make an address a request can go to.
void TFormAPISettings::cxButton1Click() {
    const bool on = cxDBCheckBox1->isChecked();
    const QString ip = cxDBTextEdit1->text().trimmed();
    const QString port = cxDBTextEdit2->text().trimmed();
    // The address is checked only when the exchange is on. A problem leaves the dialog open and
    // the row unwritten.
    if (on) {
        const QString problem = ApiAddress::checkMessage(ip, port);
        if (!problem.isEmpty()) {
            Dialogs::instance().error(this, problem);
            return;
        }
    }
    storeEdits();
    accept();
}

void TFormAPISettings::storeEdits() {
    Dataset* s = m_sql.Q_settings;
    const bool on = cxDBCheckBox1->isChecked();
    const QString ip = cxDBTextEdit1->text().trimmed();
    const QString portText = cxDBTextEdit2->text().trimmed();
    bool portOk = false;
    const int port = portText.toInt(&portOk);
    const QVariant ipValue = ip.isEmpty() ? QVariant() : QVariant(ip);
    // Text that is not a number, or a number outside 0 to 32767, is stored as null. So "8080"
    // gives 8080, while "" and "40000" give null.
    const QVariant portValue = portOk && port >= 0 && port <= 32767 ? QVariant(port) : QVariant();
    // An unchanged row is not posted. The port is compared as text, so the integer type of the
    // column does not matter, and null on both sides gives equal empty strings.
    const bool changed = s->fieldValue(QStringLiteral("_apienable")).toBool() != on ||
                         s->fieldValue(QStringLiteral("_IP")) != ipValue ||
                         s->fieldValue(QStringLiteral("_Port")).toString() != portValue.toString();
    if (!changed)
        return;
    s->edit();
    s->setFieldValue(QStringLiteral("_apienable"), on);
    s->setFieldValue(QStringLiteral("_IP"), ipValue);
    s->setFieldValue(QStringLiteral("_Port"), portValue);
    s->post();
}

void TFormAPISettings::reject() {
    // Closed without "Сохранить": what was typed is not kept, and the sync buttons follow the
    // stored setting again.
    QDialog::reject();
    // Only the check box is read again here; typed address and port text is replaced by load at
    // the next Execute.
    guard(this, [this] { FormCreate(); });
}
