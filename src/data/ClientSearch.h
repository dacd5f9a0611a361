#pragma once

#include <QString>

class Dataset;
class DbConnection;

// The clients' search by name: the catalog's folded "contains", found through FTS5 n-gram
// indexes of the folded names instead of folding every client's name on every keystroke:
//   _CLIENT_TRI  trigrams of the folded name (terms of three characters and more);
//   _CLIENT_BIG  encoded bigram tokens of it (two-character terms).
// Both are keyed by the client's id, the order the client lists show, so a search walks them in
// list order and stops when the screen is full; every candidate is checked against the client's
// name itself, so the rows are exactly those of a plain scan. Like the catalog's indexes they
// are kept by TEMP triggers of this connection (other SQLite clients need neither functions nor
// triggers) and checked at every start. On a database server the server's own key table, gram
// index and triggers serve instead (ServerSearch).
class ClientSearch {
public:
    explicit ClientSearch(DbConnection* c);
    ClientSearch(const ClientSearch&) = delete;
    ClientSearch& operator=(const ClientSearch&) = delete;

    // Functions (registered by the catalog's search), index tables, TEMP triggers, then heal().
    // Called after every connect.
    void attach();
    void detach() { m_indexed = false; }
    bool isAttached() const { return m_indexed; }
    // Rebuilds both indexes when any client's name, or any client, differs from what they hold;
    // true when it did.
    bool heal();
    void rebuild();

    // The statement of a client list for its parameter _name: every client whose name contains
    // the text (folded), all of them for an empty text, in id order.
    QString listSql(const Dataset& ds) const;

private:
    DbConnection* m_c;
    bool m_server = false; // a database server's connection: the server's own key table
    bool m_indexed = false;
};
