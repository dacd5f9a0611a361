#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

struct pg_conn;
class QSocketNotifier;

// A connection of its own to the server that only listens for the write announcements of the
// database (SqlDialect::writeAnnouncements): the program's connection may stay inside a read
// transaction as long as a list is half read, and the server holds back what it announces to
// a connection until its transaction ends. The announcements of `ownBackend` (the program's
// own connection) are left out. When the server goes away the listener tries again, waiting
// longer each time (up to a few seconds); once back, it tells that anything may have changed.
class PgListener : public QObject {
    Q_OBJECT
public:
    PgListener(const QString& conninfo, std::function<int()> ownBackend, QObject* parent = nullptr);
    ~PgListener() override;

    // True while listening.
    bool listening() const;

signals:
    // Another connection committed writes to these tables (lower case); empty: announcements
    // may have been missed (the server was away), any table may have changed.
    void tablesChanged(const QStringList& tables);

private:
    void connectNow();
    void connectStep();
    void retryLater();
    void startListening();
    void drop();
    void readAnnouncements();

    QString m_conninfo;
    std::function<int()> m_ownBackend;
    pg_conn* m_conn = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retry;
    QTimer m_connectStep; // the steps of a connection being made
    QElapsedTimer m_connecting;
    int m_delay = 0; // ms before the next try
    bool m_everListened = false;
};
