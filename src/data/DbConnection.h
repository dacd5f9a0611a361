#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>
#include <functional>

struct sqlite3;
class Dataset;

// The one connection of the program. It speaks to the per-user instance (see LocalInstance):
// with the database "QVDB" it opens the data file attached to the instance (SQLite, WAL mode);
// with "master" it only checks that the instance exists, as attaching and restoring need.
// Errors are thrown as DbError with the codes start-up recovery expects:
// DbError::InstanceMissing when the instance does not exist, DbError::CannotOpenDatabase when
// no file is attached or the attached file cannot be opened as a shop database.
class DbConnection : public QObject {
    Q_OBJECT
public:
    explicit DbConnection(QObject* parent = nullptr);
    ~DbConnection() override;

    void setServer(const QString& server); // "(localDB)\QVDB"
    QString server() const;
    void setDatabase(const QString& database); // "QVDB" or "master"
    QString database() const;

    // Connects with the current server and database; throws DbError.
    void connect();
    void disconnect();
    bool connected() const;
    // True while connected to a database file (database "QVDB").
    bool hasDatabase() const;
    // Path of the open data file (empty when none).
    QString fileName() const;

    // Opens a data file directly, bypassing the instance (tests, tools, restore checks).
    void openFile(const QString& path);

    QSqlDatabase sql() const;
    sqlite3* handle() const;

    // Runs one statement with named parameters (":name"); throws DbError on failure.
    QSqlQuery exec(const QString& statement, const QVariantMap& params = {});
    // Runs one INSERT and returns the id the database gave the new row (its rowid), so that two
    // counters writing at once each get their own; throws DbError.
    qint64 insert(const QString& statement, const QVariantMap& params = {});
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& statement, const QVariantMap& params = {});

    // Nestable transaction: the outermost one begins and commits; an exception before commit()
    // rolls everything back when the object is destroyed.
    class Transaction {
    public:
        explicit Transaction(DbConnection& c);
        ~Transaction();
        void commit();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        DbConnection& m_c;
        bool m_done = false;
    };

    // Datasets with rows still to fetch register here; before every write (exec of a
    // non-SELECT, a transaction) their statements are suspended (reset, the place kept) so no
    // statement stays open across a commit. Costs one reset per dataset, whatever the rows.
    void registerStream(Dataset* ds);
    void unregisterStream(Dataset* ds);
    void settleReads();

signals:
    // Emitted after a successful write transaction or statement; lets caches (search keys)
    // know the data changed.
    void dataWritten();
    void connectionChanged(bool connected);

private:
    struct Private;
    Private* d;
};
