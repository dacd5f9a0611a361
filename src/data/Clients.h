#pragma once

#include <QString>

class TSQL;

// Clients as the counter adds them: the checkout's add-client button, the walk-in client a sale
// gets when no client is chosen, and the clients window.
namespace Clients {

// What the add-client dialog collects (the columns of _CLIENTS).
struct Fields {
    QString user;
    QString phone;
    QString email;
    QString address;
};

// The client a sale is recorded for when the list shows nobody.
QString walkInName();

// Appends a client with balance 0 to Q_Clients and posts it; the new row is the current record
// (and stays listed even when it does not match the current search). Returns its _ID. Throws
// DbError; the dataset is back in browse mode then.
int append(TSQL& sql, const Fields& fields);

} // namespace Clients
