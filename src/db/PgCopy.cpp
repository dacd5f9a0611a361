/*
 * Fills one server table through a single COPY, turning each row into a line of COPY's text form
 * and sending the lines in pieces from a buffer. The constructor can first drop indexes and
 * disable triggers, then opens the COPY; add() buffers rows, and finish() ends the COPY, rebuilds
 * the indexes and enables the triggers, while abandon() ends it without its rows. Until one of
 * these two has run, the session's connection is in copy mode and takes no other command.
 */
#include "db/PgSession.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlDialect.h"

#include <QVariant>
#include <cmath>
#include <libpq-fe.h>
#include <optional>

namespace {

// COPY's text form: a tab between values, a newline after the row, \N for NULL; a backslash,
// tab, newline or carriage return inside a value is escaped.
void appendText(QByteArray& out, const QByteArray& utf8) {
    for (const char ch : utf8) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += ch;
        }
    }
}

// Numbers and bytes are written without appendText(), since their text holds nothing COPY would
// need escaped; whatever falls to the default branch goes through it.
void appendValue(QByteArray& out, const QVariant& given) {
    const QVariant v = SqlDialect::forBinding(given);
    // Tested before the type, so a typed null is not written as 0 or an empty text. A text that
    // really is \N leaves appendText() as \\N and stays distinct from NULL.
    if (!v.isValid() || v.isNull()) {
        out += "\\N";
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
        // bytea's hex form, its backslash escaped for COPY.
        out += "\\\\x";
        // The bytes 01 FF travel as \\x01ff, which COPY unescapes to \x01ff before bytea reads it.
        out += v.toByteArray().toHex();
        return;
    case QMetaType::Bool:
        out += v.toBool() ? '1' : '0';
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        out += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        out += QByteArray::number(v.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d > 0 ? "Infinity" : "-Infinity";
        else
            out += QByteArray::number(d, 'g', 17); // 17 digits: the same double on the server
        return;
    }
    default:
        appendText(out, v.toString().toUtf8());
    }
}

QString messageOf(PGconn* conn, const PGresult* r) {
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (m)
        return QString::fromUtf8(m);
    return QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
}

QString stateOf(PGconn* conn, const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (s)
        return QString::fromLatin1(s);
    // Without a result the connection itself decides: 08006 is a connection failure, XX000 an
    // internal error.
    return PQstatus(conn) == CONNECTION_BAD ? QStringLiteral("08006") : QStringLiteral("XX000");
}

class PgCopyWriter : public RowCopy::Writer {
public:
    PgCopyWriter(PgSession& session, const QString& table, const QStringList& columns, bool pause,
                 bool indexesAfter)
        : m_session(session), m_table(table), m_pause(pause) {
        PGconn* conn = m_session.conn();
        // Dropped indexes and disabled triggers come back by rollback if the filling fails, which
        // needs an open transaction. One already in error is turned away too, as its status is not
        // PQTRANS_INTRANS.
        if ((pause || indexesAfter) && PQtransactionStatus(conn) != PQTRANS_INTRANS)
            throw DbError(QStringLiteral("Таблица ") + table +
                          QStringLiteral(" без триггеров и индексов заполняется только внутри "
                                         "транзакции."));
        if (indexesAfter)
            dropIndexes();
        if (pause)
            m_session.command(("ALTER TABLE " + table + QStringLiteral(" DISABLE TRIGGER USER"))
                                  .toUtf8()
                                  .constData());
        const QByteArray text = "COPY " + table.toUtf8() + " (" +
                                columns.join(QStringLiteral(", ")).toUtf8() + ") FROM STDIN";
        m_session.trace(PgSession::TraceEvent::Statement, text);
        PGresult* r = PQexec(conn, text.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN) {
            // Built before PQclear(), because the error texts belong to the result.
            const DbError e = failure(r);
            PQclear(r);
            throw e;
        }
        PQclear(r);
        // Set only once the server accepts the COPY, so that abandon() has nothing to end before
        // that.
        m_open = true;
        m_buffer.reserve(kPiece + 64 * 1024);
    }

