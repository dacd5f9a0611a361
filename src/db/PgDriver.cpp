/*
 * Carries Qt SQL over libpq: a driver owns the session, the session owns the connection and the
 * catalog caches, and results borrow the session. A statement is kept as text until it runs, then
 * translated, its placeholders numbered, and sent with its values; a suitable forward-only read
 * goes through a server cursor and arrives in pieces. The session's usable() comes before a
 * statement, because it may reopen a lost connection and raise the generation number by which a
 * result knows its cursor is gone. Errors leave the driver and its results as QSqlError, and the
 * session's own commands as a thrown DbError.
 */
#include "db/PgSession.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/PgLogin.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <libpq-fe.h>
#include <vector>

// Lets handle() carry the session in a QVariant under the type name "PgSession*", which
// pgSession() compares before it unpacks the pointer.
Q_DECLARE_OPAQUE_POINTER(PgSession*)
Q_DECLARE_METATYPE(PgSession*)

namespace {

// The primary message field is present when the server itself reported the error. Without it
// libpq's own text is used, from the result or, with no result at all, from the connection; that
// text ends in a line break, hence the trimming.
QString serverMessage(const PGconn* conn, const PGresult* r) {
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (m)
        return QString::fromUtf8(m);
    return QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
}

// The SQLSTATE of a failed result; a connection that went away has none of its own.
QString serverState(const PGconn* conn, const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (s)
        return QString::fromLatin1(s);
    // An error made by libpq carries no state: on a broken connection it becomes 08006, on a
    // working one XX000.
    return PQstatus(conn) == CONNECTION_BAD ? QStringLiteral("08006") : QStringLiteral("XX000");
}

// Server errors travel through Qt SQL with their SQLSTATE as the native code, marked so that
// the connection reads them as a server's.
QSqlError sqlErrorOf(const PGconn* conn, const PGresult* r) {
    // A duplicate key, state 23505, leaves here with the native code "PG23505". The result is read
    // here, so it must not be cleared before this call.
    return QSqlError(QStringLiteral("PostgreSQL"), serverMessage(conn, r),
                     QSqlError::StatementError, QStringLiteral("PG") + serverState(conn, r));
}

// For a connection found lost before anything was sent, when there is no result to take a state
// from.
QSqlError lostError(const QString& why) {
    return QSqlError(QStringLiteral("PostgreSQL"), why, QSqlError::ConnectionError,
                     QStringLiteral("PG08006"));
}

// A successful result has no SQLSTATE field, so the null check also answers false for success.
bool isUntypedParameter(const PGresult* r) {
    const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return s && qstrcmp(s, "42P18") == 0;
}

// The parallel arrays PQexecParams takes, one entry per parameter. The pointers in values lead
// into the buffers in data, so data must stay unchanged until the call has returned.
struct Params {
    std::vector<QByteArray> data;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<unsigned> types;

