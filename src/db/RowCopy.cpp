/*
 * Writes rows into one table through a writer chosen by the engine: a server copy for Postgres, a
 * prepared INSERT for a file. The constructor checks its input and picks the writer, add() hands
 * it rows one by one, and finish() closes it. An object destroyed before finish() abandons its
 * writer instead. No commit is made here; that stays with the caller.
 */
#include "db/RowCopy.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgSession.h"
#include "db/SqlText.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// A file takes rows fastest through one prepared statement inside the caller's transaction.
class InsertWriter : public RowCopy::Writer {
public:
    InsertWriter(DbConnection& c, const QString& table, const QStringList& columns)
        : m_query(c.sql()), m_table(table), m_columns(int(columns.size())) {
        // One mark per column: table T with columns A and B gives INSERT INTO T (A, B) VALUES (?,
        // ?).
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        const QString statement = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                                  columns.join(QStringLiteral(", ")) +
                                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
                                  QLatin1Char(')');
        if (!m_query.prepare(statement))
            throw DbError::fromSql(m_query.lastError(), QStringLiteral("Таблица ") + table);
    }
    void add(const QVariantList& row) override {
        // QVariantList::value() gives an invalid QVariant past the end, so a short row is filled
        // up with NULL; surplus values are ignored.
        for (int i = 0; i < m_columns; ++i)
            m_query.bindValue(i, row.value(i));
        if (!m_query.exec())
            throw DbError::fromSql(m_query.lastError(), QStringLiteral("Таблица ") + m_table);
    }
    void finish() override { m_query.finish(); }
    // Rows already inserted stay in the caller's transaction; only rolling that back removes them.
    void abandon() override { m_query.finish(); }

private:
    QSqlQuery m_query;
    QString m_table;
    int m_columns;
};

} // namespace

RowCopy::RowCopy(DbConnection& c, const QString& table, const QStringList& columns,
                 Triggers triggers, Indexes indexes) {
    // Names cannot be bound as parameters and are joined into the statement text, so they are
    // checked before either writer is built.
    SqlText::checkIdentifier(table);
    for (const QString& column : columns)
        SqlText::checkIdentifier(column);
    if (columns.isEmpty())
        throw DbError(QStringLiteral("Не указаны столбцы для записи в таблицу ") + table);
    if (!c.hasDatabase())
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    c.settleReads();
    if (c.engine() == DbEngine::Postgres) {
        m_writer = createPgCopy(c, table, columns, triggers == Triggers::Paused,
                                indexes == Indexes::BuiltAfter);
        return;
    }
    // A file keeps its triggers in its schema: they cannot be held for one transaction.
    if (triggers == Triggers::Paused)
        throw DbError(QStringLiteral("Триггеры таблицы ") + table +
                      QStringLiteral(" нельзя приостановить в файле базы данных."));
    // A file's indexes are kept up as the rows come (SQLite builds one no faster afterwards).
    m_writer = std::make_unique<InsertWriter>(c, table, columns);
}

RowCopy::~RowCopy() {
    if (!m_done && m_writer)
        m_writer->abandon();
}

void RowCopy::add(const QVariantList& row) {
    if (m_done)
        throw DbError(QStringLiteral("Запись строк уже закончена."));
    m_writer->add(row);
    // Counted only after the writer took the row, so one that throws in add() is left out.
    ++m_rows;
}

void RowCopy::finish() {
    if (m_done)
        return;
    // Set before the writer finishes: if that throws, a second finish() does nothing and the
    // destructor does not call abandon().
    m_done = true;
    m_writer->finish();
}

qint64 RowCopy::rows() const {
    return m_rows;
}
