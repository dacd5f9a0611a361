#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "db/Dataset.h"
class DbConnection;

// Keeps the lists every counter shows in step with what the other counters write: the tables
// another connection announces (DbConnection::tablesChanged) make the lists that read them due,
// and shortly after (a burst of announcements is one round) each due list is refreshed once,
// keeping its current record. A list with its own edit open, or one the application holds (an
// editor or a dialog over it), waits until it is let go. Lists of other counters' writes only:
// what this counter writes, its windows refresh themselves.
class ListFollower : public QObject {
    Q_OBJECT
public:
    // `lists` in the order they are refreshed (a master before its details).
    ListFollower(DbConnection* connection, QList<Dataset*> lists, QObject* parent = nullptr);

    // True while `list` must not be read again (asked before each refresh).
    void setHold(std::function<bool(Dataset*)> held);
    // Lists waiting to be refreshed.
    QList<Dataset*> due() const;

signals:
    // A round refreshed these lists.
    void refreshed(const QList<Dataset*>& lists);

private:
    void announced(const QStringList& tables);
    void refreshDue();
    bool readsAny(Dataset* list, const QStringList& tables) const;

    DbConnection* m_connection;
    QList<Dataset*> m_lists;
    QSet<Dataset*> m_due;
    std::function<bool(Dataset*)> m_held;
    QTimer m_round;
};