    explicit Params(const QVariantList& given) {
        const size_t n = size_t(given.size());
        data.resize(n);
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        types.resize(n);
        for (size_t i = 0; i < n; ++i) {
            bool binary = false;
            data[i] = PgText::parameter(given[qsizetype(i)], &binary, &types[i]);
            // A null byte array is sent as SQL NULL, while an empty one that is not null is sent
            // as a value of length 0.
            values[i] = data[i].isNull() ? nullptr : data[i].constData();
            lengths[i] = int(data[i].size());
            formats[i] = binary ? 1 : 0;
        }
    }
    // False when every parameter had a type already.
    bool typeUnknownAsText() {
        bool changed = false;
        for (unsigned& t : types)
            if (t == 0) {
                // 25 is the server's type OID for text; 0 had left the choice to the server. After
                // one call no zero is left, so a second call returns false.
                t = 25;
                changed = true;
            }
        return changed;
    }
};

// Holds either a whole result or the current piece of a cursor read. Qt's at() counts rows over
// the whole read, and m_pieceStart turns that number into a row of the piece in hand.
class PgResult final : public QSqlResult {
public:
    PgResult(const QSqlDriver* driver, PgSession* session)
        : QSqlResult(driver), m_session(session) {}
    ~PgResult() override { clear(); }

protected:
    QVariant data(int column) override {
        // With a piece that starts at row 256, row 300 of the read is row 44 here. Before the
        // first row at() is negative, which the check below turns into an invalid value.
        const int row = at() - m_pieceStart;
        if (!m_result || row < 0 || column < 0 || column >= PQnfields(m_result))
            return {};
        // NULL comes back as a null string whatever the column's type is, so callers see a valid
        // but null QVariant.
        if (PQgetisnull(m_result, row, column))
            return QVariant(QMetaType::fromType<QString>());
        return PgText::value(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column),
                             PQftype(m_result, column));
    }
    bool isNull(int column) override {
        const int row = at() - m_pieceStart;
        return !m_result || row < 0 || PQgetisnull(m_result, row, column);
    }
    bool reset(const QString& query) override {
        if (!prepare(query))
            return false;
        return run({});
    }
    // Nothing is sent to the server here. A mistake in the text shows when the statement runs, and
    // the translation is done again for each run.
    bool prepare(const QString& query) override {
        clear();
        m_text = query;
        return true;
    }
    bool exec() override { return run(boundValues()); }
    bool fetch(int i) override {
        // A cursor read moves forward here until its piece holds the row. A row before that piece
        // is refused by the range check below, since earlier pieces are already freed.
        if (!m_cursor.isEmpty() && !toPiece(i))
            return false;
        if (!m_result || i < m_pieceStart || i >= m_pieceStart + PQntuples(m_result))
            return false;
        setAt(i);
        m_session->trace(PgSession::TraceEvent::Row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override {
        // A cursor read has no known end, so it has no last row to jump to. An empty result asks
        // for row -1, which fetch() refuses.
        return m_result && m_cursor.isEmpty() && fetch(PQntuples(m_result) - 1);
    }
    int size() override {
        // -1 tells Qt that the size is unknown; the length of one piece would be mistaken for the
        // length of the read.
        return m_result && isSelect() && m_cursor.isEmpty() ? PQntuples(m_result) : -1;
    }
    int numRowsAffected() override {
        // The count is an empty string for commands that have none, and toInt() makes 0 of it.
        return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : -1;
    }
    QSqlRecord record() const override {
        QSqlRecord r;
        if (!m_result || !isSelect())
            return r;
        // The server folds unquoted names to lower case, so the names are restored to the
        // program's spelling. The fields carry names without types.
        for (const QString& name : m_session->programNames(m_result, m_text))
            r.append(QSqlField(name));
        return r;
    }
    QVariant lastInsertId() const override { return m_insertId; }
    void detachFromResultSet() override {
        if (m_result)
            PQclear(m_result);
        m_result = nullptr;
        m_pieceStart = 0;
        // CLOSE is sent on the connection that declared the cursor and while the server accepts
        // commands; in a failed transaction it would be refused until the rollback. The name is
        // forgotten in either case.
        if (!m_cursor.isEmpty()) {
            PGconn* conn = m_session->conn();
            // A cursor of a connection since opened again is gone with it.
            if (m_generation == m_session->generation() && PQstatus(conn) == CONNECTION_OK &&
                PQtransactionStatus(conn) != PQTRANS_INERROR)
                PQclear(PQexec(conn, (QByteArray("CLOSE ") + m_cursor).constData()));
            m_cursor.clear();
        }
    }

private:
    // Rows fetched per round trip when a read is iterated (forward only): a read of every
    // material with its photo is never held whole by the program.
    static constexpr int kPiece = 256;

    // Brings the piece holding row `i` (forward only); false past the end or on failure.
    bool toPiece(int i) {
        // A piece shorter than kPiece is the last one. With 600 rows the pieces start at 0, 256
        // and 512, and the third holds 88, so asking for row 600 ends without another round trip.
        // With exactly 512 rows a third, empty piece is fetched before the end is known.
        while (m_result && i >= m_pieceStart + PQntuples(m_result)) {
            const int had = PQntuples(m_result);
            if (had < kPiece)
                return false;
            PQclear(m_result);
            m_pieceStart += had;
            m_result = PQexec(m_session->conn(), (QByteArray("FETCH ") +
                                                  QByteArray::number(kPiece) + " FROM " + m_cursor)
                                                     .constData());
            if (PQresultStatus(m_result) != PGRES_TUPLES_OK) {
                // The error is taken before the result is freed, as its message and state live in
                // it. m_cursor is kept, so the later detach can still close the cursor.
                setLastError(sqlErrorOf(m_session->conn(), m_result));
                PQclear(m_result);
                m_result = nullptr;
                return false;
            }
        }
        return m_result != nullptr;
    }

    void clear() {
        detachFromResultSet();
        m_insertId = QVariant();
        setAt(QSql::BeforeFirstRow);
        setActive(false);
    }

    // An INSERT gives the id of its new row back (what SQLite's last rowid is there).
    QString withReturning(const QString& text) const {
        // Returns an empty string when nothing is to be added: the text is no INSERT, has its own
        // RETURNING, contains a semicolon even inside a literal, or its table has no identity
        // column. For an identity column "id" the text gains " RETURNING id".
        static const QRegularExpression insert(QStringLiteral(R"x(^\s*INSERT\s+INTO\s+"?(\w+)"?)x"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression returning(QStringLiteral(R"(\bRETURNING\b)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = insert.match(text);
        if (!m.hasMatch() || returning.match(text).hasMatch() || text.contains(QLatin1Char(';')))
            return {};
        const QString id = m_session->identityColumn(m.captured(1).toLower());
        return id.isEmpty() ? QString() : text + QStringLiteral(" RETURNING ") + id;
    }

    // Runs m_text with the values in the order of Qt's placeholders. All parts of the translation
    // but the last are run first without values; the last one takes the values and supplies the
    // result.
    bool run(const QVariantList& values) {
        // The old cursor is dealt with before usable() below can replace the connection it belongs
        // to.
        detachFromResultSet();
        m_insertId = QVariant();
        setAt(QSql::BeforeFirstRow);
        QString why;
        if (!m_session->usable(&why)) {
            setLastError(lostError(why));
            return false;
        }
        // Taken after usable(), which may just have raised it; an earlier reading would make a new
        // cursor look like one of the old connection.
        m_generation = m_session->generation();
        PGconn* conn = m_session->conn();
        // At least one part is needed, as first() and last() are taken from the list. More than
        // one part, or a text that changed, drops the cached catalog answers, so later lookups ask
        // the server again.
        const QStringList parts = PgText::translated(m_text);
        if (parts.size() > 1 || parts.first() != m_text)
            m_session->forgetCatalog();
        for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
            PGresult* r = PQexec(conn, parts[p].toUtf8().constData());
            const ExecStatusType st = PQresultStatus(r);
            // The first failing part ends the run. Parts that have already run are not undone
            // here; that is left to the surrounding transaction, if there is one.
            if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
                setLastError(sqlErrorOf(conn, r));
                PQclear(r);
                return false;
            }
            PQclear(r);
        }
        // Qt hands the placeholders over as "?", each with the name it had: one name is one
        // parameter again.
        QStringList questionNames;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString n = boundValueName(int(i));
            questionNames << (n.startsWith(QLatin1Char(':')) ? n.mid(1) : n);
        }
        QList<int> sources;
        QString text = PgText::numbered(
            parts.last(), nullptr, questionNames, &sources, [&values](int at, const QString&) {
                // Tells the numbering whether the value at a position is null. A position beyond
                // the given values does not count as null.
                return at < values.size() && (!values[at].isValid() || values[at].isNull());
            });
        // sources names, for each server parameter, the position of its value in Qt's list: 0 and
        // 2 would send the first and the third value. A position past the end is sent as NULL.
        QVariantList given;
        for (int at : std::as_const(sources))
            given << (at < values.size() ? values[at] : QVariant());
        const QString returning = withReturning(text);
        if (!returning.isEmpty())
            text = returning;
        // A read to be iterated runs through a cursor the server holds (computed at once, so
        // writes before the end of the iteration commit as they would otherwise), read in pieces.
        static const QRegularExpression select(QStringLiteral(R"(^\s*(SELECT|WITH)\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression write(QStringLiteral(R"(\b(INSERT|UPDATE|DELETE)\b)"),
                                              QRegularExpression::CaseInsensitiveOption);
        // A cursor takes a single reading statement. A WITH that contains a writing word is sent
        // directly, because the server refuses data-modifying WITH parts in a cursor; if the word
        // merely stands in a literal, the read is just held whole.
        const bool stream =
            isForwardOnly() && returning.isEmpty() && parts.size() == 1 &&
            select.match(text).hasMatch() && !text.contains(QLatin1Char(';')) &&
            !(text.trimmed().left(4).compare(QLatin1String("WITH"), Qt::CaseInsensitive) == 0 &&
              write.match(text).hasMatch());
        QByteArray cursor;
        if (stream) {
            // WITH HOLD lets the cursor outlive its transaction, so it occupies the server until
            // detachFromResultSet() closes it or the connection ends.
            cursor = m_session->nextCursorName().toUtf8();
            text = QStringLiteral("DECLARE ") + QString::fromUtf8(cursor) +
                   QStringLiteral(" NO SCROLL CURSOR WITH HOLD FOR ") + text;
        }
        const QByteArray utf8 = text.toUtf8();
        m_session->trace(PgSession::TraceEvent::Statement, utf8);
        // PQexec accepts several statements in one text, PQexecParams just one. The final 0 in the
        // calls below asks for the results as text.
        if (given.isEmpty()) {
            m_result = PQexec(conn, utf8.constData());
        } else {
            Params p(given);
            m_result = PQexecParams(conn, utf8.constData(), int(given.size()), p.types.data(),
                                    p.values.data(), p.lengths.data(), p.formats.data(), 0);
            // A parameter nothing gives a type to (":p IS NULL") is text, as in SQLite.
            if (isUntypedParameter(m_result) && p.typeUnknownAsText()) {
                PQclear(m_result);
                m_result = PQexecParams(conn, utf8.constData(), int(given.size()), p.types.data(),
                                        p.values.data(), p.lengths.data(), p.formats.data(), 0);
            }
        }
        const ExecStatusType st = PQresultStatus(m_result);
        // libpq reports a null result as a fatal error, so running out of memory ends here as
        // well.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            setLastError(sqlErrorOf(conn, m_result));
            detachFromResultSet();
            return false;
        }
        if (stream) {
            // Set once DECLARE has succeeded, so an error above closes no cursor that does not
            // exist, and before the first FETCH, so an error there does close it.
            m_cursor = cursor;
            PQclear(m_result);
            m_pieceStart = 0;
            m_result = PQexec(
                conn, (QByteArray("FETCH ") + QByteArray::number(kPiece) + " FROM " + m_cursor)
                          .constData());
            if (PQresultStatus(m_result) != PGRES_TUPLES_OK) {
                setLastError(sqlErrorOf(conn, m_result));
                detachFromResultSet();
                return false;
            }
            setSelect(true);
            setActive(true);
            return true;
        }
        // The added RETURNING makes the server answer with rows, yet to the program this is still
        // a write, so it is not marked as a select. An INSERT that added no row, or several,
        // leaves the id invalid.
        if (!returning.isEmpty()) {
            if (PQntuples(m_result) == 1 && !PQgetisnull(m_result, 0, 0))
                m_insertId = QByteArray(PQgetvalue(m_result, 0, 0)).toLongLong();
            setSelect(false);
        } else {
            setSelect(st == PGRES_TUPLES_OK);
        }
        // Reports commands that gave no rows and INSERTs with the added RETURNING. The cursor path
        // has returned before this point.
        if (st != PGRES_TUPLES_OK || !returning.isEmpty())
            m_session->wrote();
        setActive(true);
        return true;
    }

    // Borrowed from the driver. A result that still has a cursor uses it while clearing, so such a
    // result must be cleared before the driver closes.
    PgSession* m_session;
    // Owned, and freed with PQclear; null before a run, after a detach and after a failed fetch.
    PGresult* m_result = nullptr;
    int m_pieceStart = 0; // the row number of the piece's first row
    QByteArray m_cursor;  // the server's cursor of an iterated read
    QString m_text;
    QVariant m_insertId;
    quint64 m_generation = 0; // of the connection the cursor was declared on
};

// Built around a session that is already connected and set up, so it starts out open. Closing
// destroys the session and with it the connection, and open() cannot bring them back.
class PgDriver final : public QSqlDriver {
public:
    explicit PgDriver(std::unique_ptr<PgSession> session) : m_session(std::move(session)) {
        setOpen(true);
        setOpenError(false);
    }
    ~PgDriver() override { close(); }

    // Named placeholders are not reported, so Qt rewrites ":p" to "?"; this is why a result's
    // run() has to put the names together again.
    bool hasFeature(DriverFeature f) const override {
        switch (f) {
        case Transactions:
        case PreparedQueries:
        case PositionalPlaceholders:
        case LastInsertId:
        case QuerySize:
        case BLOB:
        case Unicode:
            return true;
        default:
            return false;
        }
    }
    // The arguments are ignored, as the connection was made before the driver; the answer is just
    // whether it is still open.
    bool open(const QString&, const QString&, const QString&, const QString&, int,
              const QString&) override {
        return isOpen();
    }
    void close() override {
        m_session.reset();
        setOpen(false);
    }
    QSqlResult* createResult() const override { return new PgResult(this, m_session.get()); }
    QVariant handle() const override { return QVariant::fromValue(m_session.get()); }
    // The columns a row of the table is written with (computed ones left out, as SQLite's
    // driver leaves them out).
    QSqlRecord record(const QString& table) const override {
        // to_regclass gives NULL for an unknown table, so its record is empty rather than an
        // error.
        QSqlRecord r;
        for (const QString& c : catalogList("SELECT attname FROM pg_attribute WHERE attrelid = "
                                            "to_regclass($1) AND attnum > 0 AND NOT attisdropped "
                                            "AND attgenerated = '' ORDER BY attnum",
                                            table.toLower()))
            r.append(QSqlField(c));
        return r;
    }
    QStringList tables(QSql::TableType type) const override {
        if (type != QSql::Tables)
            return {};
        // catalogList() binds exactly one argument, so this query has a condition on $1 that the
        // "-" fulfils.
        return catalogList("SELECT tablename FROM pg_tables WHERE schemaname = "
                           "current_schema() AND $1 <> '' ORDER BY tablename",
                           QStringLiteral("-"));
    }
    bool beginTransaction() override { return run("BEGIN"); }
    bool commitTransaction() override { return run("COMMIT"); }
    bool rollbackTransaction() override { return run("ROLLBACK"); }

private:
    QStringList catalogList(const char* text, const QString& arg) const {
        // A closed driver, a lost connection and a failed query all give an empty list, which a
        // caller cannot tell from a catalog without matches.
        QStringList out;
        if (!m_session || !m_session->usable())
            return out;
        const QByteArray a = arg.toUtf8();
        const char* values[] = {a.constData()};
        PGresult* r =
            PQexecParams(m_session->conn(), text, 1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                out << QString::fromUtf8(PQgetvalue(r, i, 0));
        PQclear(r);
        return out;
    }

    bool run(const char* text) {
        if (!m_session)
            return false;
        QString why;
        // May reopen the connection first, so a BEGIN after a loss outside a write transaction can
        // still succeed.
        if (!m_session->usable(&why)) {
            setLastError(lostError(why));
            return false;
        }
        PGresult* r = PQexec(m_session->conn(), text);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            setLastError(sqlErrorOf(m_session->conn(), r));
        PQclear(r);
        return ok;
    }

    std::unique_ptr<PgSession> m_session;
};

} // namespace

PgSession::~PgSession() {
    if (m_conn)
        PQfinish(m_conn);
}

// For statements whose rows are of no interest. Throws a DbError when the connection cannot be
// used or the server refuses the statement.
void PgSession::command(const char* text) {
    QString why;
    if (!usable(&why))
        throw pgLostError(why);
    PGresult* r = PQexec(m_conn, text);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        // Built before PQclear, since state and message are read from the result.
        const DbError e = DbError::fromServer(serverState(m_conn, r), serverMessage(m_conn, r));
        PQclear(r);
        throw e;
    }
    PQclear(r);
}

// Asks libpq's own record of the connection and sends nothing. A loss it has not noticed yet
// therefore shows as an error of the next statement, and the call after that one reopens.
bool PgSession::usable(QString* why) {
    if (PQstatus(m_conn) == CONNECTION_OK)
        return true;
    // What was written so far vanished with the old connection. Going on over a new one could
    // commit the second half of a write without the first, so the connection is left broken.
    if (m_writeTx) {
        if (why)
            *why = QStringLiteral("связь прервалась во время записи, записанное не сохранено");
        return false;
    }
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        if (why)
            *why = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return false;
    }
    // The old connection took its cursors and its read transaction along. The new number disowns
    // the cursors, and the zeroed count keeps readers still closing from ending a transaction that
    // is not theirs.
    ++m_generation;
    m_readers = 0;
    m_ownsReadTx = false;
    try {
        // Calls usable() again through command(), which returns at its first check because the new
        // connection is up.
        setUp();
    } catch (const DbError& e) {
        if (why)
            *why = e.message();
        return false;
    }
    // Called after the settings are in place, so the callback finds a session ready for use.
    if (m_reopened)
        m_reopened();
    return true;
}

// The number changes when the connection is reopened, so it should be asked for when needed and
// not kept.
int PgSession::backendPid() const {
    return PQbackendPID(m_conn);
}

// These settings belong to the server's session and are lost with it, so they are sent on opening
// and after each reopening.
void PgSession::setUp() {
    // Timestamps and truth values are compared as the program writes them; messages in the
    // server's own language would not be read anyway, the code is.
    command("SET datestyle = 'ISO, YMD'");
    command("SET standard_conforming_strings = on");
    // "already exists, skipping" of every idempotent schema step at each start is no news.
    command("SET client_min_messages = warning");
}

DbError pgLostError(const QString& why) {
    return DbError::fromServer(QStringLiteral("08006"), why);
}

QString PgSession::identityColumn(const QString& table) {
    auto it = m_identity.constFind(table);
    if (it != m_identity.constEnd())
        return *it;
    const QByteArray name = table.toUtf8();
    const char* values[] = {name.constData()};
    PGresult* r = PQexecParams(m_conn,
                               "SELECT a.attname FROM pg_attribute a WHERE a.attrelid = "
                               "to_regclass($1) AND a.attidentity <> '' AND NOT a.attisdropped",
                               1, nullptr, values, nullptr, nullptr, 0);
    QString column;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        column = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    // An empty answer is stored too, so a table without an identity column is looked up once until
    // forgetCatalog().
    m_identity.insert(table, column);
    return column;
}

// The returned pointer leads into the cache: take what is needed before another lookup or
// forgetCatalog(). The callers below copy one string at once.
const PgSession::Column* PgSession::columnInfo(unsigned tableOid, int column) {
    // The table stands above the low 16 bits, the column in them: table 16384, column 3 gives
    // 1073741827. The mask keeps the sign bits of a negative system column out of the table's
    // part.
    const quint64 key = (quint64(tableOid) << 16) | quint64(column & 0xffff);
    auto it = m_columns.constFind(key);
    if (it != m_columns.constEnd())
        return &*it;
    const QByteArray oid = QByteArray::number(tableOid);
    const QByteArray num = QByteArray::number(column);
    const char* values[] = {oid.constData(), num.constData()};
    PGresult* r = PQexecParams(m_conn,
                               "SELECT c.relname, a.attname, format_type(a.atttypid, "
                               "a.atttypmod), COALESCE(col_description(a.attrelid, a.attnum), "
                               "a.attname) FROM pg_attribute a JOIN pg_class c ON c.oid = "
                               "a.attrelid WHERE a.attrelid = $1::oid AND a.attnum = $2::int",
                               2, nullptr, values, nullptr, nullptr, 0);
    Column c;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
        c.table = QString::fromUtf8(PQgetvalue(r, 0, 0));
        c.column = QString::fromUtf8(PQgetvalue(r, 0, 1));
        c.type = QString::fromUtf8(PQgetvalue(r, 0, 2));
        c.spelling = QString::fromUtf8(PQgetvalue(r, 0, 3));
        // A column's comment counts as its spelling when it differs from the name in case alone:
        // "UnitPrice" on unitprice is taken, "price per unit" is not.
        if (c.spelling.compare(c.column, Qt::CaseInsensitive) != 0)
            c.spelling = c.column;
    }
    PQclear(r);
    return &*m_columns.insert(key, c);
}

