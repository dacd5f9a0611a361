/*
 * Keeps two n-gram indexes of the folded client names and builds the statement that lists the
 * clients matching a search text. attach() prepares the tables, the functions and the triggers
 * after a connect, then heal() compares the indexes with the clients and calls rebuild() when they
 * differ. listSql() picks an index by the length of the text and falls back to a plain scan when
 * no index can serve. On a database server the same calls go to ServerSearch.
 */
#include "data/ClientSearch.h"

#include "data/MaterialSearch.h"
#include "data/ServerSearch.h"
#include "db/Dataset.h"
#include "db/DbConnection.h"

#include <vector>

namespace {

const QString kName = QStringLiteral("_name");

const char* const kDdl[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS _CLIENT_TRI USING fts5(t, tokenize='trigram "
    "case_sensitive 1')",
    "CREATE VIRTUAL TABLE IF NOT EXISTS _CLIENT_BIG USING fts5(t, tokenize='ascii', "
    "detail='none')",
};

// Both arguments are SQL expressions such as new._ID, not values. The old entries are deleted
// first, so that indexing an id again replaces its row.
QString indexRow(const QString& id, const QString& user) {
    return "DELETE FROM _CLIENT_TRI WHERE rowid = " + id +
           "; DELETE FROM _CLIENT_BIG WHERE rowid = " + id +
           "; INSERT INTO _CLIENT_TRI(rowid, t) VALUES (" + id + ", qv_fold_yo(" + user +
           ")); INSERT INTO _CLIENT_BIG(rowid, t) VALUES (" + id + ", qv_bigrams(qv_fold_yo(" +
           user + ")));";
}

QString dropRow(const QString& id) {
    return "DELETE FROM _CLIENT_TRI WHERE rowid = " + id +
           "; DELETE FROM _CLIENT_BIG WHERE rowid = " + id + ";";
}

} // namespace

ClientSearch::ClientSearch(DbConnection* c) : m_c(c) {}

void ClientSearch::attach() {
    // Cleared first: if a step below throws or the functions cannot be registered, listSql() keeps
    // to the plain scan.
    m_indexed = false;
    m_server = m_c->engine() == DbEngine::Postgres;
    if (m_server) {
        ServerSearch::install(*m_c);
        m_indexed = true;
        heal();
        ServerSearch::indexGrams(*m_c, false);
        return;
    }
    if (!MaterialSearch::registerFunctions(*m_c))
        return;
    {
        DbConnection::Transaction t(*m_c);
        for (const char* st : kDdl)
            m_c->exec(QString::fromLatin1(st));
        t.commit();
    }
    // Temporary triggers last as long as the connection, so a second attach() on the same one
    // would meet its own from before.
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_cli_ai"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_cli_au"));
    m_c->exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.qv_cli_ad"));
    m_c->exec("CREATE TEMP TRIGGER qv_cli_ai AFTER INSERT ON main._CLIENTS BEGIN " +
              indexRow(QStringLiteral("new._ID"), QStringLiteral("new._USER")) + " END");
    // IS NOT compares NULLs as values, and an update that leaves name and id alone costs no index
    // work. The entry of the old id is dropped too, because the id itself may have changed.
    m_c->exec("CREATE TEMP TRIGGER qv_cli_au AFTER UPDATE OF _USER, _ID ON main._CLIENTS WHEN"
              " old._USER IS NOT new._USER OR old._ID IS NOT new._ID BEGIN " +
              dropRow(QStringLiteral("old._ID")) +
              indexRow(QStringLiteral("new._ID"), QStringLiteral("new._USER")) + " END");
    m_c->exec("CREATE TEMP TRIGGER qv_cli_ad AFTER DELETE ON main._CLIENTS BEGIN " +
              dropRow(QStringLiteral("old._ID")) + " END");
    // Has to be set before heal(), which does nothing while the indexes are off.
    m_indexed = true;
    heal();
}

