/*
 * Drives one SqlCursor through a dataset's statement and can release it between rows and pick up
 * again later. start() prepares the cursor and decides from the statement's ORDER BY how a later
 * resume will work; next() first resumes when suspend() or placeAfter() left the stream suspended,
 * then steps. The place is the last row's key and order values, read from the cursor just before
 * it is rewound. written() and removed() adjust the key sets and the row count that stepping and
 * resuming rely on, and close() resets all of that.
 */
#include "db/RowStream.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"
#include "db/SqlText.h"

RowStream::RowStream() = default;

RowStream::~RowStream() {
    close();
}

// A null gives an empty text, which written() and removed() ignore. A whole double is printed as
// an integer, so 5.0 and 5 both become "5", while 5.5 goes through toString().
QString RowStream::keyText(const QVariant& v) {
    if (v.isNull() || !v.isValid())
        return QString();
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Float) {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    // toString() would give "true" or "false", which would not match a key read as the integer 1
    // or 0.
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

void RowStream::start(DbConnection& connection, const QString& statement,
                      const QStringList& columns, const QVariantMap& params,
                      const QString& keyField) {
    // Clears the previous run's place, order lists and key sets, which would otherwise be applied
    // to the new statement. m_open is set only at the end, so a start that throws leaves the
    // stream closed.
    close();
    m_connection = &connection;
    m_statement = statement;
    m_columns = columns;
    m_params = params;
    m_cursor = SqlCursor::create(connection);
    QString text = statement;
    // The statement becomes a subquery named __q and only the listed columns are selected from it.
    // resumeByOrder() builds the same list, so column indexes stay valid after a resume.
    if (!columns.isEmpty()) {
        QStringList list;
        for (const QString& c : columns)
            list << QStringLiteral("__q.") + SqlText::quoted(c);
        text = QStringLiteral("SELECT ") + list.join(QStringLiteral(", ")) +
               QStringLiteral(" FROM (") + statement + QStringLiteral(") AS __q");
    }
    m_cursor->prepare(text, params);

    // Columns addressed by name must be the only ones of their name.
    const int count = m_cursor->columnCount();
    // Returns -1 both for a missing name and for a repeated one: with columns id, name, ID, asking
    // for "id" gives -1.
    auto unique = [this, count](const QString& name) {
        int found = -1;
        for (int c = 0; c < count; ++c) {
            if (m_cursor->columnName(c).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (found >= 0)
                return -1;
            found = c;
        }
        return found;
    };
    // The key is read from the first column of its name, as the dataset shows it.
    m_keyColumn = -1;
    for (int c = 0; c < count && m_keyColumn < 0 && !keyField.isEmpty(); ++c)
        if (m_cursor->columnName(c).compare(keyField, Qt::CaseInsensitive) == 0)
            m_keyColumn = c;
    QList<SqlText::OrderTerm> terms;
    // Resuming by order needs a last sort term that tells rows with equal earlier terms apart,
    // hence the key at the end. Without it the order lists stay empty and resumesByOrder() is
    // false.
    if (m_keyColumn >= 0 && unique(keyField) >= 0 && SqlText::finalOrderBy(statement, &terms) &&
        !terms.isEmpty() && terms.last().column.compare(keyField, Qt::CaseInsensitive) == 0) {
        const QHash<QString, QString> aliases = SqlText::tableAliases(statement);
        bool ok = true;
        for (const SqlText::OrderTerm& t : std::as_const(terms)) {
            const int c = unique(t.column);
            if (c < 0) {
                ok = false;
                break;
            }
            // A qualified term must be the very column the row shows under that name.
            if (!t.qualifier.isEmpty()) {
                // Rejects, for example, ORDER BY b.name when the result's "name" comes from table
                // a: the filter would compare a different column from the one that sorts the rows.
                const QString table = aliases.value(t.qualifier.toLower());
                const SqlCursor::Origin o = m_cursor->origin(c);
                if (table.isEmpty() || o.table.compare(table, Qt::CaseInsensitive) != 0 ||
                    o.column.compare(t.column, Qt::CaseInsensitive) != 0) {
                    ok = false;
                    break;
                }
            }
            m_orderColumns << c;
            m_orderDescending << t.descending;
            // A NOT NULL column of a table no join null-extends never sorts a NULL; asking
            // for one would make the engine scan instead of searching its index.
            const SqlCursor::Origin o = m_cursor->origin(c);
            m_orderMayBeNull << (o.table.isEmpty() || m_cursor->originMayBeNull(c) ||
                                 SqlText::mayBeNullExtended(statement, o.table));
            m_orderNames << m_cursor->columnName(c);
        }
        // The four lists are parallel, one entry per term, so a term refused halfway empties them
        // all and the stream falls back to stepping.
        if (!ok) {
            m_orderColumns.clear();
            m_orderDescending.clear();
            m_orderMayBeNull.clear();
            m_orderNames.clear();
        }
    }
    m_open = true;
}

bool RowStream::next() {
    if (!m_open)
        return false;
    try {
        if (m_suspended)
            resume();
        // resume() closes the stream itself when stepping runs out of rows before reaching the
        // place.
        if (!m_open)
            return false;
        if (!step()) {
            close();
            return false;
        }
    } catch (...) {
        close();
        throw;
    }
    return true;
}

bool RowStream::step() {
    for (;;) {
        if (!m_cursor->next())
            return false;
        // A written row may turn up again at its new sort position; it is already held, so it is
        // neither returned nor counted in m_taken.
        if (!m_written.isEmpty() && m_keyColumn >= 0 && m_written.contains(rowKey()))
            continue;
        ++m_taken;
        // Only marks the noted place as outdated. Key and order values are read when a suspension
        // needs them, not for each row.
        m_placeNoted = false;
        m_onRow = true;
        return true;
    }
}

QString RowStream::rowKey() const {
    return m_keyColumn >= 0 ? keyText(m_cursor->value(m_keyColumn)) : QString();
}

// Must run while the cursor still stands on the row. When the place is already noted or no row is
// current, the earlier place is kept.
void RowStream::notePlace() {
    if (m_placeNoted || !m_onRow)
        return;
    m_lastKey = rowKey();
    m_lastOrder.clear();
    for (int c : std::as_const(m_orderColumns))
        m_lastOrder << m_cursor->value(c);
    m_placeNoted = true;
    m_hasPlace = true;
}

void RowStream::suspend() {
    // A cursor that is not running holds no read open, so there is nothing to release.
    if (!m_open || m_suspended || !m_cursor->isRunning())
        return;
    // The order matters: after rewind() the row's values can no longer be read.
    notePlace();
    m_cursor->rewind();
    m_onRow = false;
    m_suspended = true;
}

void RowStream::resume() {
    if (!m_connection || !m_cursor->isValidOn(*m_connection))
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    m_suspended = false;
    if (!m_hasPlace)
        return; // nothing taken: the statement starts afresh
    if (resumesByOrder())
        resumeByOrder();
    else
        resumeByStepping();
}

// Wraps the original statement and keeps only rows after the noted values. For ORDER BY name, id
// and a last row ("B", 7), :__o1 is "B" and :__o2 is 7, added to a copy of the run's own
// parameters.
void RowStream::resumeByOrder() {
    QStringList cols, names;
    QList<bool> nulls;
    QVariantMap params = m_params;
    for (int i = 0; i < m_orderColumns.size(); ++i) {
        const QString p = QStringLiteral("__o") + QString::number(i + 1);
        cols << QStringLiteral("__q.") + SqlText::quoted(m_orderNames[i]);
        names << QLatin1Char(':') + p;
        nulls << m_lastOrder.value(i).isNull();
        params.insert(p, m_lastOrder.value(i));
    }
    QStringList order;
    // The order is repeated outside because a subquery's ORDER BY does not bind the outer query.
    for (int i = 0; i < cols.size(); ++i)
        order << cols[i] + (m_orderDescending[i] ? QStringLiteral(" DESC") : QString());
    QString select = QStringLiteral("__q.*");
    if (!m_columns.isEmpty()) {
        QStringList list;
        for (const QString& c : std::as_const(m_columns))
            list << QStringLiteral("__q.") + SqlText::quoted(c);
        select = list.join(QStringLiteral(", "));
    }
    const QString text = QStringLiteral("SELECT ") + select + QStringLiteral(" FROM (") +
                         m_statement + QStringLiteral(") AS __q WHERE ") +
                         SqlDialect::orderedAfter(cols, m_orderDescending, nulls, m_orderMayBeNull,
                                                  names, m_connection->engine()) +
                         QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    m_cursor->prepare(text, params);
    m_onRow = false;
}

void RowStream::resumeByStepping() {
    // The statement still holds the values it was bound with. Rows this dataset wrote are
    // passed over without counting them: the others held are the ones to step past.
    qint64 target = m_taken;
    // Edited rows are in m_taken but stepPast() does not count them, so they come off the target;
    // added rows were never in m_taken. With 10 taken, 2 of them edited and 1 row added, the
    // target is 8.
    for (const QString& k : std::as_const(m_written))
        if (!m_added.contains(k))
            --target;
    auto stepPast = [this](qint64 rows) {
        qint64 n = 0;
        while (n < rows) {
            if (!m_cursor->next()) {
                // Fewer rows are left than were taken, so nothing new can follow; closing makes
                // next() return false.
                close();
                return false;
            }
            if (m_written.isEmpty() || !m_written.contains(rowKey()))
                ++n;
        }
        return true;
    };
    if (!stepPast(target))
        return;
    // The place is accepted when the key matches or when no check is possible: nothing to step
    // past, no key, or a last row that was written here and so was passed over uncounted.
    if (target <= 0 || m_lastKey.isEmpty() || m_written.contains(m_lastKey) ||
        rowKey() == m_lastKey)
        return;
    // Others added or removed rows before the place: it is found again by the last row's key.
    m_cursor->rewind();
    while (m_cursor->next())
        if (rowKey() == m_lastKey)
            return;
    // The last row taken is gone: go on after as many rows as were taken.
    m_cursor->rewind();
    stepPast(target);
}

// The cursor is only rewound here; the filtered statement is prepared by the next call of next().
// Marking the place as noted and no row as current keeps notePlace() from overwriting the given
// values.
void RowStream::placeAfter(const QVariantList& order, const QString& key) {
    if (!m_open || !resumesByOrder())
        return;
    m_cursor->rewind();
    m_lastOrder = order;
    m_lastKey = key;
    m_hasPlace = true;
    m_placeNoted = true;
    m_onRow = false;
    m_suspended = true;
    m_taken = 1;
    m_written.clear();
    m_added.clear();
}

// An added row goes into both sets, and a later edit of it with `added` false leaves it in
// m_added, so it still does not reduce the stepping target.
void RowStream::written(const QString& key, bool added) {
    if (key.isEmpty())
        return;
    m_written.insert(key);
    if (added)
        m_added.insert(key);
}

void RowStream::removed(const QString& key) {
    if (key.isEmpty())
        return;
    // Dropping the key here keeps an edited and then deleted row from being subtracted twice: 10
    // taken with one such row gives m_taken 9 and a target of 9.
    m_written.remove(key);
    // A row taken from this run is no longer held.
    if (!m_added.remove(key) && m_taken > 0)
        --m_taken;
}

// Can be called repeatedly and before any start(). The statement, its parameters and the cursor
// object are kept, so statement() and params() still answer afterwards.
void RowStream::close() {
    if (m_cursor)
        m_cursor->close();
    m_open = false;
    m_suspended = false;
    m_taken = 0;
    m_placeNoted = false;
    m_hasPlace = false;
    m_onRow = false;
    m_lastKey.clear();
    m_lastOrder.clear();
    m_orderColumns.clear();
    m_orderDescending.clear();
    m_orderMayBeNull.clear();
    m_orderNames.clear();
    m_written.clear();
    m_added.clear();
    m_keyColumn = -1;
}