// A result column that comes from no table, such as an expression, has table 0 and so no declared
// type.
QString PgSession::declaredType(unsigned tableOid, int column) {
    return tableOid ? columnInfo(tableOid, column)->type : QString();
}
QString PgSession::columnSpelling(unsigned tableOid, int column) {
    return tableOid ? columnInfo(tableOid, column)->spelling : QString();
}
// Looks for a name in the statement first, then in the catalog, which serves "SELECT *", and
// otherwise keeps the server's spelling. For "SELECT Name FROM goods" the server says "name" and
// the list gets "Name".
QStringList PgSession::programNames(const pg_result* result, const QString& statement) {
    QStringList names;
    for (int c = 0; c < PQnfields(result); ++c) {
        const QString folded = QString::fromUtf8(PQfname(result, c));
        // The look-arounds keep "id" from matching inside "goods_id" or next to a double quote;
        // the escape covers names with pattern characters, such as "?column?".
        const QRegularExpression word(QStringLiteral("(?<![\\w\"])") +
                                          QRegularExpression::escape(folded) +
                                          QStringLiteral("(?![\\w\"])"),
                                      QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = word.match(statement);
        if (m.hasMatch())
            names << m.captured(0);
        else if (PQftable(result, c))
            names << columnSpelling(PQftable(result, c), PQftablecol(result, c));
        else
            names << folded;
    }
    return names;
}
QString PgSession::tableName(unsigned tableOid) {
    // The cached entry of a column also holds its table's name, so column 1 is looked up to reach
    // it.
    return tableOid ? columnInfo(tableOid, 1)->table : QString();
}
QString PgSession::columnName(unsigned tableOid, int column) {
    return tableOid ? columnInfo(tableOid, column)->column : QString();
}

void PgSession::forgetCatalog() {
    m_identity.clear();
    m_columns.clear();
    m_tables.clear();
    m_relations.clear();
    m_reads.clear();
}

// Begins a transaction when none is open and remembers owning it. A reader that finds one open
// joins it and leaves its end to whoever began it.
void PgSession::readerOpened() {
    ++m_readers;
    if (PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        command("BEGIN");
        m_ownsReadTx = true;
    }
}

bool PgSession::transactionFailed() const {
    return PQtransactionStatus(m_conn) == PQTRANS_INERROR;
}

// Counts like readerOpened() but sends nothing: true means the read transaction is noted as owned
// and its BEGIN is left to the caller.
bool PgSession::readerOpening() {
    ++m_readers;
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
        return false;
    m_ownsReadTx = true;
    return true;
}

void PgSession::readerClosed() {
    // With two readers the count goes 2, 1, 0, and just the last one ends the transaction. A count
    // already at 0, as after a reopening, is left alone.
    if (m_readers > 0 && --m_readers == 0 && m_ownsReadTx) {
        // Cleared before the command, which may throw. A failed transaction is rolled back, an
        // open one committed, and one that has already ended needs nothing.
        m_ownsReadTx = false;
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR)
            command("ROLLBACK");
        else if (PQtransactionStatus(m_conn) == PQTRANS_INTRANS)
            command("COMMIT");
    }
}

// Hands the open read transaction to the caller: once the flag is cleared, readerClosed() no
// longer ends it.
bool PgSession::takeReadTransaction() {
    const bool had = m_ownsReadTx;
    m_ownsReadTx = false;
    return had;
}

QSqlDriver* openPgDriver(const QString& conninfo) {
    PGconn* conn = ServerLogin::connect(conninfo);
    // The session takes the connection before setUp() runs, so an exception there closes it.
    auto session = std::make_unique<PgSession>(conn);
    session->setUp();
    return new PgDriver(std::move(session));
}

// Null without a database, for another engine, or when the driver's handle is no PgSession. The
// pointer stays the driver's and ends when the driver closes.
PgSession* pgSession(const DbConnection& c) {
    if (!c.hasDatabase() || c.engine() != DbEngine::Postgres)
        return nullptr;
    const QSqlDatabase db = c.sql();
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "PgSession*") != 0)
        return nullptr;
    return v.value<PgSession*>();
}
