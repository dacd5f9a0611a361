#include "sales/TFormAddClient.h"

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

TFormAddClient* FormAddClient = nullptr;

namespace {

QLineEdit* limitedLine(QWidget* parent, const char* objectName, int length, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setMaxLength(length);
    e->setAccessibleName(name);
    return e;
}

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
    m_name = limitedLine(this, "edName", NameLength, QStringLiteral("Клиент:"));
    m_phone = limitedLine(this, "edPhone", PhoneLength, QStringLiteral("Телефон:"));
    m_email = limitedLine(this, "edEmail", EmailLength, QStringLiteral("Почта:"));
    m_address = new QPlainTextEdit(this);
    m_address->setObjectName(QStringLiteral("edAddress"));
    m_address->setAccessibleName(QStringLiteral("Адрес:"));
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
    m_save->setDefault(true);
    m_save->setAccessibleName(m_save->text());
    m_save->setToolTip(QStringLiteral("Enter"));
    buttons->addWidget(m_save);
    lay->addLayout(buttons);
    setMinimumWidth(420);

    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_address, &QPlainTextEdit::textChanged, this, &TFormAddClient::limitAddress);
}

TFormAddClient::~TFormAddClient() = default;

Clients::Fields TFormAddClient::fields() const {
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

QLineEdit* TFormAddClient::nameEdit() const {
    return m_name;
}
QLineEdit* TFormAddClient::phoneEdit() const {
    return m_phone;
}
QLineEdit* TFormAddClient::emailEdit() const {
    return m_email;
}
QPlainTextEdit* TFormAddClient::addressEdit() const {
    return m_address;
}
QPushButton* TFormAddClient::saveButton() const {
    return m_save;
}

// A multi-line box has no length limit of its own: what goes beyond the column is cut off.
void TFormAddClient::limitAddress() {
    const QString text = m_address->toPlainText();
    if (text.size() <= AddressLength)
        return;
    const QSignalBlocker block(m_address);
    m_address->setPlainText(text.left(AddressLength));
    m_address->moveCursor(QTextCursor::End);
}

void TFormAddClient::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!parentWidget()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    m_name->setFocus(Qt::OtherFocusReason);
}
