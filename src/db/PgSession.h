#pragma once

#include "db/RowCopy.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

struct pg_conn;
struct pg_result;
class DbConnection;
class DbError;
class QSqlDriver;
class SqlCursor;

// One open connection to a database server, shared by the Qt SQL driver of a DbConnection (the
// statements run through exec/insert/scalar) and the cursors of its datasets. For the Pg*
// files of this library and for tests that watch the server connection itself.
class PgSession {
public:
    explicit PgSession(pg_conn* conn) : m_conn(conn) {}
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    pg_conn* conn() const { return m_conn; }

    // The identity column of `table` (lower case), empty when it has none; asked once per table.
    QString identityColumn(const QString& table);
    // The declared type of a table's column as the schema names it (format_type), by the
    // table's oid and the column's number; empty when unknown.
    QString declaredType(unsigned tableOid, int column);
    QString tableName(unsigned tableOid);
    // The column's name as the program spelled it when it created it.
    QString columnSpelling(unsigned tableOid, int column);
    // The names of a result's columns as the program spells them: as the statement writes them,
    // else as the table's definition does (the server gives them folded).
    QStringList programNames(const pg_result* result, const QString& statement);
    QString columnName(unsigned tableOid, int column);
    // Forgets what was read from the catalog (after a schema change).
    void forgetCatalog();

    // A read cursor holds a transaction of its own while no write transaction is open: the
    // first opened begins it, the last closed ends it.
    void readerOpened();
    void readerClosed();
    // As readerOpened, but the caller sends the BEGIN itself (in the same round trip as its
    // cursor): true when it must.
    bool readerOpening();
    // The open transaction has failed (a statement of it, a read as well, was refused): the
    // server would take its COMMIT as a ROLLBACK.
    bool transactionFailed() const;
    // Hands the read transaction over to a write transaction that begins now (its cursors are
    // gone by then): true when one was open.
    bool takeReadTransaction();
    int openReaders() const { return m_readers; }
    // Whether closing the one open reader ends the read transaction it opened.
    bool endsReadWithLastReader() const { return m_readers == 1 && m_ownsReadTx; }
    // A name for the next server-side cursor of this connection.
    QString nextCursorName() { return QStringLiteral("qv_c") + QString::number(++m_cursorSerial); }

    // What the connection sends and receives, for tests that watch it (SQLite's trace): each
    // statement text as sent, and each row handed to the program.
    enum class TraceEvent { Statement, Row };
    using Trace = std::function<void(TraceEvent event, const QByteArray& text)>;
    void setTrace(Trace trace) { m_trace = std::move(trace); }
    void trace(TraceEvent event, const QByteArray& text = QByteArray()) const {
        if (m_trace)
            m_trace(event, text);
    }

    // Counts the statements this connection ran that may have written.
    void wrote() { ++m_writes; }
    quint64 writes() const { return m_writes; }

    // Runs a statement without parameters; throws DbError on failure.
    void command(const char* text);

    // Before each statement: true when the connection can take it. A connection found lost is
    // opened again (libpq's reset) unless a write transaction was open on it: what that
    // transaction wrote is gone with it, and every statement is refused until its ROLLBACK,
    // so that the rest of it never commits alone. False (with `why`, the server's or libpq's
    // words) when the server cannot be reached.
    bool usable(QString* why = nullptr);
    // A write transaction of the program is open (BEGIN sent) or over (COMMIT or ROLLBACK).
    void setWriteTransaction(bool open) { m_writeTx = open; }
    // Moves each time the connection is opened again: what the server held for it before
    // (prepared statements, cursors, the read transaction) is gone.
    quint64 generation() const { return m_generation; }
    // The server process serving this connection (what the write announcements name).
    int backendPid() const;
    // Runs the settings every new connection gets.
    void setUp();
    // Called after the connection was opened again.
    void setReopened(std::function<void()> reopened) { m_reopened = std::move(reopened); }

private:
    struct Column {
        QString table;
        QString column;
        QString type;
        QString spelling;
    };
    const Column* columnInfo(unsigned tableOid, int column);

    pg_conn* m_conn;
    QHash<QString, QString> m_identity;
    QHash<quint64, Column> m_columns;
    QHash<unsigned, QString> m_tables;
    int m_readers = 0;
    bool m_ownsReadTx = false;
    quint64 m_cursorSerial = 0;
    Trace m_trace;
    quint64 m_writes = 0;
    bool m_writeTx = false;
    quint64 m_generation = 0;
    std::function<void()> m_reopened;
    // tablesRead: the relations of the schema (views with their definitions), by statement
    QHash<QString, QString> m_relations; // lower-case name -> view definition (empty: a table)
    QHash<QString, QStringList> m_reads;

public:
    // SqlCursor::tablesRead on this connection.
    QStringList tablesRead(const QString& statement);
};

// The driver on the server connection `conninfo` (libpq's keywords or URI). Throws DbError
// when the server cannot be reached or refuses the login.
QSqlDriver* openPgDriver(const QString& conninfo);
// The server connection of `c`; nullptr when it is not on a server.
PgSession* pgSession(const DbConnection& c);
std::unique_ptr<SqlCursor> createPgCursor(DbConnection& c);
// RowCopy's writer on a server connection: COPY … FROM STDIN; `pauseTriggers` holds the table's
// own triggers for the copy, `indexesAfter` builds its indexes but the key's after it (inside the
// open transaction).
std::unique_ptr<RowCopy::Writer> createPgCopy(DbConnection& c, const QString& table,
                                              const QStringList& columns, bool pauseTriggers,
                                              bool indexesAfter);
// SqlCursor::dataMark on a server connection.
QString pgDataMark(DbConnection& c);
// The error of a statement refused because the server cannot be reached.
DbError pgLostError(const QString& why);

namespace PgText {
// The statement with its placeholders (":name" and "?") numbered as the server wants them
// ("$1"...): a name used again gets the number it had. `names` gets the name of each number
// (empty for a "?" that `questionNames` names not), `sources` the ordinal of the placeholder
// it stands for first. Quoted text, quoted identifiers, comments, "::" casts and dollar-quoted
// bodies are kept as they are. A placeholder `isNull` tells (by ordinal and name) is written as
// NULL and gets no number.
QString numbered(const QString& statement, QStringList* names,
                 const QStringList& questionNames = {}, QList<int>* sources = nullptr,
                 const std::function<bool(int ordinal, const QString& name)>& isNull = {});
// The SQLite form of a definition (CREATE TABLE, ALTER TABLE ADD, CREATE TRIGGER, DROP
// TRIGGER) as the server's statements; any other statement comes back unchanged, alone.
QStringList translated(const QString& statement);
// A value as the server reads it (NULL: a null QByteArray): `binary` is set for bytes, `type`
// gets the oid the value is sent as (0: text of the type the statement wants).
QByteArray parameter(const QVariant& v, bool* binary, unsigned* type);
// A cell of the server's text form as the program reads it, by the type's oid.
QVariant value(const char* text, int length, unsigned typeOid);
} // namespace PgText
