#pragma once

#include "db/DbEngine.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantMap>
#include <functional>

class Dataset;
class ScalarCall;

// What the application adds to the generic datasets of a connection: how amounts are rounded
// before a rounded sum adds them (in C++ and as SQL over an expression), and the refusal of a
// text longer than its column (empty when it fits). Without them a rounded sum is a plain sum
// and every text fits.
struct DatasetRules {
    std::function<double(double)> roundAmount;
    std::function<QString(const QString& expression)> roundAmountSql;
    std::function<QString(const QString& table, const QString& column, const QString& text,
                          const QString& label)>
        textTooLong;
};

// A connection to one database: a file (SQLite, WAL mode), or a database on a PostgreSQL server
// shared by several counters. Errors are thrown as DbError; a file that cannot be opened because
// it is damaged or no database, or a server that cannot be reached, gives
// DbError::CannotOpenDatabase.
class DbConnection : public QObject {
    Q_OBJECT
public:
    explicit DbConnection(QObject* parent = nullptr);
    ~DbConnection() override;

    void disconnect();
    // True while connected, to a database file or (see connectWithoutFile) only to the server.
    bool connected() const;
    // True while a database (a file or a server's) is open.
    bool hasDatabase() const;
    // Path of the open data file (empty when none or on a server).
    QString fileName() const;
    // The engine of the open database (SQLite when none is open).
    DbEngine engine() const;
    // The server connection string of the open server database (empty for a file).
    QString serverAddress() const;

    // Opens a data file; throws DbError.
    void openFile(const QString& path);
    // Opens a database on a PostgreSQL server; `conninfo` is libpq's connection string
    // ("host=… port=… dbname=… user=…" or a postgresql:// URI; the password comes from libpq's
    // password file, never from here). Throws DbError (CannotOpenDatabase when the server cannot
    // be reached or refuses the login).
    void openServer(const QString& conninfo);
    // True when `target` names a server database rather than a file.
    static bool isServerAddress(const QString& target);

    // What the schema code asks about the open database, on either engine: whether a table
    // exists, the definition a trigger was created with (empty when there is none), the names
    // of a table's columns.
    bool hasTable(const QString& name);
    QString triggerDefinition(const QString& name);
    QStringList columnNames(const QString& table);

    QSqlDatabase sql() const;

    void setDatasetRules(DatasetRules rules);
    const DatasetRules& datasetRules() const;

    // A function the statements of this connection may call by `name` with `args` arguments; the
    // same arguments always give the same result. `userData` is handed to every call
    // (ScalarCall::userData). Registering a name again replaces it. False when no database is
    // open; throws DbError when the engine refuses it.
    using ScalarFunction = void (*)(ScalarCall& call);
    bool addFunction(const char* name, int args, ScalarFunction fn, void* userData = nullptr);

    // Runs one statement with named parameters (":name"); throws DbError on failure.
    QSqlQuery exec(const QString& statement, const QVariantMap& params = {});
    // Runs one INSERT and returns the id the database gave the new row (its rowid), so that two
    // counters writing at once each get their own; throws DbError.
    qint64 insert(const QString& statement, const QVariantMap& params = {});
    // The same with every placeholder bound, in the order they appear in the statement: what
    // an import of many rows through one command runs.
    qint64 insertValues(const QString& statement, const QVariantList& values);
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& statement, const QVariantMap& params = {});

    // True while a transaction of this connection is open (any depth).
    bool inTransaction() const;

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

    // Runs `write` in one transaction (the outermost one: inside another it is part of that)
    // whose commit leaves copying the log into the data file to a thread of its own (see
    // SqliteCheckpoint.h): a write of many pages, as emptying the catalog, would wait for
    // that copy as long again at its commit. Throws what `write` throws, everything undone.
    void bulkTransaction(const std::function<void()>& write);
    // Waits for a copy bulkTransaction left running (done by disconnect as well).
    void waitForCheckpoint();

    // Datasets with rows still to fetch register here; before every write (exec of a
    // non-SELECT, a transaction) their statements are suspended (reset, the place kept) so no
    // statement stays open across a commit. Costs one reset per dataset, whatever the rows.
    void registerStream(Dataset* ds);
    void unregisterStream(Dataset* ds);
    void settleReads();

protected:
    // Marks the connection as connected without a database file (the server alone).
    void connectWithoutFile();

signals:
    // Emitted after a successful write transaction or statement; lets caches (search keys)
    // know the data changed.
    void dataWritten();
    void connectionChanged(bool connected);
    // On a server: other connections committed writes to these tables (lower-case names, as
    // SqlCursor::tablesRead gives them); empty when what was written while the server was away
    // is not known (any table). This connection's own writes are not told. Never on a file.
    void tablesChanged(const QStringList& tables);

private:
    struct Private;
    Private* d;
};
