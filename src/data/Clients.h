#pragma once

#include <QString>

class TSQL;

class Dataset;

// Clients as the counter adds them: the checkout's add-client button, the walk-in client a sale
// gets when no client is chosen, and the clients window.
//
// The clients are listed twice: Q_Clients in the clients window (the client's purchases follow
// its current client) and Q_CheckoutClients in the checkout. Each list runs with the search text
// of its own window, so that a list always matches the box above it and one window never moves
// the client the other acts on; a client written through one list is read again in the other.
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

// Appends a client with balance 0 to `list` (Q_Clients or Q_CheckoutClients) and posts it; the
// new row is the current record (and stays listed even when it does not match the search).
// Returns its _ID. The other list is not touched (the caller may still roll the write back).
// Throws DbError; the dataset is back in browse mode then.
int append(Dataset* list, const Fields& fields);
// A client added from a window: appended to `list`, which is re-read standing on the new client
// where its search lists them; the other list is re-read too. Returns the new _ID.
int add(TSQL& sql, Dataset* list, const Fields& fields);
// Re-reads in place every client list but `except`, each with its own search text and current
// client (after a write through `except`, or a sale that moved a balance).
void rereadOtherLists(TSQL& sql, Dataset* except);

// Re-runs `list` on the clients whose name contains `text` (case folded), its first client
// current; an empty text lists every client.
void search(Dataset* list, const QString& text);
// The search text `list` runs with now.
QString searchText(Dataset* list);

// --- the clients window (Q_Clients) ---

// search() and searchText() of the clients window's list.
void search(TSQL& sql, const QString& text);
QString searchText(TSQL& sql);

// The four fields of the current Q_Clients row (empty fields when the list is empty).
Fields currentFields(TSQL& sql);
// Writes the four fields into the current Q_Clients row, posts and refreshes the lists; the
// balance is not touched. False (and nothing written) when the list has no current row.
bool editCurrent(TSQL& sql, const Fields& fields);

// The confirmation asked before a client and all their purchases are deleted.
QString deleteQuestion(const QString& user);
// Deletes the client and every sale of theirs (DeleteClient), then re-reads the lists. A client
// who still owes money (a balance below 0, or any debt sale with something left to pay) is
// refused (DbError::Refused) and nothing is deleted.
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
