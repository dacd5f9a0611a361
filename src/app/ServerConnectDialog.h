#pragma once

#include "db/PgLogin.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QSpinBox;

// Where the shop's database server is: host, port, database, user and whether the connection
// must be encrypted. No password field: the password comes from libpq's password file or is
// asked for when the server wants one, and is never kept with these settings.
class ServerConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerConnectDialog(QWidget* parent = nullptr);

    void setAddress(const ServerLogin::Address& a);
    ServerLogin::Address address() const;

    QLineEdit* host;
    QSpinBox* port;
    QLineEdit* database;
    QLineEdit* user;
    QComboBox* tls; // "Шифрование": 0 prefer, 1 require

    // OK: refused with a message while the server or the database is not named.
    void accept() override;
};
