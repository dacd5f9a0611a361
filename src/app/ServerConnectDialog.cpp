/*
 * Builds a fixed-size modal form for a server address and converts between its widgets and
 * ServerLogin::Address. setAddress() fills the fields and address() reads them back trimmed, while
 * accept() keeps the dialog open until it has a server and a database. Nothing is stored or
 * connected here.
 */
#include "app/ServerConnectDialog.h"

#include "widgets/Buttons.h"
#include "widgets/Dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// One row of the panel: the caption is the field's label (its buddy) and its accessible name.
template <typename W>
W* field(QFormLayout* form, const QString& caption, const QString& name, W* w) {
    w->setObjectName(name);
    w->setAccessibleName(caption);
    // The form layout belongs to no widget yet, so the label takes the field's parent explicitly.
    auto* label = new QLabel(caption + QLatin1Char(':'), w->parentWidget());
    label->setBuddy(w);
    form->addRow(label, w);
    return w;
}
} // namespace

ServerConnectDialog::ServerConnectDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ServerConnectDialog"));
    setWindowTitle(QStringLiteral("Сервер базы данных"));
    setModal(true);

    auto* form = new QFormLayout;
    host = field(form, QStringLiteral("Сервер"), QStringLiteral("host"), new QLineEdit(this));
    port = field(form, QStringLiteral("Порт"), QStringLiteral("port"), new QSpinBox(this));
    // The range goes before the value: a new spin box allows 0 to 99 and would cut 5432 down to
    // 99.
    port->setRange(1, 65535);
    port->setValue(5432);
    database =
        field(form, QStringLiteral("База данных"), QStringLiteral("database"), new QLineEdit(this));
    user = field(form, QStringLiteral("Пользователь"), QStringLiteral("user"), new QLineEdit(this));
    tls = field(form, QStringLiteral("Шифрование"), QStringLiteral("tls"), new QComboBox(this));
    // The order is fixed: setAddress() and address() take index 1 as encryption required.
    tls->addItem(QStringLiteral("Если сервер его предлагает"));
    tls->addItem(QStringLiteral("Обязательно"));
    host->setMinimumWidth(260);

    QPushButton* ok = namedButton(this, QStringLiteral("ok"), QStringLiteral("OK"));
    QPushButton* cancel = namedButton(this, QStringLiteral("cancel"), QStringLiteral("Отмена"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ServerConnectDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &ServerConnectDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

void ServerConnectDialog::setAddress(const ServerLogin::Address& a) {
    host->setText(a.host);
    // A port of 0 or below counts as not set and shows 5432; one above the range, such as 70000,
    // is clamped to 65535.
    port->setValue(a.port > 0 ? a.port : 5432);
    database->setText(a.database);
    user->setText(a.user);
    tls->setCurrentIndex(a.requireTls ? 1 : 0);
}

ServerLogin::Address ServerConnectDialog::address() const {
    ServerLogin::Address a;
    a.host = host->text().trimmed();
    a.port = port->value();
    a.database = database->text().trimmed();
    a.user = user->text().trimmed();
    a.requireTls = tls->currentIndex() == 1;
    return a;
}

void ServerConnectDialog::accept() {
    // The same trimming as in address(), so an accepted dialog cannot return a blank server or
    // database. The user may stay empty.
    if (host->text().trimmed().isEmpty() || database->text().trimmed().isEmpty()) {
        // The focus then goes to the first empty field, which is the server when both are blank.
        Dialogs::instance().error(this, QStringLiteral("Укажите сервер и базу данных."));
        (host->text().trimmed().isEmpty() ? static_cast<QWidget*>(host) : database)->setFocus();
        return;
    }
    QDialog::accept();
}
