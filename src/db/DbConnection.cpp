#include "db/DbConnection.h"

#include "db/DatabaseFiles.h"
#include "db/Dataset.h"
#include "db/DbError.h"
#include "db/PgListener.h"
#include "db/PgSession.h"
#include "db/SqlDialect.h"
#include "db/SqliteCheckpoint.h"
#include "db/SqliteHandle.h"
#include "db/SqliteInserts.h"

#include "db/SqlText.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>
#include <memory>
#include <unordered_map>

namespace {
// A prepared statement kept for the next call with the same text, and the names it had bound.
struct KeptStatement {
    QSqlQuery query;
    QStringList bound;
};
} // namespace

struct DbConnection::Private {
    QString connName;
    DatasetRules rules;
    bool connected = false; // to the instance (master) or to a database file
    QString file;           // open data file
    QString server;         // connection string of the open server database
    DbEngine engine = DbEngine::Sqlite;
    int txDepth = 0;
    bool txFailed = false;
    QSet<Dataset*> streams;
    bool settling = false;
    // Prepared reads of scalar(), by statement text (see there), with the names bound last.
    std::unordered_map<QString, KeptStatement> scalarReads;
    // Prepared inserts of insert(), by statement text: imports add rows by the hundred
    // thousand through the same few commands.
    std::unordered_map<QString, KeptStatement> inserts;
    // The same for the inserts bound by position: on the engine's own handle for a file.
    std::unordered_map<QString, QSqlQuery> positionalInserts;
    SqliteInserts fileInserts;
    BackgroundCheckpoint checkpoint;
    std::unique_ptr<PgListener> listener; // a server's write announcements
};

namespace {
DbError sqlError(const QSqlError& e, const QString& statement) {
    Q_UNUSED(statement)
    // The server's driver marks its SQLSTATE ("PG23505").
    const QString native = e.nativeErrorCode();
    if (native.startsWith(QLatin1String("PG")))
        return DbError::fromServer(native.mid(2), e.databaseText());
    return DbError::fromSql(e);
}

// A file that cannot be opened goes to start-up recovery (attach again, the administration
// window) only when it is damaged or no database; a full disk, a read-only folder or a lock
// held elsewhere is reported as it is: the file is sound and recovery would not help.
DbError openError(const QSqlError& e, const QString& path) {
    bool ok = false;
    const int rc = e.nativeErrorCode().toInt(&ok);
    const bool damaged = !ok || rc == 0 || DbError::isDamage(rc);
    return DbError::fromSql(e, QStringLiteral("Файл базы данных ") + path,
                            damaged ? DbError::CannotOpenDatabase : DbError::Generic);
}

// Timestamps are stored in one text form so that text comparisons (periods) stay right;
// Qt would bind a QDateTime with a "T" separator.
QVariant bindable(const QVariant& v) {
    if (v.metaType().id() == QMetaType::QDateTime && !v.isNull())
        return SqlDialect::timestampText(v.toDateTime());
    if (v.metaType().id() == QMetaType::QDate && !v.isNull())
        return SqlDialect::timestampText(v.toDate().startOfDay());
    return v;
}

bool isRead(const QString& statement) {
    const QString s = statement.trimmed().left(8).toLower();
    return s.startsWith(QLatin1String("select")) || s.startsWith(QLatin1String("with")) ||
           s.startsWith(QLatin1String("pragma"));
}

QString placeholder(const QString& name) {
    return name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
}

// Runs the statement through its kept prepared form, preparing it on first use (the whole
// store is dropped once it holds `limit` statements). The caller reads the result and then
// finishes the query, so that it holds no read transaction.
QSqlQuery& execKept(std::unordered_map<QString, KeptStatement>& kept, size_t limit,
                    const QSqlDatabase& db, const QString& statement, const QVariantMap& params,
                    bool forwardOnly) {
    auto it = kept.find(statement);
    if (it == kept.end()) {
        if (kept.size() >= limit)
            kept.clear();
        QSqlQuery prepared(db);
        prepared.setForwardOnly(forwardOnly);
        if (!prepared.prepare(statement))
            throw sqlError(prepared.lastError(), statement);
        it = kept.emplace(statement, KeptStatement{std::move(prepared), {}}).first;
    }
    QSqlQuery& q = it->second.query;
    // A placeholder this call leaves out is NULL, as in a freshly prepared statement.
    QStringList bound;
    for (auto p = params.cbegin(); p != params.cend(); ++p) {
        const QString key = placeholder(p.key());
        q.bindValue(key, bindable(p.value()));
        bound << key;
    }
    for (const QString& key : std::as_const(it->second.bound)) {
        if (!bound.contains(key))
            q.bindValue(key, QVariant());
    }
    it->second.bound = bound;
    if (!q.exec()) {
        const DbError e = sqlError(q.lastError(), statement);
        q.finish();
        throw e;
    }
    return q;
}
} // namespace

