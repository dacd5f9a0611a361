/*
 * Holds a client's name, phone, e-mail and address in four widgets and moves them in and out as
 * one Clients::Fields value. The constructor builds the form and its length limits once; setFields
 * and fields then copy between the struct and the widgets. Accepting only ends the dialog, so the
 * text stays in the widgets until setFields or clearFields replaces it, and one object can be
 * shown many times.
 */
#include "sales/TFormAddClient.h"

#include "widgets/TextLimits.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

QLineEdit* line(QWidget* parent, const char* objectName, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setAccessibleName(name);
    return e;
}

const QString kClients = QStringLiteral("_CLIENTS");

} // namespace

TFormAddClient::TFormAddClient(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormAddClient"));
    setWindowTitle(QStringLiteral("Добавить клиента"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    setFont(f);

    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = line(this, "edName", QStringLiteral("Клиент:"));
    TextLimits::apply(m_name, kClients, QStringLiteral("_USER"));
    m_phone = line(this, "edPhone", QStringLiteral("Телефон:"));
    // The limit counts separators too: of "8-900-000-00-00" only "8-900-000-0" stays. setText is
    // cut in the same way.
    m_phone->setMaxLength(PhoneLength);
    m_email = line(this, "edEmail", QStringLiteral("Почта:"));
    TextLimits::apply(m_email, kClients, QStringLiteral("_EMAIL"));
    m_address = new QPlainTextEdit(this);
    TextLimits::apply(m_address, kClients, QStringLiteral("_ADDRESS"));
    m_address->setObjectName(QStringLiteral("edAddress"));
    m_address->setAccessibleName(QStringLiteral("Адрес:"));
    // Without this, Tab would put a tab character into the address instead of moving on to the
    // button.
    m_address->setTabChangesFocus(true);
    m_address->setFixedHeight(80);
    form->addRow(QStringLiteral("Клиент:"), m_name);
    form->addRow(QStringLiteral("Телефон:"), m_phone);
    form->addRow(QStringLiteral("Почта:"), m_email);
    form->addRow(QStringLiteral("Адрес:"), m_address);
    lay->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setObjectName(QStringLiteral("cxButton1"));
    // Enter in a line edit presses this button, while in the address box it starts a new line.
    m_save->setDefault(true);
    m_save->setAccessibleName(m_save->text());
    m_save->setToolTip(QStringLiteral("Enter"));
    buttons->addWidget(m_save);
    lay->addLayout(buttons);
    setMinimumWidth(420);

    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
}

TFormAddClient::~TFormAddClient() = default;

Clients::Fields TFormAddClient::fields() const {
    // The values go in by position and are all strings, so this order must match the members of
    // Clients::Fields: a swap would still compile.
    return {m_name->text(), m_phone->text(), m_email->text(), m_address->toPlainText()};
}

void TFormAddClient::setFields(const Clients::Fields& f) {
    m_name->setText(f.user);
    m_phone->setText(f.phone);
    m_email->setText(f.email);
    m_address->setPlainText(f.address);
}

void TFormAddClient::clearFields() {
    setFields({});
}

void TFormAddClient::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With a parent, QDialog places itself over it. Without one, the centres are matched here: an
    // available area of 1920x1040 at 0,0 and a 420x300 dialog give 959-209 and 519-149, so the
    // corner goes to 750,370.
    if (!parentWidget()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    // A reused dialog would otherwise open with the focus where it was left, for example on the
    // button.
    m_name->setFocus(Qt::OtherFocusReason);
}
