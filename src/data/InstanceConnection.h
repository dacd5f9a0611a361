#pragma once

#include "db/DbConnection.h"

// The program's connection to the per-user instance (see LocalInstance): with the database
// "QVDB" it opens the data file attached to the instance; with "master" it only checks that the
// instance exists, as attaching and restoring need. It applies the shop's dataset rules (money
// rounded to the kopeck, text held to its column's size) whatever file it opens. Errors are
// thrown as DbError with the codes start-up recovery expects: DbError::InstanceMissing when
// the instance does not exist, DbError::CannotOpenDatabase when no file is attached or the
// attached file cannot be opened as a shop database.
class InstanceConnection : public DbConnection {
    Q_OBJECT
public:
    explicit InstanceConnection(QObject* parent = nullptr);

    void setServer(const QString& server); // "(localDB)\QVDB"
    QString server() const;
    void setDatabase(const QString& database); // "QVDB" or "master"
    QString database() const;

    // Connects with the current server and database; throws DbError. The counter is taken from
    // the instance unless one was set.
    void connect();

    // The counter this connection sells at (LocalInstance::counter); what belongs to one counter
    // is read and written with it.
    int counter() const;
    // Fixes the counter whatever the instance keeps (0: the instance's again).
    void setCounter(int counter);

private:
    // Opens the data file attached to the instance, checked as an outside file first.
    void openAttachedFile(const QString& file, const QString& cannotOpen);

    int m_counter = 1;
    bool m_counterFixed = false;
    QString m_server = QStringLiteral("(localDB)\\QVDB");
    QString m_database = QStringLiteral("QVDB");
};

// The counter a connection sells at: its instance's (InstanceConnection::counter), 1 for any
// other connection.
int counterOf(const DbConnection& c);

// The shop's rules for the datasets of a connection (see DatasetRules).
DatasetRules shopDatasetRules();
