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

    // Connects with the current server and database; throws DbError.
    void connect();

private:
    // Opens the data file attached to the instance, checked as an outside file first.
    void openAttachedFile(const QString& file, const QString& cannotOpen);

    QString m_server = QStringLiteral("(localDB)\\QVDB");
    QString m_database = QStringLiteral("QVDB");
};

// The shop's rules for the datasets of a connection (see DatasetRules).
DatasetRules shopDatasetRules();
