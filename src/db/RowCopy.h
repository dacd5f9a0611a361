#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class DbConnection;

// Rows written into one table of the open database as fast as the engine takes them, inside the
// caller's transaction: a server's bulk copy (COPY … FROM STDIN, sent in large pieces), one
// prepared INSERT per row on a file. `table` and `columns` are the program's own names (checked
// as identifiers, never taken from input). While a copy is open nothing else may run on the
// connection. Throws DbError; a copy left unfinished is abandoned (on a server its transaction
// is then spoilt and must be rolled back).
class RowCopy {
public:
    // Paused: the table's own triggers do not run for the copied rows (on a server only, and
    // only inside a transaction, which restores them at finish()); whatever they keep is then the
    // caller's to put right.
    enum class Triggers { Run, Paused };
    // BuiltAfter: the table's indexes other than its key are dropped for the copy and built again
    // from all rows at finish() (on a server only, inside a transaction): many rows go in several
    // times faster than with every index kept up row by row.
    enum class Indexes { Kept, BuiltAfter };

    RowCopy(DbConnection& c, const QString& table, const QStringList& columns,
            Triggers triggers = Triggers::Run, Indexes indexes = Indexes::Kept);
    ~RowCopy();
    RowCopy(const RowCopy&) = delete;
    RowCopy& operator=(const RowCopy&) = delete;

    // One row, its values in the order of the columns (an invalid or null QVariant is NULL).
    void add(const QVariantList& row);
    // Ends the copy; the rows are in the table (of the open transaction). Throws on the first row
    // the database refused.
    void finish();
    qint64 rows() const;

    // What the engines do with the rows (for the Pg/SQLite files of this library).
    class Writer {
    public:
        virtual ~Writer() = default;
        virtual void add(const QVariantList& row) = 0;
        virtual void finish() = 0;
        virtual void abandon() = 0;
    };

private:
    std::unique_ptr<Writer> m_writer;
    qint64 m_rows = 0;
    bool m_done = false;
};
