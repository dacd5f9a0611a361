#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

// What a move of a shop to a server did: the tables copied (in the order they were written),
// the rows copied in all, and the checks that agreed on both databases, one line each.
struct ShopMoveReport {
    QStringList tables;
    qint64 rows = 0;
    QStringList checks;
};

// Moving a shop from its file onto a database server shared by several counters.
class ShopMove {
public:
    // Called with the rows done of all rows: once before the first table (0, table empty), every
    // 20 000 rows while a table is written and once when it is written (its name), and at the end
    // (done == total, table empty). During the calls every 20 000 rows `to` is busy with the table
    // and must not be used. A callback that throws ends the move, nothing kept.
    using Progress = std::function<void(int done, int total, const QString& table)>;

    // Copies every table of the shop open on `from` (its file) into the empty server database
    // open on `to`: the schema is made there by the program itself, the rows (photos included)
    // follow in an order the keys accept, the identities go on after the copied ids. Before the
    // server's transaction commits, the counts of every table and the sums of stock, money,
    // debts, balances and lines are read on both and must agree. Throws DbError (nothing left on
    // the server) when the target holds a shop already, a check disagrees (the first one named)
    // or either database fails.
    static ShopMoveReport copy(DbConnection& from, DbConnection& to, const Progress& progress = {});
};
