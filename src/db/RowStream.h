#pragma once

#include "db/SqlCursor.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class DbConnection;

// The running read of a dataset's statement: rows are taken as views need them, the read is
// suspended before every write on the connection, and goes on from its place afterwards.
//
// Going on after a suspension costs the same whatever the list already holds, when the
// statement's own ORDER BY lists result columns and ends with the key field (a total order, as
// every long list of the program has): the same statement, with the parameter values the run
// began with, is run again filtered to the rows ordered after the last row taken. Any other
// statement is stepped again from its start past the rows taken and its place checked by the
// key of the last row (that costs as many steps as rows were taken). Either way, rows the
// dataset itself wrote during the run are held already (edited in place, or added at the end)
// and are not taken a second time, and a row it deleted is gone from both; rows others wrote
// show where they sort after the place.
class RowStream {
public:
    RowStream();
    ~RowStream();

    // Runs `statement` (with `columns` only, when not empty) bound with `params` (lower-case
    // names); `keyField` names the result column that identifies a row (may be absent).
    // Throws DbError.
    void start(DbConnection& connection, const QString& statement, const QStringList& columns,
               const QVariantMap& params, const QString& keyField);
    // Rows may remain.
    bool isOpen() const { return m_open; }
    // Moves to the next row not taken yet; false at the end, which closes the stream. Throws
    // DbError (the stream is closed then).
    bool next();
    // The row next() moved to, and the columns of the run.
    const SqlCursor& row() const { return *m_cursor; }
    // Closes the statement on the connection, keeping the place.
    void suspend();
    void close();

    // The statement and values of the run (keyed reads and sums go through the same rows).
    QString statement() const { return m_statement; }
    const QVariantMap& params() const { return m_params; }
    // True when going on after a suspension does not pass over the rows taken.
    bool resumesByOrder() const { return !m_orderColumns.isEmpty(); }
    // That order (when resumesByOrder): the result columns, which are descending, which can
    // hold NULL.
    const QStringList& orderNames() const { return m_orderNames; }
    const QList<bool>& orderDescending() const { return m_orderDescending; }
    const QList<bool>& orderMayBeNull() const { return m_orderMayBeNull; }
    // Goes on after the row of `key` whose ORDER BY values (as the engine gives them) are
    // `order`, as after a suspension there; only when resumesByOrder.
    void placeAfter(const QVariantList& order, const QString& key);

    // A held row this dataset wrote (edited or added); `added` for a row not taken from the run.
    void written(const QString& key, bool added);
    // A held row this dataset deleted.
    void removed(const QString& key);

    // The key text under which rows are compared (numbers of any type alike).
    static QString keyText(const QVariant& v);

private:
    void resume();
    void resumeByOrder();
    void resumeByStepping();
    bool step(); // one row of the cursor, passing over rows written here
    QString rowKey() const;
    void notePlace();

    DbConnection* m_connection = nullptr;
    std::unique_ptr<SqlCursor> m_cursor;
    QString m_statement;
    QStringList m_columns;
    QVariantMap m_params;
    bool m_open = false;
    bool m_suspended = false;
    int m_keyColumn = -1;
    // The place: rows taken in this run (and held still), the last one's key and its ORDER BY
    // values.
    qint64 m_taken = 0;
    bool m_onRow = false; // the cursor stands on the last row taken
    bool m_hasPlace = false;
    QString m_lastKey;
    QVariantList m_lastOrder;
    bool m_placeNoted = false;
    QList<int> m_orderColumns;
    QList<bool> m_orderDescending;
    QList<bool> m_orderMayBeNull;
    QStringList m_orderNames;
    QSet<QString> m_written;
    QSet<QString> m_added;
};
