/*
 * Keeps a connection of its own on which the server announces changed tables, and passes them on
 * as tablesChanged(). It is either connecting in timer steps, listening through a socket notifier,
 * or waiting to retry; each failure goes through retryLater(), which drops the connection and
 * starts the wait. An empty list in the signal means that any table may have changed, which is
 * sent when listening resumes after a gap.
 */
#include "db/PgListener.h"

#include "db/SqlDialect.h"

#include <QSet>
#include <QSocketNotifier>
#include <libpq-fe.h>
#include <vector>

namespace {
constexpr int kFirstRetryMs = 250;
constexpr int kLongestRetryMs = 4000;
constexpr int kConnectStepMs = 20;
// Timed here because PQconnectPoll does not apply connect_timeout itself.
constexpr int kConnectTimeoutMs = 10000;

// Paired by position with the values. The connection string is passed as dbname and expanded in
// place, so it can override the settings before it, while the encoding and the name after it
// override the string.
const char* const kKeys[] = {
    "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
    "dbname",          "client_encoding", "application_name",    nullptr};
// The values of kKeys; `info` (the connection string) must outlive them.
std::vector<const char*> connectValues(const QByteArray& info) {
    return {"5", "10", "5", "3", info.constData(), "UTF8", "Quarvel", nullptr};
}
} // namespace

PgListener::PgListener(const QString& conninfo, std::function<int()> ownBackend, QObject* parent)
    : QObject(parent), m_conninfo(conninfo), m_ownBackend(std::move(ownBackend)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PgListener::connectNow);
    connect(&m_connectStep, &QTimer::timeout, this, &PgListener::connectStep);
    // The first connection is made at once (the server has just answered the program's own),
    // so that nothing written from now on goes unheard.
    const QByteArray info = m_conninfo.toUtf8();
    // Waits for the server, unlike later attempts. The temporary vector lives until the call
    // returns, which is as long as libpq needs the pointers.
    m_conn = PQconnectdbParams(kKeys, connectValues(info).data(), 1);
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        startListening();
    else
        retryLater();
}

PgListener::~PgListener() {
    drop();
}

bool PgListener::listening() const {
    // The notifier is created last, after LISTEN has succeeded, so its presence marks the
    // listening state.
    return m_conn && m_notifier;
}

void PgListener::drop() {
    m_connectStep.stop();
    // The notifier goes before PQfinish, which closes the socket it watches. With nothing open the
    // whole function does nothing, so it can be called repeatedly.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

void PgListener::connectNow() {
    drop();
    const QByteArray info = m_conninfo.toUtf8();
    const char* keys[] = {
        "connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
        "dbname",          "client_encoding", "application_name",    nullptr};
    const char* values[] = {"5", "10", "5", "3", info.constData(), "UTF8", "Quarvel", nullptr};
    // Made step by step from the event loop: a server that does not answer never holds up the
    // counter's window.
    m_conn = PQconnectStartParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        retryLater();
        return;
    }
    m_connecting.start();
    m_connectStep.start(kConnectStepMs);
}

void PgListener::connectStep() {
    if (!m_conn) {
        m_connectStep.stop();
        return;
    }
    const PostgresPollingStatusType st = PQconnectPoll(m_conn);
    if (st == PGRES_POLLING_FAILED || m_connecting.hasExpired(kConnectTimeoutMs)) {
        m_connectStep.stop();
        retryLater();
        return;
    }
    // Still under way; the timer polls again after kConnectStepMs.
    if (st != PGRES_POLLING_OK)
        return;
    m_connectStep.stop();
    startListening();
}

void PgListener::startListening() {
    const QByteArray listen = "LISTEN " + SqlDialect::writeChannel().toUtf8();
    PGresult* r = PQexec(m_conn, listen.constData());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (ok)
        ok = PQsetnonblocking(m_conn, 1) == 0 && PQsocket(m_conn) >= 0;
    if (!ok) {
        retryLater();
        return;
    }
    // Listening works, so the next loss starts again from the shortest wait.
    m_delay = 0;
    m_notifier = new QSocketNotifier(qintptr(PQsocket(m_conn)), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PgListener::readAnnouncements);
    // What was written while nobody listened is not known.
    if (m_everListened)
        emit tablesChanged({});
    // Set after the check, so the first start sends no signal and each later one does.
    m_everListened = true;
}

void PgListener::retryLater() {
    drop();
    // The waits run 250, 500, 1000, 2000 and 4000 ms, then stay at 4000 until listening succeeds.
    m_delay = m_delay == 0 ? kFirstRetryMs : qMin(m_delay * 2, kLongestRetryMs);
    m_retry.start(m_delay);
}

void PgListener::readAnnouncements() {
    if (!m_conn)
        return;
    if (PQconsumeInput(m_conn) == 0 || PQstatus(m_conn) != CONNECTION_OK) {
        m_delay = 0;
        retryLater();
        return;
    }
    // Asked for on each reading, because the program's main connection gets another backend when
    // it is reopened. 0 means unknown, and then nothing is filtered out as the program's own.
    const int own = m_ownBackend ? m_ownBackend() : 0;
    QStringList tables;
    QSet<QString> seen;
    while (PGnotify* n = PQnotifies(m_conn)) {
        // "table backend"
        const QString payload = QString::fromUtf8(n->extra);
        PQfreemem(n);
        // Split at the last space, so a table name may contain spaces: "order items 4711" is table
        // "order items" written by 4711. Without a space the whole payload is the table and the
        // writer is 0.
        const qsizetype space = payload.lastIndexOf(QLatin1Char(' '));
        const QString table = (space < 0 ? payload : payload.left(space)).toLower();
        const int writer = space < 0 ? 0 : payload.mid(space + 1).toInt();
        if ((own != 0 && writer == own) || table.isEmpty() || seen.contains(table))
            continue;
        seen.insert(table);
        tables << table;
    }
    // When all announcements were the program's own, nothing is sent; an empty list here would be
    // read as a change to any table.
    if (!tables.isEmpty())
        emit tablesChanged(tables);
}
