#include "db/PgSession.h"

#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlCursor.h"
#include "db/SqlText.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <functional>
#include <libpq-fe.h>
#include <vector>

namespace {

// Rows fetched from the server per round trip: a long list is read in pieces of this many, as
// the user scrolls, never as one result.
constexpr int kPiece = 256;

DbError serverError(PGconn* conn, const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* m = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const QString state = s                                  ? QString::fromLatin1(s)
                          : PQstatus(conn) == CONNECTION_BAD ? QStringLiteral("08006")
                                                             : QStringLiteral("XX000");
    return DbError::fromServer(state, m ? QString::fromUtf8(m)
                                        : QString::fromUtf8(PQerrorMessage(conn)).trimmed());
}

// Sends the steps in one pipeline and waits for the server once: one result per step (a step
// after a failed one gets PGRES_PIPELINE_ABORTED; a lost connection gives null results). Empty
// when the connection cannot take a pipeline now; the caller then sends the steps one by one.
std::vector<PGresult*> pipelined(PGconn* conn, const std::vector<std::function<int()>>& steps) {
    std::vector<PGresult*> out;
    if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF || PQisBusy(conn) ||
        PQenterPipelineMode(conn) != 1)
        return out;
    size_t queued = 0;
    for (const auto& step : steps) {
        if (step() != 1)
            break;
        ++queued;
    }
    const bool synced = PQpipelineSync(conn) == 1;
    for (size_t i = 0; i < queued; ++i) {
        PGresult* first = PQgetResult(conn);
        if (first)
            while (PGresult* more = PQgetResult(conn))
                PQclear(more);
        out.push_back(first);
    }
    if (synced)
        while (PGresult* r = PQgetResult(conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
    // Never left in pipeline mode: every later command of the connection is sent on its own.
    if (PQexitPipelineMode(conn) != 1) {
        while (PGresult* r = PQgetResult(conn))
            PQclear(r);
        PQexitPipelineMode(conn);
    }
    out.resize(steps.size(), nullptr);
    return out;
}

void clearAll(std::vector<PGresult*>& results) {
    for (PGresult* r : results)
        if (r)
            PQclear(r);
    results.clear();
}

bool failed(const PGresult* r, ExecStatusType ok) {
    return !r || PQresultStatus(r) != ok;
}

// A read through a server-side cursor (DECLARE … FETCH) inside a transaction: the session's
// own read transaction when no write transaction is open.
class PgCursor final : public SqlCursor {
public:
    explicit PgCursor(PgSession* session) : m_session(session) {}
    ~PgCursor() override {
        try {
            close();
        } catch (const DbError&) {
            // Closing on a lost connection: the server has dropped the cursor itself.
        }
    }

    void prepare(const QString& text, const QVariantMap& params) override {
        close();
        QString why;
        if (!m_session->usable(&why))
            throw pgLostError(why);
        QStringList names;
        const QStringList parts = PgText::translated(text);
        m_text = PgText::numbered(parts.last(), &names, {}, nullptr,
                                  [&params](int, const QString& name) {
                                      const QVariant v = params.value(name);
                                      return !v.isValid() || v.isNull();
                                  })
                     .toUtf8();
        m_params.clear();
        m_types.clear();
        for (const QString& n : std::as_const(names)) {
            bool binary = false;
            unsigned type = 0;
            const QByteArray v =
                PgText::parameter(n.isEmpty() ? QVariant() : params.value(n), &binary, &type);
            m_params.push_back({v, binary});
            m_types.push_back(type);
        }
        // Described once, so that the columns are known before the first row is read; the
        // server checks the statement here as well.
        m_name = m_session->nextCursorName().toUtf8();
        m_session->trace(PgSession::TraceEvent::Statement, m_text);
        PGconn* conn = m_session->conn();
        // The unnamed statement: it serves the description only (the cursor runs the text), so
        // nothing is left on the server to deallocate. Prepared and described in one round trip.
        auto describe = [&]() {
            std::vector<PGresult*> rs =
                pipelined(conn, {[&] {
                                     return PQsendPrepare(conn, "", m_text.constData(),
                                                          int(m_params.size()), m_types.data());
                                 },
                                 [&] { return PQsendDescribePrepared(conn, ""); }});
            if (rs.empty()) {
                rs.push_back(
                    PQprepare(conn, "", m_text.constData(), int(m_params.size()), m_types.data()));
                rs.push_back(PQresultStatus(rs[0]) == PGRES_COMMAND_OK
                                 ? PQdescribePrepared(conn, "")
                                 : nullptr);
            }
            return rs;
        };
        std::vector<PGresult*> rs = describe();
        const char* state = rs[0] ? PQresultErrorField(rs[0], PG_DIAG_SQLSTATE) : nullptr;
        if (state && qstrcmp(state, "42P18") == 0) {
            // A parameter nothing gives a type to (":p IS NULL") is text, as in SQLite.
            clearAll(rs);
            for (Oid& t : m_types)
                if (t == 0)
                    t = 25;
            rs = describe();
        }
        if (failed(rs[0], PGRES_COMMAND_OK) || failed(rs[1], PGRES_COMMAND_OK)) {
            const DbError e = serverError(conn, failed(rs[0], PGRES_COMMAND_OK) ? rs[0] : rs[1]);
            clearAll(rs);
            throw e;
        }
        PQclear(rs[0]);
        m_prepared = true;
        m_desc = rs[1];
        // The server folds the names it was given; a column is named as the statement (or the
        // table's definition) spells it.
        m_names = m_session->programNames(m_desc, text);
    }

    bool next() override {
        if (!m_prepared)
            return false;
        if (!m_running)
            declare(true);
        if (m_batch && m_row + 1 < PQntuples(m_batch)) {
            ++m_row;
            ++m_delivered;
            dropRowCache();
            m_session->trace(PgSession::TraceEvent::Row);
            return true;
        }
        // A piece shorter than asked for was the last: no round trip to learn that.
        if (m_lastPiece) {
            rewind();
            return false;
        }
        fetchPiece();
        m_lastPiece = PQntuples(m_batch) < kPiece;
        if (PQntuples(m_batch) == 0) {
            rewind();
            return false;
        }
        m_row = 0;
        ++m_delivered;
        dropRowCache();
        m_session->trace(PgSession::TraceEvent::Row);
        return true;
    }

    void rewind() override {
        if (!m_running)
            return;
        m_running = false;
        m_lastPiece = false;
        clearBatch();
        // A read of a connection since opened again went with its transaction.
        if (m_runGeneration != m_session->generation())
            return;
        PGconn* conn = m_session->conn();
        // The end of the read transaction closes the cursor with it.
        if (PQtransactionStatus(conn) == PQTRANS_INTRANS && !m_session->endsReadWithLastReader()) {
            PGresult* r = PQexec(conn, (QByteArray("CLOSE ") + m_name).constData());
            PQclear(r);
        }
        m_session->readerClosed();
    }

    void close() override {
        rewind();
        if (m_desc)
            PQclear(m_desc);
        m_desc = nullptr;
        m_prepared = false;
    }

    bool isRunning() const override { return m_running; }

    bool isValidOn(DbConnection& connection) const override {
        return pgSession(connection) == m_session;
    }

    int columnCount() const override { return m_desc ? PQnfields(m_desc) : 0; }
    QString columnName(int c) const override { return m_names.value(c); }
    QString declaredType(int c) const override {
        return m_session->declaredType(PQftable(m_desc, c), PQftablecol(m_desc, c));
    }
    Origin origin(int c) const override {
        const unsigned table = PQftable(m_desc, c);
        if (!table)
            return {};
        return {m_session->tableName(table), m_session->columnName(table, PQftablecol(m_desc, c))};
    }

    // The server does not say whether the source column is NOT NULL without a catalog lookup
    // per column: NULLs are assumed possible, which keeps every resumed read right.
    bool originMayBeNull(int) const override { return true; }

    SqlCell cell(int c) const override {
        SqlCell x;
        if (!m_batch || PQgetisnull(m_batch, m_row, c))
            return x;
        const char* v = PQgetvalue(m_batch, m_row, c);
        const int size = PQgetlength(m_batch, m_row, c);
        const Oid type = PQftype(m_batch, c);
        switch (type) {
        case 16:
        case 20:
        case 21:
        case 23:
        case 26:
        case 700:
        case 701:
        case 1700: {
            const QVariant n = PgText::value(v, size, type);
            if (n.metaType().id() == QMetaType::Double) {
                x.type = SqlCell::Type::Real;
                x.real = n.toDouble();
            } else {
                x.type = SqlCell::Type::Integer;
                x.integer = n.toLongLong();
            }
            return x;
        }
        case 17: {
            QByteArray& b = bytesOf(c);
            x.type = SqlCell::Type::Blob;
            x.bytes = b.constData();
            x.byteSize = int(b.size());
            return x;
        }
        default: {
            QString& s = textOf(c, v, size);
            x.type = SqlCell::Type::Text;
            x.text = reinterpret_cast<const char16_t*>(s.utf16());
            x.textSize = int(s.size());
            return x;
        }
        }
    }

    QVariant value(int c) const override {
        if (!m_batch || PQgetisnull(m_batch, m_row, c))
            return QVariant(QMetaType::fromType<QString>());
        if (PQftype(m_batch, c) == 17)
            return QVariant(bytesOf(c));
        return PgText::value(PQgetvalue(m_batch, m_row, c), PQgetlength(m_batch, m_row, c),
                             PQftype(m_batch, c));
    }

private:
    // Declares the cursor; with `firstPiece` the first piece of rows comes in the same round
    // trip (and the read transaction's BEGIN before it, when this is its first reader).
    void declare(bool firstPiece = false) {
        PGconn* conn = m_session->conn();
        const bool begin = m_session->readerOpening();
        m_runGeneration = m_session->generation();
        m_running = true;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        for (const auto& p : m_params) {
            values.push_back(p.first.isNull() ? nullptr : p.first.constData());
            lengths.push_back(int(p.first.size()));
            formats.push_back(p.second ? 1 : 0);
        }
        const QByteArray text = QByteArray("DECLARE ") + m_name + " NO SCROLL CURSOR FOR " + m_text;
        const QByteArray fetch =
            QByteArray("FETCH ") + QByteArray::number(kPiece) + " FROM " + m_name;
        std::vector<std::function<int()>> steps;
        if (begin)
            steps.push_back([&] {
                return PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
            });
        steps.push_back([&] {
            return PQsendQueryParams(conn, text.constData(), int(values.size()), m_types.data(),
                                     values.data(), lengths.data(), formats.data(), 0);
        });
        if (firstPiece)
            steps.push_back([&] {
                return PQsendQueryParams(conn, fetch.constData(), 0, nullptr, nullptr, nullptr,
                                         nullptr, 0);
            });
        std::vector<PGresult*> rs = pipelined(conn, steps);
        if (rs.empty()) {
            if (begin)
                rs.push_back(PQexec(conn, "BEGIN"));
            rs.push_back(begin && failed(rs[0], PGRES_COMMAND_OK)
                             ? nullptr
                             : PQexecParams(conn, text.constData(), int(values.size()),
                                            m_types.data(), values.data(), lengths.data(),
                                            formats.data(), 0));
            if (firstPiece)
                rs.push_back(failed(rs.back(), PGRES_COMMAND_OK) ? nullptr
                                                                 : PQexec(conn, fetch.constData()));
        }
        const size_t at = begin ? 1 : 0;
        // The first step that failed: the ones after it did not run.
        const PGresult* bad = nullptr;
        bool ok = true;
        for (size_t i = 0; i < rs.size() && ok; ++i) {
            ok = !failed(rs[i], firstPiece && i == at + 1 ? PGRES_TUPLES_OK : PGRES_COMMAND_OK);
            if (!ok)
                bad = rs[i];
        }
        if (!ok) {
            const DbError e = serverError(conn, bad);
            clearAll(rs);
            m_running = false;
            m_session->readerClosed();
            throw e;
        }
        m_delivered = 0;
        m_lastPiece = false;
        if (firstPiece) {
            clearBatch();
            m_batch = rs[at + 1];
            rs[at + 1] = nullptr;
            m_lastPiece = PQntuples(m_batch) < kPiece;
        }
        clearAll(rs);
    }

    void fetchPiece() {
        clearBatch();
        QString why;
        if (!m_session->usable(&why)) {
            m_running = false;
            throw pgLostError(why);
        }
        PGconn* conn = m_session->conn();
        if (m_runGeneration != m_session->generation()) {
            // The connection was opened again since the read began (its cursor went with the
            // old one): the read goes on from the same place in a new one.
            const qint64 skip = m_delivered;
            m_running = false;
            declare();
            m_delivered = skip;
            if (skip > 0) {
                PGresult* r = PQexec(
                    conn, (QByteArray("MOVE FORWARD ") + QByteArray::number(skip) + " IN " + m_name)
                              .constData());
                PQclear(r);
            }
        }
        const QByteArray fetch =
            QByteArray("FETCH ") + QByteArray::number(kPiece) + " FROM " + m_name;
        m_batch = PQexec(conn, fetch.constData());
        if (PQresultStatus(m_batch) == PGRES_TUPLES_OK)
            return;
        const char* state = PQresultErrorField(m_batch, PG_DIAG_SQLSTATE);
        // The transaction the cursor lived in has ended (a write transaction it was opened in
        // committed): the read goes on from the same place in a new one.
        if (state && qstrcmp(state, "34000") == 0 && PQtransactionStatus(conn) != PQTRANS_INERROR) {
            const qint64 skip = m_delivered;
            clearBatch();
            m_running = false;
            m_session->readerClosed();
            declare();
            m_delivered = skip;
            if (skip > 0) {
                PGresult* r = PQexec(
                    conn, (QByteArray("MOVE FORWARD ") + QByteArray::number(skip) + " IN " + m_name)
                              .constData());
                PQclear(r);
            }
            m_batch = PQexec(conn, fetch.constData());
            if (PQresultStatus(m_batch) == PGRES_TUPLES_OK)
                return;
        }
        const DbError e = serverError(conn, m_batch);
        clearBatch();
        m_running = false;
        m_session->readerClosed();
        throw e;
    }

    void clearBatch() {
        if (m_batch)
            PQclear(m_batch);
        m_batch = nullptr;
        m_row = -1;
        dropRowCache();
    }

    void dropRowCache() {
        m_texts.clear();
        m_bytes.clear();
    }

    QString& textOf(int c, const char* v, int size) const {
        auto it = m_texts.find(c);
        if (it == m_texts.end())
            it = m_texts.emplace(c, QString::fromUtf8(v, size)).first;
        return it->second;
    }

    QByteArray& bytesOf(int c) const {
        auto it = m_bytes.find(c);
        if (it == m_bytes.end())
            it = m_bytes
                     .emplace(c, PgText::value(PQgetvalue(m_batch, m_row, c),
                                               PQgetlength(m_batch, m_row, c), 17)
                                     .toByteArray())
                     .first;
        return it->second;
    }

    PgSession* m_session;
    QByteArray m_name;
    QByteArray m_text;
    std::vector<std::pair<QByteArray, bool>> m_params;
    std::vector<Oid> m_types;
    QStringList m_names;
    PGresult* m_desc = nullptr;
    PGresult* m_batch = nullptr;
    int m_row = -1;
    qint64 m_delivered = 0;
    bool m_prepared = false;
    bool m_running = false;
    quint64 m_runGeneration = 0; // of the connection the read was declared on
    bool m_lastPiece = false;    // the rows held are the last ones
    mutable std::map<int, QString> m_texts;
    mutable std::map<int, QByteArray> m_bytes;
};

} // namespace

std::unique_ptr<SqlCursor> createPgCursor(DbConnection& c) {
    PgSession* s = pgSession(c);
    if (!s)
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    return std::make_unique<PgCursor>(s);
}

QString pgDataMark(DbConnection& c) {
    PgSession* s = pgSession(c);
    if (!s || !s->usable())
        return {};
    // The snapshot a statement run now would take: it moves when any transaction of the server
    // gets an id (it writes) or ends. This connection's own writes inside its transaction show
    // in its count of writes.
    PGresult* r = PQexec(s->conn(), "SELECT pg_current_snapshot()::text");
    QString mark;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        mark = QStringLiteral("%1:%2:%3")
                   .arg(quintptr(s))
                   .arg(s->writes())
                   .arg(QString::fromLatin1(PQgetvalue(r, 0, 0)));
    PQclear(r);
    return mark;
}

QStringList PgSession::tablesRead(const QString& statement) {
    auto cached = m_reads.constFind(statement);
    if (cached != m_reads.constEnd())
        return cached.value();
    if (m_relations.isEmpty()) {
        if (!usable())
            return {};
        PGresult* r = PQexec(m_conn, "SELECT c.relname, CASE WHEN c.relkind = 'v' THEN "
                                     "pg_get_viewdef(c.oid) ELSE '' END FROM pg_class c WHERE "
                                     "c.relnamespace = to_regnamespace(current_schema()) AND "
                                     "c.relkind IN ('r', 'p', 'v', 'm')");
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                m_relations.insert(QString::fromUtf8(PQgetvalue(r, i, 0)).toLower(),
                                   QString::fromUtf8(PQgetvalue(r, i, 1)));
        PQclear(r);
    }
    const QStringList out = SqlText::relationsRead(
        statement, [this](const QString& w, QStringList* reads, QString* follows) {
            const auto it = m_relations.constFind(w);
            if (it == m_relations.constEnd())
                return false;
            if (it->isEmpty())
                *reads << w;
            else
                *follows = *it;
            return true;
        });
    if (m_reads.size() > 512)
        m_reads.clear();
    m_reads.insert(statement, out);
    return out;
}
