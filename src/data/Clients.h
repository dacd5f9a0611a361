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

// --- the clients window ---

// Re-runs Q_Clients on the clients whose name contains `text` (case folded); an empty text lists
// every client. The checkout's client search shares the list and its parameter.
void search(TSQL& sql, const QString& text);
// The search text Q_Clients runs with now.
QString searchText(TSQL& sql);

// The four fields of the current Q_Clients row (empty fields when the list is empty).
Fields currentFields(TSQL& sql);
// Writes the four fields into the current Q_Clients row, posts and refreshes the list; the
// balance is not touched. False (and nothing written) when the list has no current row.
bool editCurrent(TSQL& sql, const Fields& fields);

// The confirmation asked before a client and all their purchases are deleted.
QString deleteQuestion(const QString& user);
// Deletes the client and every sale of theirs (DeleteClient), then re-reads Q_Clients. A client
// who still owes money is refused (DbError::Refused) and nothing is deleted.
void remove(TSQL& sql, int clientId);

// --- debts ---

// Σ _BALANCE over the debtors listed (a negative figure), rounded to the kopeck; 0 when the list
// is empty.
double totalDebt(TSQL& sql);
// The label under the debtors grid: "Общая задолженность:  " and the total in money format.
QString totalDebtText(TSQL& sql);

// One payment against the debt of one sale (PayToDebtOff), then the debtor's row of Q_Debtors
// and the debts list Q_Debtors_2 re-read, each standing on the row it stood on. The procedure's
// refusals (negative, over the debt) come as DbError::Refused.
void payDebt(TSQL& sql, int clientId, int saleId, double sum);

} // namespace Clients