    // Values must come in the order of the constructor's columns. The row (5, null, "a") becomes
    // 5, tab, \N, tab, a, newline.
    void add(const QVariantList& row) override {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                m_buffer += '\t';
            appendValue(m_buffer, row[i]);
        }
        m_buffer += '\n';
        if (m_buffer.size() >= kPiece)
            flush();
    }

    void finish() override {
        flush();
        PGconn* conn = m_session.conn();
        m_open = false;
        if (PQputCopyEnd(conn, nullptr) != 1)
            throw failure(nullptr);
        // The server reports a bad row only here or later than the add() that took it. Results are
        // read until null, or the connection would not accept the next command; the first error is
        // kept.
        std::optional<DbError> error;
        while (PGresult* r = PQgetResult(conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && !error)
                error = failure(r);
            PQclear(r);
        }
        m_session.wrote();
        if (error)
            throw *error;
        // Reached only when the rows were accepted. A unique index dropped earlier finds
        // duplicates here, and its error leaves the triggers to the rollback.
        for (const QByteArray& definition : std::as_const(m_indexes))
            m_session.command(definition.constData());
        if (m_pause)
            m_session.command(("ALTER TABLE " + m_table + QStringLiteral(" ENABLE TRIGGER USER"))
                                  .toUtf8()
                                  .constData());
    }

    void abandon() override {
        if (!m_open)
            return;
        m_open = false;
        PGconn* conn = m_session.conn();
        // The text makes the server fail the COPY, so none of its rows stay and an enclosing
        // transaction can only be rolled back, which also restores indexes and triggers.
        PQputCopyEnd(conn, "abandoned");
        while (PGresult* r = PQgetResult(conn))
            PQclear(r);
    }

private:
    static constexpr qsizetype kPiece = 1 << 20;

    // The table's indexes that back no constraint (the key stays), remembered as the server
    // defines them and dropped.
    void dropIndexes() {
        const QByteArray name = m_table.toLower().toUtf8();
        const char* values[] = {name.constData()};
        // An unknown table makes to_regclass give NULL, so no index is found and a later command
        // reports the missing table.
        PGresult* r = PQexecParams(
            m_session.conn(),
            "SELECT quote_ident(n.nspname) || '.' || quote_ident(i.relname),"
            " pg_get_indexdef(i.oid) FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid"
            " JOIN pg_namespace n ON n.oid = i.relnamespace"
            " WHERE x.indrelid = to_regclass($1) AND NOT EXISTS"
            " (SELECT 1 FROM pg_constraint c WHERE c.conindid = x.indexrelid)",
            1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const DbError e = failure(r);
            PQclear(r);
            throw e;
        }
        QList<QByteArray> names;
        for (int i = 0; i < PQntuples(r); ++i) {
            names << QByteArray(PQgetvalue(r, i, 0));
            // Definitions are all copied before the first DROP, as the server cannot describe an
            // index that is gone.
            m_indexes << QByteArray(PQgetvalue(r, i, 1));
        }
        PQclear(r);
        for (const QByteArray& index : std::as_const(names))
            m_session.command(("DROP INDEX " + index).constData());
    }

    void flush() {
        // Happens when no row was added, or when the last add() has just sent a full piece.
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_session.conn(), m_buffer.constData(), int(m_buffer.size())) != 1) {
            abandon();
            throw failure(nullptr);
        }
        m_buffer.clear();
    }

    DbError failure(const PGresult* r) const {
        return DbError::fromServer(stateOf(m_session.conn(), r), messageOf(m_session.conn(), r),
                                   QStringLiteral("Таблица ") + m_table);
    }

    PgSession& m_session;
    QString m_table;
    bool m_pause;
    // True from the accepted COPY until finish() or abandon() ends it.
    bool m_open = false;
    QByteArray m_buffer;
    QList<QByteArray> m_indexes; // definitions to build again after the rows
};

} // namespace

// The COPY is already open when this returns, so its errors are thrown from here. The writer keeps
// a reference to the session, which must outlive it.
std::unique_ptr<RowCopy::Writer> createPgCopy(DbConnection& c, const QString& table,
                                              const QStringList& columns, bool pauseTriggers,
                                              bool indexesAfter) {
    PgSession* session = pgSession(c);
    if (!session)
        throw DbError(QStringLiteral("Нет подключения к серверу базы данных."),
                      DbError::CannotOpenDatabase);
    return std::make_unique<PgCopyWriter>(*session, table, columns, pauseTriggers, indexesAfter);
}