bool ClientSearch::heal() {
    if (!m_indexed)
        return false;
    if (m_server)
        return ServerSearch::healClients(*m_c);
    // Each index row that matches its client's folded name, walked in the index and looked up
    // by id: as many as there are clients and index rows means both agree (ids are unique on
    // both sides). Clients written by another program are found so.
    const QVariant agree = m_c->scalar(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM _CLIENT_TRI t CROSS JOIN _CLIENTS c ON c._ID = t.rowid"
        " WHERE t.t = qv_fold_yo(c._USER)) = (SELECT COUNT(*) FROM _CLIENTS)"
        " AND (SELECT COUNT(*) FROM _CLIENT_TRI) = (SELECT COUNT(*) FROM _CLIENTS)"
        " AND (SELECT COUNT(*) FROM _CLIENT_BIG) = (SELECT COUNT(*) FROM _CLIENTS)"));
    // Example: of three clients one was renamed by another program; two index rows match, 2
    // differs from 3, and the indexes are rebuilt.
    if (agree.toBool())
        return false;
    rebuild();
    return true;
}

void ClientSearch::rebuild() {
    if (!m_indexed)
        return;
    if (m_server) {
        ServerSearch::rebuildClients(*m_c);
        return;
    }
    // Emptying and filling are one transaction, so a failure halfway does not leave a half-filled
    // index behind.
    DbConnection::Transaction t(*m_c);
    m_c->exec(QStringLiteral("DELETE FROM _CLIENT_TRI"));
    m_c->exec(QStringLiteral("DELETE FROM _CLIENT_BIG"));
    m_c->exec(QStringLiteral("INSERT INTO _CLIENT_TRI(rowid, t) SELECT _ID, qv_fold_yo(_USER) FROM "
                             "_CLIENTS ORDER BY _ID"));
    m_c->exec(QStringLiteral("INSERT INTO _CLIENT_BIG(rowid, t) SELECT _ID, "
                             "qv_bigrams(qv_fold_yo(_USER)) FROM _CLIENTS ORDER BY _ID"));
    t.commit();
}

QString ClientSearch::listSql(const Dataset& ds) const {
    const QString term = ds.param(kName).toString();
    const QString folded = MaterialSearch::fold(term);
    // Counted in code points, since a character outside the basic plane takes two QChars.
    const qsizetype n = folded.toUcs4().size();
    // One character, or a text the indexes cannot hold (the separator of the bigram tokens,
    // U+0000 that ends an FTS5 query): every name is checked.
    if (!m_indexed || n < 2 || folded.contains(QChar(1)) || folded.contains(QChar(0)))
        return "SELECT * FROM _CLIENTS WHERE " +
               MaterialSearch::containsCondition(QStringLiteral("_USER"),
                                                 QStringLiteral(":_name")) +
               " ORDER BY _ID";
    if (m_server) {
        // The list has no row limit: the index picks the candidates, the names decide. Up to
        // three grams spread over the text (first, middle, last) narrow the candidates enough
        // for a list of clients.
        const int length = n >= 3 ? 3 : 2;
        // Start of the last gram, counted from 1. A text of 7 characters has last = 5 and the
        // positions 1, 3 and 5; one of 4 has 1 and 2; one of 3 has 1 alone.
        const int last = int(n) - length + 1;
        std::vector<int> positions{1};
        if (last > 2)
            positions.push_back((1 + last) / 2);
        if (last > 1)
            positions.push_back(last);
        return "SELECT c.* FROM _CLIENTS c WHERE c._ID IN (SELECT k._id FROM _client_search k"
               " WHERE " +
               ServerSearch::gramCondition(QStringLiteral("k"), QStringLiteral(":_name"), positions,
                                           length) +
               ") AND " +
               MaterialSearch::containsCondition(QStringLiteral("c._USER"),
                                                 QStringLiteral(":_name")) +
               " ORDER BY c._ID";
    }
    // A trigram index cannot find a text of two characters, which is what the bigram table is for.
    const QString table = n >= 3 ? QStringLiteral("_CLIENT_TRI") : QStringLiteral("_CLIENT_BIG");
    const QString query =
        n >= 3 ? QStringLiteral("qv_phrase(:_name)") : QStringLiteral("qv_bigram_query(:_name)");
    // In SQLite a CROSS JOIN keeps the written order of the tables: the index is walked by rowid
    // and each client is looked up by id, so the list order needs no sorting.
    return "SELECT c.* FROM " + table + " CROSS JOIN _CLIENTS c ON c._ID = " + table +
           ".rowid WHERE " + table + " MATCH " + query + " AND " +
           MaterialSearch::containsCondition(QStringLiteral("c._USER"), QStringLiteral(":_name")) +
           " ORDER BY " + table + ".rowid";
}