DbConnection::DbConnection(QObject* parent) : QObject(parent), d(new Private) {
    d->connName = QStringLiteral("qv_") + QUuid::createUuid().toString(QUuid::Id128);
}

DbConnection::~DbConnection() {
    disconnect();
    delete d;
}

bool DbConnection::connected() const {
    return d->connected;
}
bool DbConnection::hasDatabase() const {
    return d->connected && (!d->file.isEmpty() || !d->server.isEmpty());
}
QString DbConnection::fileName() const {
    return d->file;
}
DbEngine DbConnection::engine() const {
    return d->engine;
}
QString DbConnection::serverAddress() const {
    return d->server;
}

bool DbConnection::isServerAddress(const QString& target) {
    const QString t = target.trimmed();
    return t.startsWith(QLatin1String("postgresql://")) ||
           t.startsWith(QLatin1String("postgres://")) ||
           t.contains(QRegularExpression(QStringLiteral(R"(^(host|hostaddr|dbname|service)\s*=)")));
}

void DbConnection::openServer(const QString& conninfo) {
    disconnect();
    QSqlDriver* driver = openPgDriver(conninfo);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, d->connName);
        Q_UNUSED(db)
    }
    d->server = conninfo;
    d->engine = DbEngine::Postgres;
    d->connected = true;
    d->listener = std::make_unique<PgListener>(conninfo, [this] {
        const PgSession* s = pgSession(*this);
        return s ? s->backendPid() : 0;
    });
    QObject::connect(d->listener.get(), &PgListener::tablesChanged, this,
                     &DbConnection::tablesChanged);
    emit connectionChanged(true);
}

bool DbConnection::hasTable(const QString& name) {
    if (d->engine == DbEngine::Postgres)
        return scalar(QStringLiteral("SELECT to_regclass(:n) IS NOT NULL"),
                      {{QStringLiteral("n"), name.toLower()}})
                   .toInt() != 0;
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                 "name = :n COLLATE NOCASE"),
                  {{QStringLiteral("n"), name}})
               .toInt() > 0;
}

QString DbConnection::triggerDefinition(const QString& name) {
    // The server keeps the definition as written in the trigger's comment.
    if (d->engine == DbEngine::Postgres)
        return scalar(QStringLiteral("SELECT obj_description(oid, 'pg_trigger') FROM pg_trigger "
                                     "WHERE tgname = :n AND NOT tgisinternal"),
                      {{QStringLiteral("n"), name.toLower()}})
            .toString();
    return scalar(
               QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :n"
                              " COLLATE NOCASE"),
               {{QStringLiteral("n"), name}})
        .toString();
}

QStringList DbConnection::columnNames(const QString& table) {
    QStringList names;
    if (d->engine == DbEngine::Postgres) {
        QSqlQuery q = exec(QStringLiteral("SELECT attname FROM pg_attribute WHERE attrelid = "
                                          "to_regclass(:t) AND attnum > 0 AND NOT attisdropped "
                                          "ORDER BY attnum"),
                           {{QStringLiteral("t"), table.toLower()}});
        while (q.next())
            names << q.value(0).toString();
        return names;
    }
    SqlText::checkIdentifier(table);
    QSqlQuery q = exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

QSqlDatabase DbConnection::sql() const {
    return QSqlDatabase::database(d->connName, false);
}

void DbConnection::setDatasetRules(DatasetRules rules) {
    d->rules = std::move(rules);
}
const DatasetRules& DbConnection::datasetRules() const {
    return d->rules;
}

void DbConnection::connectWithoutFile() {
    disconnect();
    d->connected = true;
    emit connectionChanged(true);
}

void DbConnection::openFile(const QString& path) {
    disconnect();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            const QSqlError e = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(d->connName);
            throw openError(e, path);
        }
        QSqlQuery q(db);
        // WAL keeps a checkout commit around a millisecond while staying durable against a
        // crash of the program; NORMAL sync loses at most the last commit on power loss.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
            // Up to 64 MiB of pages stay in memory: the journal and the search read big shops.
            !q.exec(QStringLiteral("PRAGMA cache_size=-65536")) ||
            !q.exec(QStringLiteral("PRAGMA foreign_keys=OFF"))) {
            const QSqlError e = q.lastError();
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(d->connName);
            throw openError(e, path);
        }
    }
    d->file = path;
    DatabaseFiles::hold(path);
    d->connected = true;
    emit connectionChanged(true);
}

