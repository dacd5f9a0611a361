#include "data/ListFollower.h"

#include "db/Dataset.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/SqlCursor.h"

namespace {
// The wait after the first announcement of a burst: the rest of a checkout (its sale, lines,
// stock and sums come as one commit, several tables) and of a busy minute arrive meanwhile.
constexpr int kGatherMs = 120;
// The next look at lists held by an editor or dialog, or while the server does not answer.
constexpr int kHeldMs = 250;
} // namespace

ListFollower::ListFollower(DbConnection* connection, QList<Dataset*> lists, QObject* parent)
    : QObject(parent), m_connection(connection), m_lists(std::move(lists)) {
    m_round.setSingleShot(true);
    connect(&m_round, &QTimer::timeout, this, &ListFollower::refreshDue);
    connect(m_connection, &DbConnection::tablesChanged, this, &ListFollower::announced);
    connect(m_connection, &DbConnection::connectionChanged, this, [this](bool connected) {
        if (!connected) {
            m_due.clear();
            m_round.stop();
        }
    });
}

void ListFollower::setHold(std::function<bool(Dataset*)> held) {
    m_held = std::move(held);
}

QList<Dataset*> ListFollower::due() const {
    QList<Dataset*> out;
    for (Dataset* ds : m_lists)
        if (m_due.contains(ds))
            out << ds;
    return out;
}

bool ListFollower::readsAny(Dataset* list, const QStringList& tables) const {
    QStringList read;
    try {
        read = SqlCursor::tablesRead(*m_connection, list->effectiveSql());
    } catch (const DbError&) {
        return true; // not known: read again
    }
    if (!list->updateTable().isEmpty())
        read << list->updateTable().toLower();
    for (const QString& t : tables)
        if (read.contains(t))
            return true;
    return false;
}

void ListFollower::announced(const QStringList& tables) {
    bool any = false;
    for (Dataset* ds : std::as_const(m_lists)) {
        if (!ds->isActive() || m_due.contains(ds))
            continue;
        if (tables.isEmpty() || readsAny(ds, tables)) {
            m_due.insert(ds);
            any = true;
        }
    }
    if (any && !m_round.isActive())
        m_round.start(kGatherMs);
}

void ListFollower::refreshDue() {
    if (m_due.isEmpty() || !m_connection->hasDatabase())
        return;
    // A list read while the server is away would be left empty: the lists keep what they show
    // until it answers again.
    try {
        m_connection->scalar(QStringLiteral("SELECT 1"));
    } catch (const DbError&) {
        m_round.start(kHeldMs);
        return;
    }
    QList<Dataset*> done;
    bool waiting = false;
    for (Dataset* ds : std::as_const(m_lists)) {
        if (!m_due.contains(ds))
            continue;
        if (!ds->isActive()) {
            m_due.remove(ds);
            continue;
        }
        if (ds->state() != Dataset::State::Browse || (m_held && m_held(ds))) {
            waiting = true;
            continue;
        }
        m_due.remove(ds);
        try {
            ds->refresh();
            done << ds;
        } catch (const DbError&) {
            // The next user action on the list reports what is wrong.
        }
    }
    if (waiting)
        m_round.start(kHeldMs);
    if (!done.isEmpty())
        emit refreshed(done);
}