void DbConnection::disconnect() {
    const bool was = d->connected;
    d->checkpoint.wait();
    d->listener.reset();
    // Datasets must drop their statements before the driver goes away.
    for (Dataset* ds : QSet<Dataset*>(d->streams))
        ds->close();
    d->streams.clear();
    d->scalarReads.clear();
    d->inserts.clear();
    d->positionalInserts.clear();
    d->fileInserts.clear();
    if (QSqlDatabase::contains(d->connName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(d->connName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(d->connName);
    }
    DatabaseFiles::release(d->file);
    d->file.clear();
    d->server.clear();
    d->engine = DbEngine::Sqlite;
    d->connected = false;
    d->txDepth = 0;
    if (was)
        emit connectionChanged(false);
}

QSqlQuery DbConnection::exec(const QString& statement, const QVariantMap& params) {
    if (!hasDatabase())
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    const bool write = !isRead(statement);
    if (write)
        settleReads();
    QSqlQuery q(sql());
    q.setForwardOnly(true);
    if (!q.prepare(statement))
        throw sqlError(q.lastError(), statement);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(placeholder(it.key()), bindable(it.value()));
    if (!q.exec())
        throw sqlError(q.lastError(), statement);
    if (write && d->txDepth == 0)
        emit dataWritten();
    return q;
}

qint64 DbConnection::insert(const QString& statement, const QVariantMap& params) {
    if (!hasDatabase())
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    settleReads();
    constexpr size_t kKeptInserts = 64;
    QSqlQuery& q = execKept(d->inserts, kKeptInserts, sql(), statement, params, true);
    const QVariant id = q.lastInsertId();
    q.finish();
    if (d->txDepth == 0)
        emit dataWritten();
    if (!id.isValid())
        throw DbError(QStringLiteral("Новая запись не получила номера: ") + statement);
    return id.toLongLong();
}

qint64 DbConnection::insertValues(const QString& statement, const QVariantList& values) {
    if (!hasDatabase())
        throw DbError(QStringLiteral("Нет подключения к базе данных."),
                      DbError::CannotOpenDatabase);
    settleReads();
    if (d->engine == DbEngine::Sqlite) {
        QVariantList bound;
        bound.reserve(values.size());
        for (const QVariant& v : values)
            bound.append(bindable(v));
        const qint64 id = d->fileInserts.insert(sqliteHandle(*this), statement, bound);
        if (d->txDepth == 0)
            emit dataWritten();
        return id;
    }
    auto it = d->positionalInserts.find(statement);
    if (it == d->positionalInserts.end()) {
        if (d->positionalInserts.size() >= 64)
            d->positionalInserts.clear();
        QSqlQuery prepared(sql());
        prepared.setForwardOnly(true);
        if (!prepared.prepare(statement))
            throw sqlError(prepared.lastError(), statement);
        it = d->positionalInserts.emplace(statement, std::move(prepared)).first;
    }
    QSqlQuery& q = it->second;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, bindable(values[i]));
    if (!q.exec()) {
        const DbError e = sqlError(q.lastError(), statement);
        q.finish();
        throw e;
    }
    const QVariant id = q.lastInsertId();
    q.finish();
    if (d->txDepth == 0)
        emit dataWritten();
    if (!id.isValid())
        throw DbError(QStringLiteral("Новая запись не получила номера: ") + statement);
    return id.toLongLong();
}

QVariant DbConnection::scalar(const QString& statement, const QVariantMap& params) {
    // A read whose one value is taken at once keeps its prepared statement for the next call:
    // the procedures ask the same few questions for every line they write, and preparing
    // costs more than answering. The statement is reset after reading, so it holds no read
    // transaction.
    const QString head = statement.trimmed().left(6).toLower();
    if (!hasDatabase() ||
        !(head.startsWith(QLatin1String("select")) || head.startsWith(QLatin1String("with")))) {
        QSqlQuery q = exec(statement, params);
        if (!q.next())
            return QVariant();
        return q.value(0);
    }
    constexpr size_t kKeptReads = 256;
    // One value is read whole on the server too (a forward-only read would go through a cursor).
    QSqlQuery& q = execKept(d->scalarReads, kKeptReads, sql(), statement, params,
                            d->engine != DbEngine::Postgres);
    const QVariant v = q.next() ? q.value(0) : QVariant();
    q.finish();
    return v;
}

bool DbConnection::inTransaction() const {
    return d->txDepth > 0;
}

DbConnection::Transaction::Transaction(DbConnection& c) : m_c(c) {
    if (m_c.d->txDepth == 0) {
        m_c.settleReads();
        PgSession* server = pgSession(m_c);
        // On the server a read still open goes on inside the write transaction, which begins
        // with it (its snapshot is the one the read sees).
        if (!server || !server->takeReadTransaction()) {
            QSqlQuery q(m_c.sql());
            if (!q.exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
                throw sqlError(q.lastError(), QStringLiteral("BEGIN"));
        }
        if (server)
            server->setWriteTransaction(true);
        m_c.d->txFailed = false;
    }
    ++m_c.d->txDepth;
}

DbConnection::Transaction::~Transaction() {
    if (m_done)
        return;
    // Leaving without commit: the whole outermost transaction is undone.
    m_c.d->txFailed = true;
    if (--m_c.d->txDepth == 0 && m_c.hasDatabase()) {
        if (PgSession* server = pgSession(m_c))
            server->setWriteTransaction(false);
        QSqlQuery q(m_c.sql());
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void DbConnection::Transaction::commit() {
    if (m_done)
        return;
    m_done = true;
    if (--m_c.d->txDepth > 0)
        return;
    QSqlQuery q(m_c.sql());
    PgSession* server = pgSession(m_c);
    if (m_c.d->txFailed || (server && server->transactionFailed())) {
        if (server)
            server->setWriteTransaction(false);
        q.exec(QStringLiteral("ROLLBACK"));
        throw DbError(QStringLiteral("Транзакция отменена из-за ошибки."));
    }
    const bool committed = q.exec(QStringLiteral("COMMIT"));
    if (server)
        server->setWriteTransaction(false);
    if (!committed) {
        const QSqlError e = q.lastError();
        QSqlQuery r(m_c.sql());
        r.exec(QStringLiteral("ROLLBACK"));
        throw sqlError(e, QStringLiteral("COMMIT"));
    }
    emit m_c.dataWritten();
}

void DbConnection::bulkTransaction(const std::function<void()>& write) {
    // A server has no file and no checkpoint to hold back.
    if (d->txDepth > 0 || !hasDatabase() || engine() != DbEngine::Sqlite) {
        Transaction t(*this);
        write();
        t.commit();
        return;
    }
    // The connection's automatic checkpoint would run at the commit, in this thread.
    const QVariant pages = scalar(QStringLiteral("PRAGMA wal_autocheckpoint"));
    exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    auto restore = [this, &pages] {
        try {
            exec(QStringLiteral("PRAGMA wal_autocheckpoint=") +
                 QString::number(pages.isValid() ? pages.toInt() : 1000));
        } catch (const DbError&) {
            // the engine's default stays in force for the next handle
        }
    };
    try {
        Transaction t(*this);
        write();
        t.commit();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    d->checkpoint.start(d->file);
}

void DbConnection::waitForCheckpoint() {
    d->checkpoint.wait();
}

void DbConnection::registerStream(Dataset* ds) {
    d->streams.insert(ds);
}
void DbConnection::unregisterStream(Dataset* ds) {
    d->streams.remove(ds);
}

void DbConnection::settleReads() {
    if (d->settling || d->streams.isEmpty())
        return;
    d->settling = true;
    // Streams are suspended, not read to the end: each statement is reset (its read
    // transaction ends) and steps back to its place on the next fetch.
    for (Dataset* ds : std::as_const(d->streams))
        ds->suspendStream();
    d->settling = false;
}
